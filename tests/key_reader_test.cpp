// The key reader against a model of a terminal whose bytes arrive when each case says, on a clock
// of the model's own: an answer split right after its ESC, pieces seconds apart, an Escape typed
// as the answer leaves the terminal, keys around answers. No case sleeps: the model's clock moves
// only as far as the reader waits.
#include "tty/input_settler.h"
#include "tty/key_reader.h"
#include "tty/sequences.h"
#include "tty/terminal_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using operazioni::tty::Input;
using operazioni::tty::KeyReader;
using operazioni::tty::PublishedRequests;
using operazioni::tty::TerminalRequests;
using operazioni::tty::sequences::paste_end;

// A terminal whose bytes arrive at set times; the reader's waits move its clock.
class ModelTerminal final : public KeyReader::Source {
public:
    // What else happens then: the terminal gets a new size, or the program is stopped and
    // continued (its handler begins an epoch, as KeyMode's does, and a redraw follows).
    enum class Event { none, resized, stopped };
    struct Arrival {
        std::chrono::milliseconds when;
        std::string bytes;
        Event event = Event::none;
    };

    explicit ModelTerminal(const std::vector<Arrival>& arrivals)
        : to_come_(arrivals.begin(), arrivals.end())
    {
    }

    Ready wait(std::optional<std::chrono::milliseconds> at_most) override
    {
        if (!arrived_.empty()) {
            return Ready::input;
        }
        if (to_come_.empty()) {
            return at_most ? (now_ += *at_most, Ready::timed_out) : Ready::input;  // the end
        }
        const std::chrono::milliseconds next = to_come_.front().when;
        if (at_most && next > now_ + *at_most) {
            now_ += *at_most;
            return Ready::timed_out;
        }
        now_ = std::max(now_, next);
        if (const Event event = to_come_.front().event; event != Event::none) {
            if (to_come_.front().bytes.empty()) {
                to_come_.pop_front();
            } else {
                to_come_.front().event = Event::none;  // its bytes come next
            }
            if (event == Event::resized) {
                return Ready::resized;
            }
            published_.epochs_begun = published_.epochs_begun + 1;
            return Ready::redraw;
        }
        // Bytes that arrive at the same moment come in one read.
        while (!to_come_.empty() && to_come_.front().when <= now_ &&
               to_come_.front().event == Event::none) {
            arrived_ += to_come_.front().bytes;
            to_come_.pop_front();
        }
        return Ready::input;
    }

    long read(std::span<char> block) override
    {
        const std::size_t count = std::min(block.size(), arrived_.size());
        std::copy_n(arrived_.begin(), count, block.begin());
        arrived_.erase(0, count);
        return static_cast<long>(count);
    }

    [[nodiscard]] Clock::time_point now() const override { return Clock::time_point(now_); }

    [[nodiscard]] std::array<TypedSignal, 3> signal_keys() const override
    {
        return {TypedSignal{0x03, SIGINT}, TypedSignal{0x1c, SIGQUIT}, TypedSignal{0x1a, SIGTSTP}};
    }

    bool signal_typed(int signal_number) override
    {
        signals.push_back(signal_number);
        return true;
    }

    PublishedRequests& published() override { return published_; }

    bool take_read_meanwhile(std::string& /*into*/) override { return std::exchange(cut_, false); }

    // A stop, as the signal handling does it: the rest of a paste still to come is read and
    // thrown away, up to its end marker, and the reader is told that a paste going on is cut.
    void stop()
    {
        if (coming()) {
            const std::string rest = unread();
            const std::size_t end = rest.find(paste_end);
            drop(end == std::string::npos ? rest.size() : end + paste_end.size());
        }
        cut_ = true;
    }

    void hand_to_shell(std::string_view bytes) override { handed += bytes; }

    // What the terminal holds that nobody has read: what a shell would read next.
    [[nodiscard]] std::string unread() const
    {
        std::string all = arrived_;
        for (const Arrival& arrival : to_come_) {
            all += arrival.bytes;
        }
        return all;
    }

    // What a signal's handler would read: the attributes answers still owed (one with each
    // request), and whether the rest of a paste is coming.
    [[nodiscard]] std::size_t due() const
    {
        return static_cast<std::size_t>(published_.attributes_owed);
    }
    [[nodiscard]] bool coming() const { return published_.paste_coming != 0; }

    std::vector<int> signals;
    std::string handed;

private:
    // The first `count` bytes the terminal holds go, as read by someone else.
    void drop(std::size_t count)
    {
        const std::size_t from_arrived = std::min(count, arrived_.size());
        arrived_.erase(0, from_arrived);
        count -= from_arrived;
        while (count > 0 && !to_come_.empty()) {
            std::string& bytes = to_come_.front().bytes;
            const std::size_t taken = std::min(count, bytes.size());
            bytes.erase(0, taken);
            count -= taken;
            if (bytes.empty()) {
                to_come_.pop_front();
            }
        }
    }

    bool cut_ = false;
    PublishedRequests published_;
    std::deque<Arrival> to_come_;
    std::string arrived_;
    std::chrono::milliseconds now_{0};
};

std::string printable(std::string_view bytes)
{
    std::string shown;
    for (const char byte : bytes) {
        if (byte == '\x1b') {
            shown += "ESC";
        } else if (static_cast<unsigned char>(byte) < 0x20) {
            shown += "^" + std::string(1, static_cast<char>(byte + 0x40));
        } else {
            shown += byte;
        }
    }
    return shown;
}

std::string described(const Input& input)
{
    switch (input.kind) {
    case Input::Kind::key:
        return (input.pasted ? "pasted " : "key ") + printable(input.key);
    case Input::Kind::answer:
        if (input.worthless) {
            return "void " + std::to_string(input.ticket.number);
        }
        return input.column == 0 ? "no answer" : "answer " + std::to_string(input.column);
    case Input::Kind::paste_ended:
        return "paste ended";
    case Input::Kind::resized:
        return "resized";
    case Input::Kind::redraw:
        return "redraw";
    case Input::Kind::leaving:
        return "leaving";
    case Input::Kind::end:
        return "end";
    }
    return "?";
}

// All the reader makes of the arrivals, after `requests` position requests, up to the end.
std::vector<std::string> read_all(ModelTerminal& terminal, int requests)
{
    KeyReader reader(terminal);
    for (int request = 0; request < requests; ++request) {
        (void)reader.requests().ask_position({});
    }
    std::vector<std::string> read;
    for (;;) {
        const Input input = reader.next();
        if (input.kind == Input::Kind::end) {
            return read;
        }
        read.push_back(described(input));
        if (read.size() > 100) {
            ADD_FAILURE() << "no end";
            return read;
        }
    }
}

const std::string attributes = "\x1b[?62;22c";  // the answer every terminal gives, in xterm's form

struct Case {
    const char* name;
    int requests;
    std::vector<ModelTerminal::Arrival> arrivals;
    std::vector<std::string> expected;
};

TEST(KeyReader, answers_are_told_from_keys_however_they_are_split_and_however_late)
{
    const std::vector<Case> cases{
        {"in one read, among keys",
         1,
         {{0ms, "ab\x1b[1;5R" + attributes + "c"}},
         {"key a", "key b", "answer 5", "key c"}},
        {"split after its ESC, the rest 150 ms later",
         1,
         {{0ms, "\x1b"}, {150ms, "[1;5R" + attributes}},
         {"answer 5"}},
        {"split after its ESC, the rest 2 s later",
         1,
         {{0ms, "\x1b"}, {2s, "[1;5R" + attributes}},
         {"answer 5"}},
        {"split inside its parameters, 2 s apart",
         1,
         {{0ms, "\x1b[1;"}, {2s, "5R" + attributes}},
         {"answer 5"}},
        {"a key 3.2 s late, then the answer split 300 ms apart",
         1,
         {{3200ms, "x"}, {3500ms, "\x1b[1;"}, {3800ms, "16R" + attributes}},
         {"key x", "answer 16"}},
        {"the answer 10 s late, split",
         1,
         {{10s, "\x1b[1;"}, {10300ms, "6R"}, {10400ms, attributes}},
         {"answer 6"}},
        {"an Escape typed just before the answer, in the same read",
         1,
         {{0ms, "\x1b\x1b[1;5R" + attributes}},
         {"key ESC", "answer 5"}},
        {"an Escape typed just after the answer, in the same read",
         1,
         {{0ms, "\x1b[1;5R" + attributes + "\x1b"}},
         {"answer 5", "key ESC"}},
        {"an Escape typed while the answer is due, a letter long after",
         1,
         {{0ms, "\x1b"}, {700ms, "x"}, {900ms, "\x1b[1;5R" + attributes}},
         {"key ESC", "key x", "answer 5"}},
        {"Alt with a letter, and rxvt's Alt with an arrow, while the answer is due",
         1,
         {{0ms, "\x1bx"}, {50ms, "\x1b\x1b[D"}, {90ms, "\x1b[1;5R" + attributes}},
         {"key ESCx", "key ESCESC[D", "answer 5"}},
        {"Shift-F3 with nothing asked is a key", 0, {{0ms, "\x1b[1;2R"}}, {"key ESC[1;2R"}},
        {"a report that comes after an attributes answer that never came",
         2,
         {{0ms, "\x1b[1;5R"}, {20ms, "\x1b[2;7R"}, {30ms, attributes}},
         {"answer 5", "answer 7"}},
        {"Esc, Esc, then F5, 250 ms apart, the answer 600 ms late",
         1,
         {{0ms, "\x1b"}, {250ms, "\x1b"}, {500ms, "\x1b[15~"}, {600ms, "\x1b[1;5R" + attributes}},
         {"key ESC", "key ESC", "key ESC[15~", "answer 5"}},
        {"Esc, Esc, then an arrow, 250 ms apart, the answer 600 ms late",
         1,
         {{0ms, "\x1b"}, {250ms, "\x1b"}, {500ms, "\x1b[A"}, {600ms, "\x1b[1;5R" + attributes}},
         {"key ESC", "key ESC", "key ESC[A", "answer 5"}},
        {"a request the terminal does not answer is settled by the attributes answer",
         1,
         {{0ms, "a"}, {500ms, attributes}, {600ms, "\x1b"}},
         {"key a", "no answer", "key ESC"}},
        {"two requests answered in order around keys",
         2,
         {{0ms, "x\x1b[1;3R" + attributes}, {40ms, "y\x1b[2;9R"}, {60ms, attributes + "z"}},
         {"key x", "answer 3", "key y", "answer 9", "key z"}},
        {"with nothing due, a lone Escape waits only a key's burst",
         0,
         {{0ms, "\x1b"}, {150ms, "[A"}},
         {"key ESC", "key [", "key A"}},
        {"with nothing due, an arrow in two reads within the burst",
         0,
         {{0ms, "\x1b["}, {40ms, "A"}},
         {"key ESC[A"}},
        {"an answer inside a marked paste",
         1,
         {{0ms, "\x1b[200~a\x1b[1;5R" + attributes + "\x1b" + "b\x1b[201~"}},
         {"pasted a", "answer 5", "pasted ESC", "pasted b", "paste ended"}},
        {"an Escape typed just before a marked paste, in the same read",
         0,
         {{0ms, "ab"}, {10ms, "\x1b\x1b[200~Ma\x03\x1c\x1b[Do\r\x1b[201~"}},
         {"key a", "key b", "key ESC", "pasted M", "pasted a", "pasted ^C", "pasted ^\\",
          "pasted ESC", "pasted [", "pasted D", "pasted o", "pasted ^M", "paste ended"}},
        {"an Escape typed 20 ms before a marked paste",
         0,
         {{0ms, "\x1b"}, {20ms, "\x1b[200~\x03x\x1b[201~"}},
         {"key ESC", "pasted ^C", "pasted x", "paste ended"}},
        {"an Escape typed while an answer is due, then a marked paste",
         1,
         {{0ms, "\x1b"}, {30ms, "\x1b[200~\x1a\x1b[201~"}, {40ms, "\x1b[1;5R" + attributes}},
         {"key ESC", "pasted ^Z", "paste ended", "answer 5"}},
        {"an Escape typed just before a lone end marker",
         0,
         {{0ms, "\x1b\x1b[201~q"}},
         {"key ESC", "paste ended", "key q"}},
        {"text after a lone end marker, in the same read as a paste: the marker comes back at once",
         0,
         {{0ms, "Mario\x1b[200~ef\x1b[201~gh\x1b[201~"}, {5s, "X"}},
         {"key M", "key a", "key r", "key i", "key o", "pasted e", "pasted f", "paste ended",
          "key g", "key h", "paste ended", "key X"}},
        {"a paste whose end never comes: a signal key alone after a silence is typed",
         0,
         {{0ms, "\x1b[200~ab"}, {1500ms, "\x03"}, {1600ms, "c"}},
         {"pasted a", "pasted b", "paste ended", "leaving", "key c"}},
        {"the same after a second of silence, and the lost end marker when it comes ends nothing",
         0,
         {{0ms, "\x1b[200~a"}, {400ms, "b"}, {1400ms, "\x1a"}, {1500ms, "\x1b[201~c"}},
         {"pasted a", "pasted b", "paste ended", "leaving", "paste ended", "key c"}},
        {"a signal key that comes with other bytes after a silence is pasted",
         0,
         {{0ms, "\x1b[200~a"},
          {1500ms, "\x03"
                   "b"},
          {1600ms, "\x1b[201~"}},
         {"pasted a", "pasted ^C", "pasted b", "paste ended"}},
        {"a signal key alone after a short pause in a paste is pasted",
         0,
         {{0ms, "\x1b[200~a"}, {300ms, "\x03"}, {600ms, "\x1c"}, {700ms, "b\x1b[201~"}},
         {"pasted a", "pasted ^C", "pasted ^\\", "pasted b", "paste ended"}},
        {"signal keys typed leave the line; pasted, they are bytes",
         0,
         {{0ms, "a\x03"}, {10ms, "\x1b[200~\x03\x1c\x1a\x1b[201~"}, {20ms, "\x1a"}},
         {"key a", "leaving", "pasted ^C", "pasted ^\\", "pasted ^Z", "paste ended", "leaving"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ModelTerminal terminal(row.arrivals);
        EXPECT_EQ(read_all(terminal, row.requests), row.expected);
        EXPECT_EQ(terminal.due(), 0U) << "answers still due";
    }
}

// `start`, then `digits` digits in reads of `block` bytes a millisecond apart, then "m" and keys.
std::vector<ModelTerminal::Arrival> long_sequence(const std::string& start, std::size_t digits,
                                                  std::size_t block)
{
    std::vector<ModelTerminal::Arrival> arrivals{{0ms, start}};
    for (std::size_t sent = 0; sent < digits; sent += block) {
        arrivals.push_back({std::chrono::milliseconds(arrivals.size()), std::string(block, '1')});
    }
    arrivals.push_back({std::chrono::milliseconds(arrivals.size()), "mMa\r"});
    return arrivals;
}

// What the reader makes of the rest, up to the end.
std::vector<std::string> read_the_rest(KeyReader& reader)
{
    std::vector<std::string> read;
    for (Input input = reader.next(); input.kind != Input::Kind::end; input = reader.next()) {
        read.push_back(described(input));
    }
    return read;
}

// A long escape sequence that comes in many reads costs its length once: the search for its final
// byte goes on from where it stopped. It is one key, however long (the key dispatch finds no such
// key and does nothing), and what follows it is keys again.
TEST(KeyReader, a_long_escape_sequence_is_looked_at_once_however_many_reads_bring_it)
{
    struct Row {
        const char* name;
        std::string start;
    };
    const std::vector<Row> rows{{"CSI", "\x1b["}, {"rxvt's Alt with CSI", "\x1b\x1b["}};
    constexpr std::size_t digits = 200000;
    constexpr std::size_t block = 500;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ModelTerminal terminal(long_sequence(row.start, digits, block));
        KeyReader reader(terminal);
        const Input sequence = reader.next();
        EXPECT_EQ(sequence.kind, Input::Kind::key);
        EXPECT_EQ(sequence.key, row.start + std::string(digits, '1') + "m");
        EXPECT_EQ(read_the_rest(reader), (std::vector<std::string>{"key M", "key a", "key ^M"}));
        // Looked at once, with a little slack; from the start on each read it would be 40 million.
        EXPECT_LE(reader.bytes_examined(), digits + block) << "bytes looked at";
    }
}

// At the end, the answers still due are read and left out; what was typed ahead goes to the
// shell in its order, and what the terminal sends after the last answer is left to it.
TEST(KeyReader, at_the_end_answers_are_read_and_keys_typed_ahead_handed_to_the_shell)
{
    struct HandBack {
        const char* name;
        std::vector<ModelTerminal::Arrival> arrivals;
        std::string handed;
        std::string left;
    };
    const std::vector<HandBack> cases{
        {"answers after keys typed ahead",
         {{0ms, "q"}, {300ms, "r\x1b[1;5R"}, {320ms, attributes}, {400ms, "z"}},
         "qr",
         "z"},
        {"answers split far apart",
         {{0ms, "\x1b"}, {900ms, "[1;5R"}, {1800ms, attributes + "y"}},
         "y",
         ""},
        {"a terminal that never answers: keys kept, given up after a second of silence",
         {{0ms, "q"}},
         "q",
         ""},
        {"nothing due after the answers: the terminal keeps the rest",
         {{0ms, "\x1b[1;5R" + attributes}, {10ms, "ls\r"}},
         "",
         "ls\r"},
    };
    for (const HandBack& row : cases) {
        SCOPED_TRACE(row.name);
        ModelTerminal terminal(row.arrivals);
        KeyReader reader(terminal);
        (void)reader.requests().ask_position({});
        reader.hand_back(true);
        EXPECT_EQ(printable(terminal.handed), printable(row.handed));
        EXPECT_EQ(printable(terminal.unread()), printable(row.left));
    }
}

// A paste that is still coming at the end is thrown away up to its end marker.
TEST(KeyReader, at_the_end_the_rest_of_a_paste_is_thrown_away)
{
    ModelTerminal terminal(
        {{0ms, "\x1b[200~ab"}, {50ms, "cd\recho PWNED\r\x1b[201~"}, {60ms, "k"}});
    KeyReader reader(terminal);
    ASSERT_EQ(described(reader.next()), "pasted a");
    EXPECT_TRUE(terminal.coming());
    reader.hand_back(true);
    EXPECT_EQ(terminal.handed, "");
    EXPECT_EQ(terminal.unread(), "k");
}

// With a terminal that never answers, an Escape that stands alone is the Escape key all the
// same, whatever comes after it: what follows an answer's ESC is never another ESC.
TEST(KeyReader, an_escape_that_stands_alone_is_the_escape_key_though_no_answer_comes)
{
    const std::vector<Case> cases{
        {"Esc, Esc, then an arrow, 250 ms apart",
         1,
         {{0ms, "\x1b"}, {250ms, "\x1b"}, {500ms, "\x1b[A"}},
         {"key ESC", "key ESC", "key ESC[A"}},
        {"Esc, Esc, then F1, 250 ms apart",
         1,
         {{0ms, "\x1b"}, {250ms, "\x1b"}, {500ms, "\x1bOP"}},
         {"key ESC", "key ESC", "key ESCOP"}},
        {"Esc, then rxvt's Alt with an arrow, 250 ms apart",
         1,
         {{0ms, "\x1b"}, {250ms, "\x1b\x1b[D"}},
         {"key ESC", "key ESCESC[D"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ModelTerminal terminal(row.arrivals);
        EXPECT_EQ(read_all(terminal, row.requests), row.expected);
        EXPECT_EQ(terminal.due(), 1U) << "the answer is still owed";
    }
}

// A terminal that answers the position request and not the attributes request that follows it:
// the attributes answer owed holds up neither an Escape nor the report of the next request.
TEST(KeyReader, an_attributes_answer_that_never_comes_holds_nothing_up)
{
    ModelTerminal terminal({{0ms, "\x1b[1;5R"}, {500ms, "\x1b"}, {5s, "\x1b[2;9R"}});
    KeyReader reader(terminal);
    (void)reader.requests().ask_position({});
    EXPECT_EQ(described(reader.next()), "answer 5");
    EXPECT_EQ(described(reader.next()), "key ESC");
    EXPECT_LT(terminal.now(), KeyReader::Source::Clock::time_point(1s))
        << "the Escape waited for what came next";
    (void)reader.requests().ask_position({});
    EXPECT_EQ(described(reader.next()), "answer 9");
}

// A position report is the answer only where the cursor can be after its request's cluster:
// past the cluster's first column, inside the row. Any other is a key (Shift, Alt or Ctrl with
// F3), and the answer that follows it is the answer.
TEST(KeyReader, a_report_that_cannot_be_the_answer_is_a_key)
{
    using Where = operazioni::tty::TerminalRequests::Where;
    struct Row {
        const char* name;
        Where where;
        std::string first;
        std::vector<std::string> expected;
    };
    const Where after_the_prompt{.column = 12, .width = 80};
    const std::vector<Row> rows{
        {"Shift-F3", after_the_prompt, "\x1b[1;2R", {"key ESC[1;2R", "answer 16"}},
        {"Alt-F3", after_the_prompt, "\x1b[1;3R", {"key ESC[1;3R", "answer 16"}},
        {"Ctrl-F3", after_the_prompt, "\x1b[1;5R", {"key ESC[1;5R", "answer 16"}},
        {"on the cluster's first column",
         after_the_prompt,
         "\x1b[1;12R",
         {"key ESC[1;12R", "answer 16"}},
        {"past the row's end",
         {.column = 2, .width = 20},
         "\x1b[1;22R",
         {"key ESC[1;22R", "answer 16"}},
        {"right past the margin, where a terminal that does not wrap leaves it",
         {.column = 2, .width = 20},
         "\x1b[1;21R",
         {"answer 21", "key ESC[1;16R"}},
        {"right after the cluster's first column",
         after_the_prompt,
         "\x1b[1;13R",
         {"answer 13", "key ESC[1;16R"}},
        {"at the margin",
         {.column = 70, .width = 80},
         "\x1b[3;80R",
         {"answer 80", "key ESC[1;16R"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ModelTerminal terminal({{0ms, row.first}, {30ms, "\x1b[1;16R" + attributes}});
        KeyReader reader(terminal);
        (void)reader.requests().ask_position(row.where);
        EXPECT_EQ(read_the_rest(reader), row.expected);
    }
}

// What the reader makes of the arrivals after a request `where`, up to the end, with each answer's
// ticket; after each redraw or new size the screen, drawn again, asks again, after a fence.
std::vector<std::string> read_asking_again(ModelTerminal& terminal, TerminalRequests::Where where)
{
    KeyReader reader(terminal);
    EXPECT_EQ(reader.requests().ask_position(where).ticket.number, 1U);
    std::vector<std::string> read;
    for (Input input = reader.next(); input.kind != Input::Kind::end; input = reader.next()) {
        const bool measured = input.kind == Input::Kind::answer && !input.worthless;
        read.push_back(described(input) +
                       (measured ? " of " + std::to_string(input.ticket.number) : ""));
        if (input.kind == Input::Kind::redraw || input.kind == Input::Kind::resized) {
            EXPECT_EQ(reader.requests().ask_position(where).bytes, "\x1b[c\x1b[6n\x1b[c");
        }
    }
    return read;
}

// A stop or a new size between a request and its answer voids the request: it comes back as
// worth nothing, so that its cluster is asked about again, and its answer, whenever it comes, is
// thrown away, never taken for the request asked after it.
TEST(KeyReader, an_answer_of_an_epoch_gone_by_is_thrown_away)
{
    using Event = ModelTerminal::Event;
    struct Row {
        const char* name;
        std::vector<ModelTerminal::Arrival> arrivals;
        std::vector<std::string> expected;
    };
    const std::string late = "\x1b[1;62R" + attributes;
    const std::string next = "\x1b[1;70R" + attributes;
    const std::string& fence = attributes;
    const std::vector<Row> rows{
        {"a stop, the answer read by the shell meanwhile, then the fence's and the next one",
         {{1s, "", Event::stopped}, {3s, fence + next}, {3100ms, "z"}},
         {"void 1", "redraw", "answer 70 of 2", "key z"}},
        {"a stop, the answer after fg, then the fence's and the next one",
         {{1s, "", Event::stopped}, {1500ms, late}, {3s, fence + next}, {3100ms, "z"}},
         {"void 1", "redraw", "answer 70 of 2", "key z"}},
        {"a new size, then the answer read at it",
         {{1s, "", Event::resized}, {1010ms, late}, {1100ms, fence + next}},
         {"void 1", "resized", "answer 70 of 2"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ModelTerminal terminal(row.arrivals);
        EXPECT_EQ(read_asking_again(terminal, {.column = 60, .width = 80}), row.expected);
        EXPECT_EQ(terminal.due(), 0U) << "answers still due";
    }
}

// A stop in the middle of a marked paste cuts it: what the editor has not taken of it never
// comes out of the reader, whether the rest was still to come from the terminal or had been read
// already, its end marker with it; keys typed after the paste are keys.
TEST(KeyReader, a_stop_in_a_paste_throws_its_rest_away_wherever_the_rest_is)
{
    struct Row {
        const char* name;
        std::vector<ModelTerminal::Arrival> arrivals;
    };
    const std::vector<Row> rows{
        {"the rest still to come", {{0ms, "\x1b[200~ab"}, {50ms, "cd\recho PW\r\x1b[201~xy"}}},
        {"the rest read already", {{0ms, "\x1b[200~abcd\recho PW\r\x1b[201~xy"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ModelTerminal terminal(row.arrivals);
        KeyReader reader(terminal);
        ASSERT_EQ(described(reader.next()), "pasted a");
        terminal.stop();
        // As the editor reads: the plain text the reader holds first, then one input at a time.
        std::string text;
        reader.take_plain_text(text);
        std::vector<std::string> after(text.size());
        std::transform(text.begin(), text.end(), after.begin(),
                       [](char typed) { return "key " + std::string(1, typed); });
        for (Input input = reader.next(); input.kind != Input::Kind::end; input = reader.next()) {
            after.push_back(described(input));
        }
        EXPECT_EQ(after, (std::vector<std::string>{"key x", "key y"}));
        EXPECT_FALSE(terminal.coming());
    }
}

}  // namespace

namespace {

using operazioni::tty::Expected;
using operazioni::tty::InputSettler;
using operazioni::tty::Owed;
using operazioni::tty::recognize;
using operazioni::tty::Recognized;
using operazioni::tty::Reply;
using operazioni::tty::RequestRecord;
using operazioni::tty::Ticket;

// The position reports and attributes answers owed.
std::pair<int, int> owed_of(const PublishedRequests& published)
{
    return {published.positions_owed, published.attributes_owed};
}

std::pair<int, int> owed_of(Owed owed)
{
    return {owed.positions, owed.attributes};
}

// Tickets go out in the order of the requests, each answer closes the oldest request outstanding
// and gives back its ticket, and what the signal handlers read follows every step.
TEST(RequestRecord, answers_close_the_requests_in_order_and_give_back_their_tickets)
{
    PublishedRequests published;
    RequestRecord record(published);
    EXPECT_TRUE(record.empty());
    EXPECT_EQ(record.ask_position({}).ticket, Ticket{1});
    EXPECT_EQ(record.ask_position({}).ticket, Ticket{2});
    EXPECT_EQ(record.ask_position({}).ticket, Ticket{3});
    EXPECT_EQ(owed_of(published), std::pair(3, 3));  // a report and an attributes answer each

    EXPECT_EQ(record.position_answered(), std::optional(Ticket{1}));
    EXPECT_EQ(owed_of(published), std::pair(2, 3));
    EXPECT_EQ(record.attributes_answered(), std::nullopt);  // it only closes its request
    EXPECT_EQ(owed_of(published), std::pair(2, 2));

    // The attributes answer before the position report: the second request is never answered.
    EXPECT_EQ(record.attributes_answered(), std::optional(Ticket{2}));
    EXPECT_EQ(owed_of(published), std::pair(1, 1));
}

TEST(RequestRecord, cleared_it_owes_nothing_and_never_gives_a_ticket_twice)
{
    PublishedRequests published;
    RequestRecord record(published);
    (void)record.ask_position({});
    record.paste_coming(true);
    EXPECT_EQ(published.paste_coming, 1);
    record.clear();
    EXPECT_TRUE(record.empty());
    EXPECT_EQ(owed_of(published), std::pair(0, 0));
    EXPECT_EQ(published.paste_coming, 0);
    EXPECT_EQ(record.ask_position({}).ticket, Ticket{2});
}

// The one reading of answers and markers, which the key reader and the settling share.
TEST(Recognize, answers_and_markers_only_where_they_are_expected)
{
    constexpr Expected position_due{.position = true, .attributes = true};
    constexpr Expected attributes_due{.attributes = true};
    constexpr Expected markers{.paste_start = true, .paste_end = true};
    struct Row {
        const char* name;
        std::string bytes;
        Expected expected;
        Reply what;
        std::size_t length;
    };
    const std::vector<Row> rows{
        {"a position report", "\x1b[12;34Rxy", position_due, Reply::position, 8},
        {"a position report while only attributes are due is a key (Shift-F3)", "\x1b[1;2R",
         attributes_due, Reply::none, 0},
        {"an attributes answer", "\x1b[?62;22cq", attributes_due, Reply::attributes, 9},
        {"an attributes answer where nothing is due", "\x1b[?62;22c", markers, Reply::none, 0},
        {"a lone ESC may begin an answer", "\x1b", attributes_due, Reply::partial, 0},
        {"ESC [ may begin an answer", "\x1b[", attributes_due, Reply::partial, 0},
        {"a report cut inside its numbers", "\x1b[12;3", position_due, Reply::partial, 0},
        {"a report with no column", "\x1b[12R", position_due, Reply::none, 0},
        {"an arrow", "\x1b[A", position_due, Reply::none, 0},
        {"Alt with a letter", "\x1bx", position_due, Reply::none, 0},
        {"a paste's start", "\x1b[200~abc", markers, Reply::paste_begins, 6},
        {"a paste's end", "\x1b[201~", markers, Reply::paste_ends, 6},
        {"a paste's end, cut short", "\x1b[201", markers, Reply::partial, 0},
        {"the start where only the end counts", "\x1b[200~", Expected{.paste_end = true},
         Reply::none, 0},
        {"parameters that run on past any answer", "\x1b[?" + std::string(70, '1') + "c",
         attributes_due, Reply::none, 0},
        {"no ESC", "[1;2R", position_due, Reply::none, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Recognized found = recognize(row.bytes, row.expected);
        EXPECT_EQ(found.what, row.what);
        EXPECT_EQ(found.length, row.length);
    }
}

// Each answer comes out of the reader with the ticket of its request, the one that shows a
// request unanswered too; a reader handing the terminal back leaves nothing owed.
TEST(KeyReader, each_answer_carries_the_ticket_of_its_request)
{
    ModelTerminal terminal({{0ms, "\x1b[1;4R" + attributes + "k"},
                            {10ms, attributes},
                            {20ms, "\x1b[3;7R"},
                            {30ms, attributes}});
    KeyReader reader(terminal);
    const Ticket first = reader.requests().ask_position({}).ticket;
    const Ticket second = reader.requests().ask_position({}).ticket;
    const Ticket third = reader.requests().ask_position({}).ticket;
    std::vector<std::pair<std::uint64_t, std::size_t>> answers;
    for (Input input = reader.next(); input.kind != Input::Kind::end; input = reader.next()) {
        if (input.kind == Input::Kind::answer) {
            answers.emplace_back(input.ticket.number, input.column);
        }
    }
    const std::vector<std::pair<std::uint64_t, std::size_t>> expected{
        {first.number, 4}, {second.number, 0}, {third.number, 7}};
    EXPECT_EQ(answers, expected);
    EXPECT_TRUE(reader.requests().empty());

    ModelTerminal silent({});
    KeyReader ending(silent);
    (void)ending.requests().ask_position({});
    EXPECT_EQ(silent.due(), 1U);
    ending.hand_back(false);
    EXPECT_EQ(silent.due(), 1U) << "left for the settling before the terminal is handed back";
    EXPECT_TRUE(ending.requests().empty());
}

// What the settling in a signal's handler makes of what it reads, from what the record published:
// answers told from keys as the key reader tells them, the rest of a paste thrown away.
TEST(InputSettler, reads_what_the_record_says_is_owed)
{
    struct Row {
        const char* name;
        Owed owed;
        bool paste_coming;
        InputSettler::Keeping how;
        std::string bytes;
        std::string kept;
        Owed owed_after;
        bool done;
    };
    const InputSettler::Keeping at_a_stop{.answers = true, .keys = true};
    const InputSettler::Keeping at_the_end{.answers = false, .keys = true};
    const Owed one{1, 1};
    const Owed none{};
    const std::vector<Row> rows{
        {"answers and keys kept in order at a stop", one, false, at_a_stop,
         "q\x1b[1;5R" + attributes + "z", "q\x1b[1;5R" + attributes + "z", none, true},
        {"answers left out at the end", one, false, at_the_end, "q\x1b[1;5R" + attributes + "z",
         "qz", none, true},
        {"an attributes answer closes a position request that will not be answered", one, false,
         at_the_end, attributes, "", none, true},
        {"of two requests, the second still owed",
         {2, 2},
         false,
         at_the_end,
         "\x1b[1;5R" + attributes,
         "",
         {1, 1},
         false},
        {"a report where only attributes are due is a key",
         {0, 1},
         false,
         at_the_end,
         "\x1b[1;2R" + attributes,
         "\x1b[1;2R",
         none,
         true},
        {"a report after an attributes answer that never came closes its request",
         {1, 2},
         false,
         at_the_end,
         "\x1b[3;9R" + attributes,
         "",
         none,
         true},
        {"the rest of a paste is thrown away, with its end marker", none, true, at_the_end,
         "cd\recho x\r\x1b[201~k", "k", none, true},
        {"Escape and an arrow typed while an answer is due", one, false, at_the_end,
         "\x1b\x1b[A\x1b[2;3R" + attributes, "\x1b\x1b[A", none, true},
        {"keys thrown away, answers read", one, false, InputSettler::Keeping{false, false},
         "ab\x1b[2;3R" + attributes, "", none, true},
        {"an answer cut short by silence is keys", one, false, at_the_end, "\x1b[2;", "\x1b[2;",
         one, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PublishedRequests published;
        published.positions_owed = row.owed.positions;
        published.attributes_owed = row.owed.attributes;
        published.paste_coming = row.paste_coming ? 1 : 0;
        std::array<char, 256> into{};
        InputSettler settler(row.how, published, into, 0);
        for (const char byte : row.bytes) {
            settler.take(byte);
        }
        EXPECT_EQ(settler.done(), row.done);
        settler.finish();
        EXPECT_EQ(printable(std::string(into.data(), settler.kept())), printable(row.kept));
        EXPECT_EQ(owed_of(settler.owed()), owed_of(row.owed_after));
    }
}

}  // namespace
