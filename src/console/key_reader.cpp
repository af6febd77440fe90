// Key decoding on POSIX: which bytes from the terminal make up one key press.
//
// What terminals send, and so what counts as one key:
//   ESC [ params final   CSI: arrows, Home, End, most function keys (params 0x20-0x3F, final
//                        0x40-0x7E; also '$', with which rxvt ends Shift with Delete, Home
//                        and End, though ECMA-48 makes it an intermediate byte)
//   ESC [ [ x            the Linux console's F1-F5
//   ESC O x              SS3: F1-F4, and arrows in application mode
//   ESC ESC [ ... / O x  Alt (Meta) with one of the keys above, as rxvt sends it
//   ESC x                Alt (Meta) with a plain key, x possibly a UTF-8 character
//   ESC                  the Escape key alone: nothing follows within the burst gap
//   lead + 80-BF ...     one UTF-8 character
//   any other byte       one key
// The markers around a paste in bracketed-paste mode (ESC [200~ and ESC [201~) come from the
// terminal but are no key press, and next() never returns them: between them, each byte is text.
// There a character is one key, as typed, and so is each control byte on its own: an ESC that
// does not begin the end marker (or a cursor position report, while one is expected) is that one
// byte, and what follows it is read as text, so nothing pasted ever makes an escape key. A start
// marker is the terminal's own doing only while the line editor has the mode on, but one left
// on by another program is taken the same way. The answer to a cursor position request (ESC [ row ;
// column R) is returned as one key, for the caller to hand to ClusterWidths; while one is expected,
// such a sequence that stops part way is waited for longer than a key's burst, since a slow link
// may split it across reads, and a key press never does. A byte that cannot continue the key being
// read (a Latin-1 letter where a UTF-8 continuation byte was due, say) is the start of the next
// key, so it is kept for the next read.
//
// The terminal is read in blocks of whatever it has waiting, so a paste costs one read per block,
// and the bytes are kept until they are taken as keys: keys typed ahead of a wait stay for it.
// Waiting goes through KeyMode::await_input, which also learns when the screen is to be redrawn
// or the terminal has a new size: those come back to the caller as they are, never dropped.
#include "console/key_reader.h"

#include "console/system_failure.h"
#include "console/terminal_mode.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace operazioni::console {

namespace {

constexpr unsigned char escape = 0x1b;

// The bytes of one key leave the terminal in one burst. A byte that follows within this gap may
// belong to the same key press; the gap is also how long a lone Escape is held before it counts.
constexpr int key_burst_gap_ms = 100;
// How long the rest of a cursor position report that has begun is waited for.
constexpr int split_answer_gap_ms = 1500;

bool is_utf8_continuation(unsigned char byte)
{
    return (byte & 0xC0U) == 0x80U;
}

// How many continuation bytes a UTF-8 lead byte announces; 0 for any other byte.
int utf8_continuations(unsigned char lead)
{
    if ((lead & 0xE0U) == 0xC0U) {
        return 1;
    }
    if ((lead & 0xF0U) == 0xE0U) {
        return 2;
    }
    if ((lead & 0xF8U) == 0xF0U) {
        return 3;
    }
    return 0;
}

void append(std::string& key, unsigned char byte)
{
    key.push_back(static_cast<char>(byte));
}

// Whether `key` may be the start of a cursor position report, ESC [ row ; column R, though no
// key press is: no final byte yet, after at least ESC [.
bool may_become_report(std::string_view key)
{
    if (!key.starts_with("\x1b[")) {
        return false;
    }
    const std::string_view rest = key.substr(2);
    const std::size_t separator = rest.find(';');
    const auto digits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(),
                           [](char byte) { return byte >= '0' && byte <= '9'; });
    };
    return separator == std::string_view::npos
               ? digits(rest)
               : separator > 0 && digits(rest.substr(0, separator)) &&
                     digits(rest.substr(separator + 1));
}

constexpr std::string_view paste_start = "\x1b[200~";
constexpr std::string_view paste_end = "\x1b[201~";

bool is_paste_marker(std::string_view key)
{
    return key == paste_start || key == paste_end;
}

// A whole cursor position report, ESC [ row ; column R.
bool is_position_report(std::string_view key)
{
    return key.size() > 3 && key.ends_with('R') && key.find(';') != std::string_view::npos &&
           may_become_report(key.substr(0, key.size() - 1));
}

}  // namespace

// One read of whatever the terminal has waiting, added to the kept bytes. An interrupted read,
// or one that would block (another process may set O_NONBLOCK on the terminal we share), brings
// nothing: never a key, never the end of input. A read that fails otherwise (EIO, where nobody
// can bring this job to the foreground) is thrown: it is no end of input.
KeyReader::BlockRead KeyReader::read_block()
{
    const ssize_t count = read(STDIN_FILENO, block_.data(), block_.size());
    if (count > 0) {
        kept_.append(block_.data(), static_cast<std::size_t>(count));
        return BlockRead::got;
    }
    if (count == 0) {
        return BlockRead::ended;
    }
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
        return BlockRead::nothing;
    }
    throw SystemFailure(SystemFailure::Call::read, errno);
}

bool KeyReader::take_kept_byte(unsigned char& byte)
{
    if (next_kept_ == kept_.size()) {
        return false;
    }
    byte = static_cast<unsigned char>(kept_[next_kept_++]);
    return true;
}

// Reads the next byte only if it arrives within the burst gap. An event meanwhile stays flagged
// for the next wait.
bool KeyReader::read_byte_in_burst(unsigned char& byte)
{
    return read_byte_within(byte, key_burst_gap_ms);
}

bool KeyReader::read_byte_within(unsigned char& byte, int milliseconds)
{
    if (take_kept_byte(byte)) {
        return true;
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    int ready = 0;
    do {
        ready = poll(&input, 1, milliseconds);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (input.revents & POLLIN) != 0 && read_block() == BlockRead::got &&
           take_kept_byte(byte);
}

// The rest of a character whose first byte is in `key`.
void KeyReader::read_rest_of_character(std::string& key, unsigned char lead)
{
    unsigned char byte = 0;
    for (int remaining = utf8_continuations(lead); remaining > 0; --remaining) {
        if (!read_byte_in_burst(byte)) {
            return;
        }
        if (!is_utf8_continuation(byte)) {
            keep_for_next_key();
            return;
        }
        append(key, byte);
    }
}

// The rest of a CSI or SS3 sequence whose introducer ('[' or 'O') is already in `key`.
void KeyReader::read_rest_of_sequence(std::string& key, unsigned char introducer)
{
    unsigned char byte = 0;
    if (introducer == 'O') {
        if (read_byte_in_burst(byte)) {
            append(key, byte);
        }
        return;
    }
    bool first = true;
    const auto next_byte = [&] {
        return read_byte_in_burst(byte) || (answer_expected_ && may_become_report(key) &&
                                            read_byte_within(byte, split_answer_gap_ms));
    };
    while (next_byte()) {
        append(key, byte);
        if (first && byte == '[') {  // the Linux console: ESC [ [ x
            if (read_byte_in_burst(byte)) {
                append(key, byte);
            }
            return;
        }
        first = false;
        // The final byte, or one that ends the sequence; rxvt ends its Shift forms with '$'.
        if (byte < 0x20 || byte > 0x3F || byte == '$') {
            return;
        }
    }
}

// The rest of a key that began with ESC, which is already in `key`.
void KeyReader::read_rest_of_escape(std::string& key)
{
    unsigned char following = 0;
    if (!read_byte_in_burst(following)) {
        return;  // the Escape key alone
    }
    if (following == '[' || following == 'O') {
        append(key, following);
        read_rest_of_sequence(key, following);
        return;
    }
    if (following == escape) {
        // Alt with a key that itself sends a sequence; otherwise two keys, the second an Escape.
        unsigned char introducer = 0;
        if (!read_byte_in_burst(introducer)) {
            keep_for_next_key();
            return;
        }
        if (introducer != '[' && introducer != 'O') {
            keep_for_next_key();
            keep_for_next_key();
            return;
        }
        append(key, following);
        append(key, introducer);
        read_rest_of_sequence(key, introducer);
        return;
    }
    append(key, following);  // Alt with a plain key
    read_rest_of_character(key, following);
}

bool KeyReader::input_pending()
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return poll(&input, 1, 0) > 0 && (input.revents & POLLIN) != 0;
}

void KeyReader::take_plain_text(std::string& text)
{
    const auto first = kept_.begin() + static_cast<std::ptrdiff_t>(next_kept_);
    const auto end = std::find_if(first, kept_.end(), [](char byte) {
        const auto code = static_cast<unsigned char>(byte);
        return code < 0x20 || code > 0x7e;
    });
    text.append(first, end);
    next_kept_ = static_cast<std::size_t>(end - kept_.begin());
}

Input KeyReader::next(bool answer_expected)
{
    answer_expected_ = answer_expected;
    for (;;) {
        Input input = next_input();
        if (input.kind != Input::Kind::key || !is_paste_marker(input.key)) {
            return input;
        }
        const bool ended = in_paste_ && input.key == paste_end;
        in_paste_ = input.key == paste_start;
        if (ended) {
            return {Input::Kind::paste_ended, {}};
        }
    }
}

Input KeyReader::next_input()
{
    // Bytes already taken go only between keys: a key being read may still put its last ones
    // back. A long paste is dropped from the front in large steps, not a byte at a time.
    if (next_kept_ == kept_.size() || next_kept_ > kept_.size() / 2) {
        kept_.erase(0, next_kept_);
        next_kept_ = 0;
    }
    while (!key_waiting()) {
        switch (KeyMode::await_input()) {
        case KeyMode::Awaited::redraw:
            return {Input::Kind::redraw, {}};
        case KeyMode::Awaited::resized:
            return {Input::Kind::resized, {}};
        case KeyMode::Awaited::leaving:
            return {Input::Kind::leaving, {}};
        case KeyMode::Awaited::input:
            break;
        }
        if (read_block() == BlockRead::ended) {
            return {Input::Kind::end, {}};
        }
    }
    Input input{Input::Kind::key, {}};
    unsigned char first = 0;
    (void)take_kept_byte(first);
    append(input.key, first);
    if (first != escape) {
        read_rest_of_character(input.key, first);
        input.pasted = in_paste_;
        return input;
    }
    read_rest_of_escape(input.key);
    if (in_paste_ && !is_paste_marker(input.key) &&
        !(answer_expected_ && is_position_report(input.key))) {
        // Each byte the escape took after it was taken and kept, or put back already.
        for (std::size_t taken = 1; taken < input.key.size(); ++taken) {
            keep_for_next_key();
        }
        input.key.resize(1);
        input.pasted = true;
    }
    return input;
}

}  // namespace operazioni::console
