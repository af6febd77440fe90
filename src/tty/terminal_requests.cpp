// The record of the requests written to the terminal, and the reading of its answers and paste
// markers that the key reader and the signal handlers share.
//
// Each request for the cursor's position (ESC [6n, answered ESC [ row ; column R) is written
// with a request for the primary device attributes (ESC [c, answered ESC [ ? params c), which
// every terminal answers, and a terminal answers in the order of the requests. So the record is
// a queue of answers owed, alternating a position report and an attributes answer: an attributes
// answer that comes while the report before it is owed shows that the terminal does not answer
// that one. The ticket of a request goes with both its answers.
#include "tty/terminal_requests.h"

#include <algorithm>
#include <cassert>

namespace operazioni::tty {

namespace {

using sequences::paste_end;
using sequences::paste_start;
using sequences::position_request;

// Longer than any answer: a terminal's parameters never run on so.
constexpr std::size_t longest_answer = 64;

bool is_digit(char byte)
{
    return byte >= '0' && byte <= '9';
}

// ESC [ ? digits and ';' c from `bytes[3]` on, after ESC [ ?.
Recognized match_attributes(std::string_view bytes)
{
    const std::size_t end = std::min(bytes.size(), longest_answer);
    for (std::size_t at = 3; at < end; ++at) {
        if (bytes[at] == 'c' && at > 3) {
            return {Reply::attributes, at + 1};
        }
        if (!is_digit(bytes[at]) && bytes[at] != ';') {
            return {};
        }
    }
    return bytes.size() < longest_answer ? Recognized{Reply::partial} : Recognized{};
}

// digits ; digits R from `bytes[2]` on, after ESC [.
Recognized match_position(std::string_view bytes)
{
    std::size_t numbers = 0;  // digits of the row, then of the column
    bool separated = false;
    const std::size_t end = std::min(bytes.size(), longest_answer);
    for (std::size_t at = 2; at < end; ++at) {
        const char byte = bytes[at];
        if (is_digit(byte)) {
            ++numbers;
            continue;
        }
        const bool separates = byte == ';' && !separated && numbers > 0;
        if (!separates) {
            return byte == 'R' && separated && numbers > 0 ? Recognized{Reply::position, at + 1}
                                                           : Recognized{};
        }
        separated = true;
        numbers = 0;
    }
    return bytes.size() < longest_answer ? Recognized{Reply::partial} : Recognized{};
}

Recognized match_marker(std::string_view bytes, std::string_view marker, Reply what)
{
    if (bytes.size() < marker.size()) {
        return marker.starts_with(bytes) ? Recognized{Reply::partial} : Recognized{};
    }
    return bytes.starts_with(marker) ? Recognized{what, marker.size()} : Recognized{};
}

}  // namespace

Recognized recognize(std::string_view bytes, Expected expected) noexcept
{
    if (bytes.empty() || bytes[0] != sequences::escape ||
        !(expected.position || expected.attributes || expected.paste_start || expected.paste_end)) {
        return {};
    }
    if (bytes.size() < 3) {
        return bytes.size() == 1 || bytes[1] == '[' ? Recognized{Reply::partial} : Recognized{};
    }
    if (bytes[1] != '[') {
        return {};
    }
    // At most one of them is whole; any may be begun.
    Recognized found;
    const auto consider = [&found](Recognized candidate) {
        const bool whole = candidate.what != Reply::none && candidate.what != Reply::partial;
        if (whole || (candidate.what == Reply::partial && found.what == Reply::none)) {
            found = candidate;
        }
    };
    if (expected.attributes && bytes[2] == '?') {
        consider(match_attributes(bytes));
    }
    if (expected.position) {
        consider(match_position(bytes));
    }
    if (expected.paste_start) {
        consider(match_marker(bytes, paste_start, Reply::paste_begins));
    }
    if (expected.paste_end) {
        consider(match_marker(bytes, paste_end, Reply::paste_ends));
    }
    return found;
}

std::size_t reported_column(std::string_view report) noexcept
{
    const std::size_t separator = report.find(';');
    std::size_t column = 0;
    std::size_t digits = 0;
    for (std::size_t at = separator + 1; at + 1 < report.size() && digits < 6; ++at, ++digits) {
        column = column * 10 + static_cast<std::size_t>(report[at] - '0');
    }
    return column;
}

std::size_t reported_row(std::string_view report) noexcept
{
    std::size_t row = 0;
    std::size_t digits = 0;
    for (std::size_t at = 2; at < report.size() && report[at] != ';' && digits < 6;
         ++at, ++digits) {
        row = row * 10 + static_cast<std::size_t>(report[at] - '0');
    }
    return row;
}

Expected expected_of(std::sig_atomic_t answers_owed) noexcept
{
    return {.position = answers_owed > 0 && answers_owed % 2 == 0,
            .attributes = answers_owed > 0,
            .paste_start = true,
            .paste_end = true};
}

std::sig_atomic_t owed_after(std::sig_atomic_t answers_owed, Reply what) noexcept
{
    const bool position_first = expected_of(answers_owed).position;
    switch (what) {
    case Reply::position:
        return position_first ? answers_owed - 1 : answers_owed;
    case Reply::attributes:
        return std::max<std::sig_atomic_t>(answers_owed - (position_first ? 2 : 1), 0);
    case Reply::none:
    case Reply::partial:
    case Reply::paste_begins:
    case Reply::paste_ends:
        break;
    }
    return answers_owed;
}

TerminalRequests::Asked RequestRecord::ask_position()
{
    const Ticket ticket{++last_ticket_};
    outstanding_.push_back({ticket, Reply::position});
    outstanding_.push_back({ticket, Reply::attributes});
    publish();
    return {ticket, position_request};
}

Ticket RequestRecord::position_answered()
{
    assert(expected().position);
    const Ticket ticket = outstanding_.front().ticket;
    outstanding_.pop_front();
    publish();
    return ticket;
}

std::optional<Ticket> RequestRecord::attributes_answered()
{
    std::optional<Ticket> unanswered;
    if (expected().position) {
        unanswered = outstanding_.front().ticket;
        outstanding_.pop_front();
    }
    assert(!empty() && outstanding_.front().answer == Reply::attributes);
    outstanding_.pop_front();
    publish();
    return unanswered;
}

void RequestRecord::paste_coming(bool coming)
{
    paste_coming_ = coming;
    publish();
}

void RequestRecord::clear()
{
    outstanding_.clear();
    paste_coming_ = false;
    publish();
}

void RequestRecord::publish()
{
    // Every position request is followed by its attributes request.
    assert(empty() || outstanding_.back().answer == Reply::attributes);
    // Even, so that a count cut short still says which answer comes first.
    constexpr std::size_t most = 1U << 20U;
    published_->answers_owed = static_cast<std::sig_atomic_t>(std::min(outstanding_.size(), most));
    published_->paste_coming = paste_coming_ ? 1 : 0;
}

}  // namespace operazioni::tty
