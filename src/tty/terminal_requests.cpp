// The record of the requests written to the terminal, and the reading of its answers and paste
// markers that the key reader and the signal handlers share.
//
// Each request for the cursor's position (ESC [6n, answered ESC [ row ; column R) is written
// with a request for the primary device attributes (ESC [c, answered ESC [ ? params c), which
// every terminal answers, and a terminal answers in the order of the requests. So the record is
// a queue of answers owed, a position report and an attributes answer for each request: an
// attributes answer that comes while the report before it is owed shows that the terminal does
// not answer that one, and a report that comes while attributes answers are owed before it shows
// that those will not come (a terminal may answer the one request and not the other). The ticket
// of a request goes with both its answers.
//
// A report is the answer only if it can be: the request goes right after a cluster, so the
// cursor it gives is past the cluster's first column and inside the row (or just past its margin,
// where pyte leaves it); any other is a key
// (Shift, Ctrl or Alt with F3 send the same bytes, ESC [1;2R and the like). And an answer is
// worth something only in the epoch of its request: a new size or a stop (others write on the
// screen meanwhile) may move what the request measured before the terminal gets to it.
#include "tty/terminal_requests.h"

#include <algorithm>
#include <cassert>
#include <iterator>

namespace operazioni::tty {

namespace {

using sequences::fenced_position_request;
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

Expected expected_of(Owed owed) noexcept
{
    return {.position = owed.positions > 0,
            .attributes = owed.attributes > 0,
            .paste_start = true,
            .paste_end = true};
}

Owed owed_after(Owed owed, Reply what) noexcept
{
    switch (what) {
    case Reply::position:
        if (owed.positions > 0) {
            --owed.positions;
            owed.attributes = owed.positions + 1;  // its own, and one for each request after it
        }
        break;
    case Reply::attributes:
        if (owed.attributes > 0) {
            if (owed.attributes == owed.positions) {
                --owed.positions;  // the oldest owed is a report, which will not come
            }
            --owed.attributes;
        }
        break;
    case Reply::none:
    case Reply::partial:
    case Reply::paste_begins:
    case Reply::paste_ends:
        break;
    }
    return owed;
}

TerminalRequests::Asked RequestRecord::ask_position(Where where)
{
    catch_up();  // a request asked now belongs to the epoch now
    // Answers of an epoch gone by may still come, or may have been read by others (the shell,
    // during a stop): the first request of an epoch goes after a fence, so that none of them is
    // taken for this epoch's, and none that never comes is waited for after the fence's answer.
    const bool fenced = fence_epoch_ != epoch_ &&
                        std::any_of(outstanding_.begin(), outstanding_.end(),
                                    [&](const Outstanding& owed) { return owed.epoch != epoch_; });
    if (fenced) {
        fence_epoch_ = epoch_;
        outstanding_.push_back({Ticket{}, Reply::attributes, epoch_, {}, true});
    }
    const Ticket ticket{++last_ticket_};
    outstanding_.push_back({ticket, Reply::position, epoch_, where});
    outstanding_.push_back({ticket, Reply::attributes, epoch_, where});
    publish();
    return {ticket, fenced ? fenced_position_request : position_request};
}

bool RequestRecord::position_owed() const
{
    return std::any_of(outstanding_.begin(), outstanding_.end(),
                       [](const Outstanding& owed) { return owed.answer == Reply::position; });
}

bool RequestRecord::fits(std::string_view report) const
{
    const auto owed =
        std::find_if(outstanding_.begin(), outstanding_.end(),
                     [](const Outstanding& entry) { return entry.answer == Reply::position; });
    if (owed == outstanding_.end()) {
        return false;
    }
    if (owed->where.width == 0) {
        return true;
    }
    // From 1, so the cluster's own is column + 1; a terminal that does not wrap may leave the
    // cursor just past the margin.
    const std::size_t column = reported_column(report);
    return column > owed->where.column && column <= owed->where.width + 1;
}

std::optional<Ticket> RequestRecord::position_answered()
{
    const auto owed =
        std::find_if(outstanding_.begin(), outstanding_.end(),
                     [](const Outstanding& entry) { return entry.answer == Reply::position; });
    assert(owed != outstanding_.end());
    const Outstanding answered = *owed;
    // The attributes answers owed before it will never come: answers come in order.
    outstanding_.erase(outstanding_.begin(), std::next(owed));
    assert(!empty() && outstanding_.front().answer == Reply::attributes);
    outstanding_.front().position_came = true;
    publish();
    return answered.epoch == epoch_ ? std::optional(answered.ticket) : std::nullopt;
}

std::optional<Ticket> RequestRecord::attributes_answered()
{
    std::optional<Ticket> unanswered;
    if (!empty() && outstanding_.front().answer == Reply::position) {
        if (outstanding_.front().epoch == epoch_) {
            unanswered = outstanding_.front().ticket;
        }
        outstanding_.pop_front();
    }
    assert(!empty() && outstanding_.front().answer == Reply::attributes);
    outstanding_.pop_front();
    publish();
    return unanswered;
}

void RequestRecord::begin_epoch()
{
    for (const Outstanding& owed : outstanding_) {
        if (owed.epoch == epoch_ && owed.answer == Reply::position) {
            voided_.push_back(owed.ticket);
        }
    }
    ++epoch_;
}

void RequestRecord::catch_up()
{
    const std::sig_atomic_t begun = published_->epochs_begun;
    if (begun != epochs_seen_) {
        epochs_seen_ = begun;
        begin_epoch();
    }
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

void RequestRecord::leave_to_the_settling()
{
    outstanding_.clear();
    paste_coming_ = false;
    published_->paste_coming = 0;
}

void RequestRecord::publish()
{
    // Every position request is followed by its attributes request.
    assert(empty() || outstanding_.back().answer == Reply::attributes);
    constexpr std::ptrdiff_t most = 1 << 20;
    const auto positions =
        std::count_if(outstanding_.begin(), outstanding_.end(),
                      [](const Outstanding& owed) { return owed.answer == Reply::position; });
    const auto attributes = static_cast<std::ptrdiff_t>(outstanding_.size()) - positions;
    published_->positions_owed = static_cast<std::sig_atomic_t>(std::min(positions, most));
    published_->attributes_owed = static_cast<std::sig_atomic_t>(std::min(attributes, most));
    published_->paste_coming = paste_coming_ ? 1 : 0;
}

}  // namespace operazioni::tty
