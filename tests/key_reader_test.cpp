// The key reader against a model of a terminal whose bytes arrive when each case says, on a clock
// of the model's own: an answer split right after its ESC, pieces seconds apart, an Escape typed
// as the answer leaves the terminal, keys around answers. No case sleeps: the model's clock moves
// only as far as the reader waits.
#include "tty/key_reader.h"

#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using operazioni::tty::Input;
using operazioni::tty::KeyReader;

// A terminal whose bytes arrive at set times; the reader's waits move its clock.
class ModelTerminal final : public KeyReader::Source {
public:
    struct Arrival {
        std::chrono::milliseconds when;
        std::string bytes;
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
        // Bytes that arrive at the same moment come in one read.
        while (!to_come_.empty() && to_come_.front().when <= now_) {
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

    void reading_state(std::size_t answers_due, bool paste_coming) override
    {
        due = answers_due;
        coming = paste_coming;
    }

    bool take_read_meanwhile(std::string& /*into*/) override { return false; }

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

    std::vector<int> signals;
    std::size_t due = 0;
    bool coming = false;
    std::string handed;

private:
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
        (void)reader.ask_position();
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
        {"Shift-F3 while an answer is due is taken for it; the answer after it is a key",
         1,
         {{0ms, "\x1b[1;2R"}, {20ms, "\x1b[1;5R"}, {30ms, attributes}},
         {"answer 2", "key ESC[1;5R"}},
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
        {"signal keys typed leave the line; pasted, they are bytes",
         0,
         {{0ms, "a\x03"}, {10ms, "\x1b[200~\x03\x1c\x1a\x1b[201~"}, {20ms, "\x1a"}},
         {"key a", "leaving", "pasted ^C", "pasted ^\\", "pasted ^Z", "paste ended", "leaving"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ModelTerminal terminal(row.arrivals);
        EXPECT_EQ(read_all(terminal, row.requests), row.expected);
        EXPECT_EQ(terminal.due, 0U) << "answers still due";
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
        (void)reader.ask_position();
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
    EXPECT_TRUE(terminal.coming);
    reader.hand_back(true);
    EXPECT_EQ(terminal.handed, "");
    EXPECT_EQ(terminal.unread(), "k");
}

}  // namespace
