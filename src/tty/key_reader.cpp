// Key decoding on POSIX: which bytes from the terminal make up one key press, and which are the
// terminal's answers to what the program asked.
//
// What terminals send, and so what counts as one key:
//   ESC [ params final   CSI: arrows, Home, End, most function keys (params 0x20-0x3F, final
//                        0x40-0x7E; also '$', with which rxvt ends Shift with Delete, Home
//                        and End, though ECMA-48 makes it an intermediate byte)
//   ESC [ [ x            the Linux console's F1-F5
//   ESC O x              SS3: F1-F4, and arrows in application mode
//   ESC ESC [ ... / O x  Alt (Meta) with one of the keys above, as rxvt sends it; but ESC
//                        before a paste marker is the Escape key, and the marker is a marker
//   ESC x                Alt (Meta) with a plain key, x possibly a UTF-8 character
//   ESC                  the Escape key alone: nothing follows within the burst gap
//   lead + 80-BF ...     one UTF-8 character
//   any other byte       one key
// The markers around a paste in bracketed-paste mode (ESC [200~ and ESC [201~) come from the
// terminal but are no key press, and next() never returns them: between them, each byte is text.
// There a character is one key, as typed, and so is each control byte on its own: an ESC that
// does not begin the end marker (or an answer that is due) is that one byte, and what follows it
// is read as text, so nothing pasted ever makes an escape key. A start marker is the terminal's
// own doing only while the line editor has the mode on, but one left on by another program is
// taken the same way. A byte that cannot continue the key being read (a Latin-1 letter where a
// UTF-8 continuation byte was due, say) is the start of the next key.
//
// The terminal's signal keys (VINTR, VQUIT, VSUSP, which KeyMode takes out of the line
// discipline) are keys like the others, except that one typed outside a marked paste leaves the
// line: it comes back as `leaving`, as the signal itself would, and KeyMode then raises it.
// A paste whose end marker was lost would otherwise hold them off for good: there, a signal key
// that arrives alone in its read, after a second in which nothing came, was typed, and the paste
// ends before it (a terminal writes a paste in bursts, and a pasted byte comes with others). That
// is the one place where a clock tells keys from text; never answers from keys.
//
// Answers are told from keys by what was asked, never by a clock: the reader keeps the record of
// the requests written (terminal_requests), and reads answers and paste markers with the same
// recognize() as the settling in a signal's handler. Each request for the cursor's position
// (ESC [6n, answered ESC [ row ; column R) is followed by a request for the primary device
// attributes (ESC [c, answered ESC [ ? params c), which every terminal answers, and answers come
// in the order of the requests; each answer comes back with its request's ticket. So while a
// request is outstanding:
//   - bytes that can begin a due answer are held, however they are split and however late the
//     rest comes, until they can only be the answer (taken as such) or only keys; once every
//     position report has come, only bytes that can be nothing but an attributes answer are, so
//     that a terminal that does not answer that request holds up no Escape;
//   - a position report is the answer only where its request's cluster can put the cursor (past
//     its first column, inside the row); otherwise the same bytes are a key (xterm's Shift-F3 is
//     ESC [1;2R);
//   - an attributes answer that comes while a position request before it is outstanding shows
//     that the terminal does not answer that one: it comes back as an answer with no column,
//     with that request's ticket;
//   - a lone ESC waits for what follows as long as a position report is due. When what follows
//     comes later than a key's burst and makes no answer, the ESC was the Escape key, another
//     ESC among it; an ESC right before an answer (ESC ESC [ row ; column R) is the Escape key
//     too, never rxvt's Alt. The clock only tells the Escape key from Alt, never a key from an
//     answer;
//   - a new size or a stop begins a new epoch: each request outstanding comes back at once as
//     worth nothing, and its answer, when it comes, is read and thrown away.
// xterm's private form of the request (ESC [?6n, answered ESC [ ? row ; column R), which no key
// resembles, is not used: the Linux console, tmux and several other terminals do not answer it,
// and its one advantage is moot here, since the keys that look like an answer (Shift, Ctrl or Alt
// with F3) do nothing in the line editor.
//
// The terminal is read in blocks of whatever it has waiting, so a paste costs one read per block,
// and the bytes are kept until they are taken as keys: keys typed ahead of a wait stay for it.
// Waiting goes through the source (KeyMode::await_input for the terminal), which also learns when
// the screen is to be redrawn or the terminal has a new size: those come back to the caller as
// they are, never dropped, even with part of a key held.
#include "tty/key_reader.h"

#include "text/utf8_bytes.h"
#include "tty/sequences.h"
#include "tty/system_failure.h"
#include "tty/terminal_mode.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace operazioni::tty {

using sequences::paste_end;
using sequences::paste_start;
using text::is_utf8_continuation;
using text::utf8_continuations;

namespace {

constexpr unsigned char escape = 0x1b;

// The bytes of one key leave the terminal in one burst. A byte that follows within this gap may
// belong to the same key press; the gap is also how long a lone Escape is held before it counts,
// while no answer is due.
constexpr std::chrono::milliseconds key_burst_gap{100};
// In a marked paste whose end marker does not come, a signal key that arrives alone after this
// long a silence was typed: the marker was lost, and the user, who sees a program that takes no
// keys, presses Ctrl-C. A terminal writes a paste in bursts with no such pause between them, and
// a pasted byte comes with others.
constexpr std::chrono::milliseconds lost_paste_silence{1000};
// At the end, how long the terminal may stay silent while answers are still due before it is
// taken for one that will never answer.
constexpr std::chrono::milliseconds ending_patience{1000};
// At most this much typed ahead is handed back to the shell at the end.
constexpr std::size_t most_handed_back = 65536;

bool is_paste_marker(std::string_view key)
{
    return key == paste_start || key == paste_end;
}

// The length of a CSI or SS3 sequence whose introducer ('[' or 'O') is at `at`, or 0 if it is
// not whole yet; and how far the bytes were looked at. The bytes before `from` are known to hold
// no final byte (an earlier look at the same sequence), so a long one costs its length once, not
// once per block read.
struct SequenceEnd {
    std::size_t length = 0;
    std::size_t searched = 0;
};

SequenceEnd sequence_length(std::string_view bytes, std::size_t at, std::size_t from)
{
    if (bytes[at] == 'O') {
        return {at + 1 < bytes.size() ? at + 2 : 0, at + 1};
    }
    for (std::size_t next = std::max(at + 1, from); next < bytes.size(); ++next) {
        const auto byte = static_cast<unsigned char>(bytes[next]);
        if (next == at + 1 && byte == '[') {  // the Linux console: ESC [ [ x
            return {next + 1 < bytes.size() ? next + 2 : 0, at + 1};
        }
        // The final byte, or one that ends the sequence; rxvt ends its Shift forms with '$'.
        if (byte < 0x20 || byte > 0x3F || byte == '$') {
            return {next + 1, next + 1};
        }
    }
    return {0, bytes.size()};
}

// The length of the UTF-8 character that starts at `at`; 0 if it is not whole yet. A byte that
// cannot continue it ends it there.
std::size_t character_length(std::string_view bytes, std::size_t at)
{
    const std::size_t wanted = utf8_continuations(static_cast<unsigned char>(bytes[at]));
    std::size_t end = at + 1;
    for (; end <= at + wanted; ++end) {
        if (end == bytes.size()) {
            return 0;
        }
        if (!is_utf8_continuation(static_cast<unsigned char>(bytes[end]))) {
            break;
        }
    }
    return end;
}

// The standard input of a terminal under KeyMode.
class TerminalSource final : public KeyReader::Source {
public:
    Ready wait(std::optional<std::chrono::milliseconds> at_most) override
    {
        switch (KeyMode::await_input(at_most)) {
        case KeyMode::Awaited::input:
            return Ready::input;
        case KeyMode::Awaited::nothing:
            return Ready::timed_out;
        case KeyMode::Awaited::redraw:
            return Ready::redraw;
        case KeyMode::Awaited::resized:
            return Ready::resized;
        case KeyMode::Awaited::leaving:
            return Ready::leaving;
        }
        return Ready::input;
    }

    // An interrupted read, one that would block (another process may set O_NONBLOCK on the
    // terminal we share) or one that finds nothing left (a stop's handler read it) brings
    // nothing: never a key, never the end of input. A read that fails
    // otherwise (EIO, where nobody can bring this job to the foreground) is thrown.
    long read(std::span<char> block) override
    {
        const long count = KeyMode::read_input(block);
        if (count >= 0) {
            return count;
        }
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
            return -1;
        }
        throw SystemFailure(SystemFailure::Call::read, errno);
    }

    [[nodiscard]] Clock::time_point now() const override { return Clock::now(); }

    [[nodiscard]] std::array<TypedSignal, 3> signal_keys() const override
    {
        std::array<TypedSignal, 3> keys{};
        const auto known = KeyMode::signal_keys();
        const auto typed = [](const auto& key) { return TypedSignal{key.byte, key.signal_number}; };
        std::transform(known.begin(), known.end(), keys.begin(), typed);
        return keys;
    }

    bool signal_typed(int signal_number) override { return KeyMode::signal_typed(signal_number); }

    PublishedRequests& published() override { return KeyMode::published_requests(); }

    bool take_read_meanwhile(std::string& into) override
    {
        return KeyMode::take_read_meanwhile(into);
    }

    void hand_to_shell(std::string_view bytes) override { KeyMode::hand_to_shell(bytes); }
};

KeyReader::Source& the_terminal()
{
    static TerminalSource terminal;
    return terminal;
}

}  // namespace

struct KeyReader::Scan {
    enum class What {
        incomplete,
        key,
        position,
        attributes,
        signal,
        paste_lost,  // a paste whose end marker was lost: a signal key typed alone follows
    } what = What::incomplete;
    std::size_t length = 0;
    // Incomplete, as the start of an answer that is due: waited for as long as it takes.
    bool held = false;
    int signal_number = 0;
    // Incomplete, as an escape sequence: how far its bytes hold no final byte.
    std::size_t searched = 0;
};

KeyReader::KeyReader() : KeyReader(the_terminal()) {}

// A key of `length` bytes at the start of `bytes`, or, for a length of 0 (not whole yet), an
// incomplete one while more may come, else all that is there.
KeyReader::Scan KeyReader::key_of(std::string_view bytes, std::size_t length, bool more_may_come)
{
    if (length != 0) {
        return {Scan::What::key, length};
    }
    return more_may_come ? Scan{} : Scan{Scan::What::key, bytes.size()};
}

bool KeyReader::is_signal_key(unsigned char byte) const
{
    const auto keys = source_->signal_keys();
    return std::any_of(keys.begin(), keys.end(), [&](const auto& typed) {
        return typed.signal_number != 0 && typed.byte == byte;
    });
}

int KeyReader::typed_signal(unsigned char byte) const
{
    if (in_paste_) {
        return 0;
    }
    const auto keys = source_->signal_keys();
    const auto* const found = std::find_if(keys.begin(), keys.end(), [&](const auto& typed) {
        return typed.signal_number != 0 && typed.byte == byte;
    });
    return found == keys.end() ? 0 : found->signal_number;
}

// The answer at the start of `bytes`, if it is one that is due: a position report only where
// its request's cluster would put the cursor.
std::optional<KeyReader::Scan> KeyReader::due_answer(const Recognized& found,
                                                     std::string_view bytes) const
{
    if (found.what == Reply::attributes) {
        return Scan{Scan::What::attributes, found.length};
    }
    if (found.what == Reply::position && requests_.fits(bytes.substr(0, found.length))) {
        return Scan{Scan::What::position, found.length};
    }
    return std::nullopt;
}

// Whether the start of an answer, `begun`, is waited for as long as it takes: while a position
// report is owed; with only attributes answers owed (that will come after a report that came, or
// never), only once it can be nothing else, so that an Escape is not held up by them.
bool KeyReader::holds(std::string_view begun) const
{
    return requests_.position_owed() ||
           (begun.size() > 2 && begun[2] == sequences::attributes_answer_mark);
}

// An answer that is due, or the start of one, at the start of `bytes` (which begin with ESC);
// or the Escape key pressed right before an answer left the terminal.
std::optional<KeyReader::Scan> KeyReader::scan_answer(std::string_view bytes,
                                                      bool more_may_come) const
{
    if (requests_.empty()) {
        return std::nullopt;
    }
    const Expected due = requests_.expected();
    const Recognized answer = recognize(bytes, due);
    if (auto whole = due_answer(answer, bytes)) {
        return whole;
    }
    if (answer.what == Reply::partial && more_may_come && holds(bytes)) {
        return Scan{Scan::What::incomplete, 0, true};
    }
    if (bytes.size() < 2 || bytes[1] != sequences::escape) {
        return std::nullopt;
    }
    // An ESC that stood alone before another is the Escape key: no answer has two.
    if (escape_stands_alone_) {
        return Scan{Scan::What::key, 1};
    }
    const std::string_view after_escape = bytes.substr(1);
    const Recognized after = recognize(after_escape, due);
    if (due_answer(after, after_escape)) {
        return Scan{Scan::What::key, 1};
    }
    if (after.what == Reply::partial && more_may_come && holds(after_escape)) {
        return Scan{Scan::What::incomplete, 0, true};
    }
    return std::nullopt;
}

// The key of a CSI or SS3 sequence whose introducer is at `at`, looked for from where the last
// look at it stopped.
KeyReader::Scan KeyReader::scan_sequence(std::string_view bytes, std::size_t at,
                                         bool more_may_come) const
{
    const std::size_t from = std::min(sequence_searched_, bytes.size());
    const SequenceEnd end = sequence_length(bytes, at, from);
    bytes_examined_ += end.searched - std::min(end.searched, std::max(from, at + 1));
    Scan scanned = key_of(bytes, end.length, more_may_come);
    scanned.searched = end.searched;
    return scanned;
}

// A key that begins with ESC, outside a paste.
KeyReader::Scan KeyReader::scan_escape_key(std::string_view bytes, bool more_may_come) const
{
    if (bytes.size() == 1) {
        return more_may_come ? Scan{} : Scan{Scan::What::key, 1};
    }
    const char second = bytes[1];
    if (second == '[' || second == 'O') {
        return scan_sequence(bytes, 1, more_may_come);
    }
    if (second != sequences::escape) {
        return key_of(bytes, character_length(bytes, 1), more_may_come);  // Alt with a plain key
    }
    // Alt with a key that itself sends a sequence; otherwise two keys, the second an Escape.
    if (bytes.size() == 2) {
        return more_may_come ? Scan{} : Scan{Scan::What::key, 1};
    }
    if (bytes[2] != '[' && bytes[2] != 'O') {
        return {Scan::What::key, 1};
    }
    const Scan alt = scan_sequence(bytes, 2, more_may_come);
    // A paste marker is the terminal's, whatever came before it: the ESC was the Escape key,
    // typed just before the paste began (or ended), never Alt with the marker.
    if (alt.what == Scan::What::key && is_paste_marker(bytes.substr(1, alt.length - 1))) {
        return {Scan::What::key, 1};
    }
    return alt;
}

// In a marked paste an ESC is one byte, unless it begins the end marker.
KeyReader::Scan KeyReader::scan_pasted_escape(std::string_view bytes, bool more_may_come)
{
    const Recognized marker = recognize(bytes, {.paste_end = true});
    if (marker.what == Reply::paste_ends) {
        return {Scan::What::key, marker.length};
    }
    return marker.what == Reply::partial && more_may_come ? Scan{} : Scan{Scan::What::key, 1};
}

// What the unread `bytes` begin with. With `more_may_come`, bytes that may still grow into a
// longer key are incomplete; without, what is there is taken as it is.
KeyReader::Scan KeyReader::scan(std::string_view bytes, bool more_may_come) const
{
    const auto first = static_cast<unsigned char>(bytes[0]);
    if (const int signal_number = typed_signal(first); signal_number != 0) {
        return {Scan::What::signal, 1, false, signal_number};
    }
    if (in_paste_ && typed_alone_ && bytes.size() == 1 && is_signal_key(first)) {
        return {Scan::What::paste_lost};
    }
    if (first != escape) {
        return key_of(bytes, character_length(bytes, 0), more_may_come);
    }
    if (const std::optional<Scan> answer = scan_answer(bytes, more_may_come)) {
        return *answer;
    }
    if (escape_stands_alone_) {
        return {Scan::What::key, 1};
    }
    return in_paste_ ? scan_pasted_escape(bytes, more_may_come)
                     : scan_escape_key(bytes, more_may_come);
}

// Takes what `scanned` found at the start of the unread bytes: a key, an answer, or nothing
// that the caller sees (an attributes answer that only closes its request, a signal key that
// changes nothing).
std::optional<Input> KeyReader::take(const Scan& scanned)
{
    using What = Scan::What;
    const std::string_view bytes = unread().substr(0, scanned.length);
    next_kept_ += scanned.length;
    escape_held_since_.reset();
    escape_stands_alone_ = false;
    sequence_searched_ = 0;
    switch (scanned.what) {
    case What::position: {
        // One of an epoch gone by is thrown away.
        const std::optional<Ticket> ticket = requests_.position_answered();
        if (!ticket) {
            return std::nullopt;
        }
        Input answer{Input::Kind::answer, {}};
        answer.ticket = *ticket;
        answer.column = reported_column(bytes);
        answer.row = reported_row(bytes);
        return answer;
    }
    case What::attributes:
        // It closes its request; if the position report before it never came, that request is
        // answered with no column (unless it is of an epoch gone by).
        if (const std::optional<Ticket> unanswered = requests_.attributes_answered()) {
            Input answer{Input::Kind::answer, {}};
            answer.ticket = *unanswered;
            return answer;
        }
        return std::nullopt;
    case What::signal:
        if (source_->signal_typed(scanned.signal_number)) {
            return Input{Input::Kind::leaving, {}};
        }
        return std::nullopt;
    case What::paste_lost:
        // The paste is over for the editor; the key, read again outside it, is typed.
        in_paste_ = false;
        paste_end_read_ = false;
        tell_paste_coming();
        return Input{Input::Kind::paste_ended, {}};
    case What::key:
    case What::incomplete:
        break;
    }
    Input input{Input::Kind::key, std::string(bytes)};
    input.pasted = in_paste_ && !is_paste_marker(bytes);
    return input;
}

// One read of whatever the terminal has waiting, added to the kept bytes; false at the end of
// input.
bool KeyReader::read_block()
{
    const long count =
        source_->read(singly_ && !in_paste_ ? std::span(block_).first(1) : std::span(block_));
    if (count == 0) {
        return false;
    }
    if (count > 0) {
        const Source::Clock::time_point now = source_->now();
        // One byte after a silence, with nothing else unread: what a key press looks like.
        typed_alone_ = count == 1 && next_kept_ == kept_.size() && last_read_at_ &&
                       now - *last_read_at_ >= lost_paste_silence;
        last_read_at_ = now;
        const std::size_t before = kept_.size();
        kept_.append(block_.data(), static_cast<std::size_t>(count));
        if (in_paste_ && !paste_end_read_) {
            const std::size_t from =
                std::max(next_kept_, before - std::min(before, paste_end.size()));
            if (kept_.find(paste_end, from) != std::string::npos) {
                paste_end_read_ = true;
                tell_paste_coming();
            }
        }
    }
    return true;
}

void KeyReader::tell_paste_coming()
{
    requests_.paste_coming(in_paste_ && !paste_end_read_);
}

void KeyReader::take_read_meanwhile()
{
    std::string meanwhile;
    if (source_->take_read_meanwhile(meanwhile) && in_paste_) {
        // A stop cut the paste: what the editor has not taken of it goes, whether its rest was
        // still to come (thrown away at the stop, so all that is kept unread is paste) or read
        // already, up to its end marker, after which come keys.
        const std::size_t end =
            paste_end_read_ ? kept_.find(paste_end, next_kept_) : std::string::npos;
        kept_.erase(next_kept_, end == std::string::npos ? std::string::npos
                                                         : end + paste_end.size() - next_kept_);
        sequence_searched_ = 0;
        in_paste_ = false;
        paste_end_read_ = false;
        tell_paste_coming();
    }
    kept_ += meanwhile;
}

bool KeyReader::key_waiting() const
{
    const std::string_view rest = unread();
    if (rest.empty() || requests_.empty() || rest[0] != sequences::escape) {
        return !rest.empty();
    }
    const Expected due = requests_.expected();
    const Recognized answer = recognize(rest, due);
    if (answer.what == Reply::partial) {
        return !holds(rest);
    }
    return answer.what != Reply::attributes || due.position || answer.length != rest.size();
}

bool KeyReader::input_pending()
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return poll(&input, 1, 0) > 0 && (input.revents & POLLIN) != 0;
}

void KeyReader::take_plain_text(std::string& text)
{
    take_read_meanwhile();  // a stop may have cut the paste this text is part of
    const auto first = kept_.begin() + static_cast<std::ptrdiff_t>(next_kept_);
    // A signal key may be printable (stty intr a): it ends the text, outside a paste.
    auto signal_keys = source_->signal_keys();
    if (in_paste_) {
        signal_keys = {};
    }
    const auto end = std::find_if(first, kept_.end(), [&](char byte) {
        const auto code = static_cast<unsigned char>(byte);
        return code < 0x20 || code > 0x7e ||
               std::any_of(signal_keys.begin(), signal_keys.end(), [&](const auto& typed) {
                   return typed.signal_number != 0 && typed.byte == code;
               });
    });
    text.append(first, end);
    next_kept_ = static_cast<std::size_t>(end - kept_.begin());
}

Input KeyReader::next()
{
    for (;;) {
        Input input = next_input();
        if (input.kind != Input::Kind::key || !is_paste_marker(input.key)) {
            return input;
        }
        // An end marker with no paste begun (urxvt, st, mlterm and others send a pasted one as
        // it is, and one whose paste was cut short comes late) ends nothing, but it comes back as
        // the end of a paste all the same: what came before it is drawn now, not once the next
        // key comes.
        const bool ended = input.key == paste_end;
        in_paste_ = input.key == paste_start;
        paste_end_read_ = in_paste_ && unread().find(paste_end) != std::string_view::npos;
        tell_paste_coming();
        if (ended) {
            return {Input::Kind::paste_ended, {}};
        }
    }
}

// Each request made void since the last look comes back as an answer worth nothing, so that
// whoever asked may ask again; then `event`. The first of them, if any.
std::optional<Input> KeyReader::after_voided(std::optional<Input> event)
{
    for (const Ticket ticket : requests_.voided()) {
        Input voided{Input::Kind::answer, {}};
        voided.ticket = ticket;
        voided.worthless = true;
        pending_.push_back(std::move(voided));
    }
    if (event) {
        pending_.push_back(std::move(*event));
    }
    if (pending_.empty()) {
        return std::nullopt;
    }
    Input first = std::move(pending_.front());
    pending_.pop_front();
    return first;
}

Input KeyReader::next_input()
{
    take_read_meanwhile();
    // A stop or a new size that a handler saw: what was read at the stop is of the epoch before.
    requests_.catch_up();
    if (auto input = after_voided(std::nullopt)) {
        return *input;
    }
    // Bytes already taken go only between keys: a key being read may still put its last ones
    // back. A long paste is dropped from the front in large steps, not a byte at a time.
    if (next_kept_ == kept_.size() || next_kept_ > kept_.size() / 2) {
        kept_.erase(0, next_kept_);
        next_kept_ = 0;
    }
    for (;;) {
        const std::string_view rest = unread();
        Scan scanned;
        if (!rest.empty()) {
            scanned = scan(rest, !ended_);
            if (scanned.what != Scan::What::incomplete) {
                if (auto input = take(scanned)) {
                    return *input;
                }
                continue;
            }
        } else if (ended_) {
            ended_ = false;  // a later read tries again
            return {Input::Kind::end, {}};
        }
        if (auto input = wait_for_more(rest, scanned)) {
            return *input;
        }
    }
}

// Waits for what follows the unread bytes `rest`, which make no whole key yet (`scanned`): as
// long as it takes for the start of an answer that is due, or for nothing at all; a key's burst
// otherwise, after which they are taken as they are. Returns an event that came meanwhile, or
// what the bytes were taken as; nothing once more bytes are read.
std::optional<Input> KeyReader::wait_for_more(std::string_view rest, const Scan& scanned)
{
    const bool for_as_long_as_it_takes = rest.empty() || scanned.held;
    if (scanned.held && rest.size() == 1 && !escape_held_since_) {
        escape_held_since_ = source_->now();
    }
    switch (source_->wait(for_as_long_as_it_takes ? std::nullopt : std::optional(key_burst_gap))) {
    case Source::Ready::redraw:
        // Others wrote on the screen: what was asked before may have moved.
        requests_.begin_epoch();
        return after_voided(Input{Input::Kind::redraw, {}});
    case Source::Ready::resized:
        requests_.begin_epoch();
        return after_voided(Input{Input::Kind::resized, {}});
    case Source::Ready::leaving:
        return Input{Input::Kind::leaving, {}};
    case Source::Ready::timed_out:
        return take(scan(rest, false));
    case Source::Ready::input:
        break;
    }
    if (escape_held_since_ && source_->now() - *escape_held_since_ > key_burst_gap) {
        escape_stands_alone_ = true;
    }
    sequence_searched_ = scanned.searched;  // what is read now only adds to the same bytes
    ended_ = !read_block();
    return std::nullopt;
}

// At the end, takes the whole key or answer at the start of `rest`: an answer closes its request,
// a marker starts or ends a paste, anything else is handed on, unless pasted. False if it is not
// whole yet.
bool KeyReader::hand_back_one(std::string_view rest, bool more_may_come, std::string& handed)
{
    const Scan scanned = scan(rest, more_may_come);
    if (scanned.what == Scan::What::incomplete) {
        return false;
    }
    if (scanned.what == Scan::What::position || scanned.what == Scan::What::attributes ||
        scanned.what == Scan::What::paste_lost) {
        (void)take(scanned);
        return true;
    }
    const std::string_view bytes = rest.substr(0, scanned.length);
    next_kept_ += scanned.length;
    sequence_searched_ = 0;
    if (is_paste_marker(bytes)) {
        in_paste_ = bytes == paste_start;
        paste_end_read_ = in_paste_ && unread().find(paste_end) != std::string_view::npos;
    } else if (!in_paste_ && handed.size() + bytes.size() <= most_handed_back) {
        handed += bytes;
    }
    return true;
}

// At the end, reads what comes within ending_patience; false if nothing does.
bool KeyReader::read_at_the_end()
{
    switch (source_->wait(ending_patience)) {
    case Source::Ready::input:
        ended_ = !read_block();
        return true;
    case Source::Ready::timed_out:  // a terminal that does not answer: what is due stays due
    case Source::Ready::leaving:    // acted on by KeyMode, which reads what is due itself
        return false;
    case Source::Ready::redraw:
    case Source::Ready::resized:
        break;
    }
    return true;
}

void KeyReader::hand_back(bool to_shell)
{
    take_read_meanwhile();
    std::string handed;
    for (;;) {
        const bool reading_on = !requests_.empty() || (in_paste_ && !paste_end_read_);
        const std::string_view rest = unread();
        if (!rest.empty() && hand_back_one(rest, reading_on && !ended_, handed)) {
            continue;
        }
        if (!reading_on || ended_ || !read_at_the_end()) {
            if (!in_paste_) {
                handed += unread();
            }
            break;
        }
    }
    kept_.clear();
    next_kept_ = 0;
    sequence_searched_ = 0;
    in_paste_ = false;
    // What is still owed is read before the terminal is handed back (KeyMode), so that no late
    // answer reaches the shell.
    requests_.leave_to_the_settling();
    if (to_shell && !handed.empty()) {
        source_->hand_to_shell(handed);
    }
}

}  // namespace operazioni::tty
