// The screen as the program last left it, and the writing of rows on it.
//
// A row that holds any character beyond ASCII is written with autowrap (DECAWM) off, so that a
// cluster the terminal draws wider than the layout counts is cut at the margin: a disagreement
// about a width stays inside its own row (append_row). ASCII is one column on every terminal,
// and so is written as it is.
//
// The rows of the open line are one logical line to the terminal, as its own wrapping would
// make them: each row after the first is reached by the terminal's wrap from the end of the row
// above (after a full row, the cursor waiting at the margin; or a wide character written in the
// last column, which does not fit there), never by a line feed. A terminal then copies the line
// whole, and one that reflows at a new size moves it as one. The terminal keeps a row's wrap
// while the row is written over, and drops it when the row is erased from its start: a row that
// ends the line is erased so before it is written again, and a row below it is the next line's.
// Where a width at either side of the break is one terminals dispute, the row comes by a line
// feed, as before. An empty row after a full one comes after a line break: an erase at the
// margin would take the last letter with it, as xterm does.
//
// Moves are relative to where the cursor is, so that a line edits correctly wherever it is on
// the screen; new rows come from line feeds, which scroll the screen at its bottom.
//
// The sequences it writes are tty/sequences.h's.
#include "screen/actual_screen.h"

#include "screen/cluster_widths.h"
#include "screen/view_invariant.h"
#include "text/unicode.h"
#include "tty/sequences.h"

#include <algorithm>
#include <utility>

namespace operazioni::screen {

using text::cluster_end;
using text::cluster_start;
using tty::sequences::autowrap_off;
using tty::sequences::autowrap_on;
using tty::sequences::cursor_down;
using tty::sequences::cursor_forward;
using tty::sequences::cursor_move;
using tty::sequences::cursor_up;
using tty::sequences::erase_row_rest;

bool is_all_ascii(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
}

// The last cluster of a row that reaches the margin goes with autowrap on, so that the cursor
// waits there and the next row follows by the terminal's own wrap (with it off, tmux would also
// leave the cursor on the last cell and put a combining mark on the letter before). Only where
// every width in the row is known: one drawn wider would push the last cluster over the margin,
// onto the next row.
bool append_row(std::string& out, std::string_view bytes, std::size_t from, bool reaches_margin,
                bool widths_known)
{
    if (is_all_ascii(bytes)) {
        out += bytes.substr(from);
        return reaches_margin;
    }
    std::size_t cut = bytes.size();
    bool waits = false;
    if (reaches_margin && widths_known) {
        cut = cluster_start(bytes, bytes.size());
        waits = cut >= from;
    }
    cut = std::max(cut, from);
    out.append(autowrap_off).append(bytes.substr(from, cut - from)).append(autowrap_on);
    out += bytes.substr(cut);
    return waits;
}

namespace {

// The row's bytes from `from` on, with autowrap off, and in them the cursor position requests:
// first those `alone`, each by itself from the row's first column, which the row's own write
// then covers; then the others, each right after its cluster, in the row's own write, so that
// nothing but the line itself is ever written to measure it. After each of those the cursor goes
// where the layout has the rest of the row: a cluster drawn wider than counted spoils only its
// own row, which is written again once its width is known, and never moves what the next
// request finds.
struct Asking {
    std::size_t asked = 0;  // requests written
    bool moved_back = false;
};

Asking append_row_asking(std::string& out, std::string_view bytes, std::size_t from,
                         std::span<const RowRequest> requests, std::size_t width,
                         const std::function<std::string_view(std::size_t)>& ask)
{
    Asking asking;
    out.append(autowrap_off);
    for (std::size_t index = 0; index < requests.size(); ++index) {
        const RowRequest& request = requests[index];
        if (request.alone && request.begin < request.after && request.after <= bytes.size()) {
            out.append(bytes.substr(request.begin, request.after - request.begin))
                .append(ask(index))
                .append("\r");
            ++asking.asked;
        }
    }
    std::size_t written = from;
    for (std::size_t index = 0; index < requests.size(); ++index) {
        const RowRequest& request = requests[index];
        if (request.alone || request.after <= written || request.after > bytes.size()) {
            continue;
        }
        out.append(bytes.substr(written, request.after - written)).append(ask(index));
        ++asking.asked;
        written = request.after;
        if (written < bytes.size()) {
            asking.moved_back = true;
            out += '\r';
            const std::size_t resume = std::min(request.resume_column, width - 1);
            if (resume > 0) {
                out += cursor_move(resume, cursor_forward);
            }
        }
    }
    out.append(bytes.substr(written)).append(autowrap_on);
    return asking;
}

}  // namespace

void ActualScreen::cleared(std::size_t width, std::size_t height)
{
    forget(width, height);
    own_ = true;
}

void ActualScreen::screen_cleared(std::size_t width, std::size_t height)
{
    const bool was_own = own_;
    forget(width, height);
    own_ = was_own;
}

void ActualScreen::forget(std::size_t width, std::size_t height)
{
    width_ = std::max<std::size_t>(width, 1);
    height_ = std::max<std::size_t>(height, 1);
    rows_.assign(1, ShownRow{});
    cursor_row_ = 0;
    cursor_column_ = 0;
    pending_wrap_ = false;
    own_ = false;
    window_ = LineWindow(height_);
    check();
}

void ActualScreen::open_line_is(std::vector<ShownRow> rows, bool wrap_pending)
{
    expect(!rows.empty(), "the open line has a row");
    rows_ = std::move(rows);
    cursor_row_ = rows_.size() - 1;
    const std::size_t columns = rows_.back().columns;
    cursor_column_ = columns < width_ ? std::optional(columns) : std::nullopt;
    pending_wrap_ = wrap_pending && columns == width_;
    window_ = LineWindow(height_);
    check();
}

void ActualScreen::new_line_below()
{
    rows_.assign(1, ShownRow{});
    cursor_row_ = 0;
    cursor_column_ = 0;
    pending_wrap_ = false;
    window_ = LineWindow(height_);
    check();
}

void ActualScreen::move_to(std::size_t position, std::size_t column, std::string& out)
{
    if (position == cursor_row_ && cursor_column_ == column) {
        return;
    }
    pending_wrap_ = false;
    if (position < cursor_row_) {
        out += cursor_move(cursor_row_ - position, cursor_up);
    } else {
        out.append(position - cursor_row_, '\n');
    }
    if (rows_.size() <= position) {
        rows_.resize(position + 1);
    }
    out += '\r';
    if (column > 0) {
        out += cursor_move(column, cursor_forward);
    }
    cursor_row_ = position;
    cursor_column_ = std::min(column, width_ - 1);
    check();
}

std::size_t ActualScreen::write_row(std::size_t position, std::string bytes, std::size_t columns,
                                    std::span<const RowRequest> requests, bool uncertain,
                                    std::string& out,
                                    const std::function<std::string_view(std::size_t)>& ask)
{
    // A cluster wider than the whole row (a wide character on a terminal one column wide, or one
    // laid out wider than the room it was cut in) is cut at the margin: the row shows no more.
    columns = std::min(columns, width_);
    const bool on_screen = position < rows_.size();
    const bool known = on_screen && rows_[position].known;
    // A cluster measured alone is written at the row's first column first, so the row is written
    // from there: it does not go on from the row above by the wrap.
    const bool any_alone =
        ask && std::any_of(requests.begin(), requests.end(),
                           [](const RowRequest& request) { return request.alone; });
    const bool below_a_row = position > 0 && position - 1 < rows_.size();
    if (bytes.empty() && below_a_row && rows_[position - 1].wraps) {
        unwrap(position - 1, out);
    }
    std::size_t from = 0;
    bool grows_at_cursor = false;
    if (!any_alone && wrap_into(position, bytes, uncertain, out)) {
        from = cluster_end(bytes, 0);
    } else {
        grows_at_cursor = !any_alone && known && !rows_[position].uncertain &&
                          cursor_row_ == position && cursor_column_ == rows_[position].columns &&
                          bytes.starts_with(rows_[position].bytes);
        if (grows_at_cursor) {
            from = rows_[position].bytes.size();
        } else {
            move_to(position, 0, out);
        }
    }
    Asking asking;
    bool waits = false;
    if (ask && !requests.empty()) {
        asking = append_row_asking(out, bytes, from, requests, width_, ask);
    } else if (from < bytes.size()) {
        waits = append_row(out, bytes, from, columns == width_, !uncertain);
    } else {
        waits = from > 0;  // the row's one cluster went in by the wrap, with autowrap on
    }
    if (columns < width_ && !grows_at_cursor) {
        out += erase_row_rest;
    }
    // The row keeps its own wrap into the next, unless it was erased from its start.
    const bool wraps = on_screen && rows_[position].wraps && columns > 0;
    rows_[position] = {std::move(bytes), columns, true, uncertain, asking.moved_back, wraps};
    // A width not known yet may be wrong: the terminal's cursor may be elsewhere on the row.
    cursor_column_ = columns < width_ && !uncertain ? std::optional(columns) : std::nullopt;
    pending_wrap_ = waits && columns == width_;
    check();
    return asking.asked;
}

bool ActualScreen::can_wrap_into(std::size_t position, std::string_view bytes, bool uncertain) const
{
    if (position == 0 || position > rows_.size() || bytes.empty()) {
        return false;
    }
    const ShownRow& above = rows_[position - 1];
    if (above.wraps || !above.known || above.uncertain || above.bytes.empty()) {
        return false;
    }
    if (uncertain && width_is_uncertain(bytes.substr(0, cluster_end(bytes, 0)))) {
        return false;
    }
    // A row below another ends it at the margin, or one column short of it where its first
    // cluster, two columns wide, did not fit (a row that merely ends there, as a list's item
    // cut short, is a line of its own).
    return above.columns == width_ ||
           (above.columns + 1 == width_ &&
            text::cluster_width(bytes.substr(0, cluster_end(bytes, 0))) == 2);
}

// The row at `position` is to follow the one above by the terminal's wrap: the cursor is taken
// to where the first cluster of `bytes` wraps (waiting at the margin after a full row, written
// again for it if the cursor is elsewhere; or in the last column before a wide character that
// does not fit there), and the cluster is written.
bool ActualScreen::wrap_into(std::size_t position, std::string_view bytes, bool uncertain,
                             std::string& out)
{
    if (!can_wrap_into(position, bytes, uncertain)) {
        return false;
    }
    const ShownRow& above = rows_[position - 1];
    if (above.columns == width_) {
        if (!pending_wrap_ || cursor_row_ != position - 1) {
            move_to(position - 1, 0, out);
            (void)append_row(out, above.bytes, 0, true, true);
        }
    } else {
        move_to(position - 1, width_ - 1, out);
    }
    out += bytes.substr(0, cluster_end(bytes, 0));
    rows_[position - 1].wraps = true;
    if (rows_.size() <= position) {
        rows_.resize(position + 1);
    }
    cursor_row_ = position;
    pending_wrap_ = false;
    return true;
}

// The row at `position` no longer wraps into the one below: erased from its start, which ends
// its wrap, and written again.
void ActualScreen::unwrap(std::size_t position, std::string& out)
{
    ShownRow& row = rows_[position];
    move_to(position, 0, out);
    out += erase_row_rest;
    const bool waits = append_row(out, row.bytes, 0, row.columns == width_, !row.uncertain);
    row.wraps = false;
    cursor_column_ =
        row.columns < width_ && !row.uncertain ? std::optional(row.columns) : std::nullopt;
    pending_wrap_ = waits && row.columns == width_;
    check();
}

void ActualScreen::row_settled(std::size_t position, std::size_t columns, bool uncertain)
{
    expect(position < rows_.size(), "a settled row is shown");
    rows_[position].columns = std::min(columns, width_);
    rows_[position].uncertain = uncertain;
    check();
}

void ActualScreen::erase_from(std::size_t count, std::string& out)
{
    if (rows_.size() <= count) {
        return;
    }
    if (count > 0 && rows_[count - 1].wraps) {
        unwrap(count - 1, out);
    }
    move_to(count, 0, out);
    out += tty::sequences::erase_below;
    rows_.resize(count);  // the cursor waits on the row below them, erased
    check();
}

void ActualScreen::rows_scrolled_away(std::size_t count)
{
    expect(count <= cursor_row_, "only rows above the cursor scroll away");
    rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(count));
    cursor_row_ -= count;
    check();
}

void ActualScreen::distrust_rows()
{
    for (ShownRow& row : rows_) {
        row.known = false;
    }
    cursor_column_.reset();
    pending_wrap_ = false;
    check();
}

void ActualScreen::distrust_moved_back_rows()
{
    for (ShownRow& row : rows_) {
        row.known = row.known && !(row.uncertain && row.moved_back);
    }
    check();
}

std::string ActualScreen::way_out() const
{
    // Autowrap on: a signal may come between two parts of a long drawing's write.
    std::string way_out(autowrap_on);
    const std::size_t last = rows_.size() - 1;
    const std::size_t columns = rows_[last].columns;
    if (window_.tall()) {
        // The screen's rows from its top: the last one shown, after its text.
        way_out += tty::sequences::cursor_to(last + 1, std::min(columns + 1, width_));
    } else {
        if (last > cursor_row_) {
            way_out += cursor_move(last - cursor_row_, cursor_down);
        } else if (last < cursor_row_) {
            way_out += cursor_move(cursor_row_ - last, cursor_up);
        }
        way_out += '\r';
        if (columns > 0) {
            way_out += cursor_move(columns, cursor_forward);
        }
    }
    return way_out;
}

void ActualScreen::check() const
{
    const bool sized = width_ > 0 && height_ > 0;
    const bool cursor_on_a_row = !rows_.empty() && cursor_row_ <= rows_.size();
    const bool rows_fit = std::all_of(rows_.begin(), rows_.end(),
                                      [&](const ShownRow& row) { return row.columns <= width_; });
    const bool wrap_sound =
        !pending_wrap_ || (!cursor_column_ && cursor_row_ < rows_.size() &&
                           rows_[cursor_row_].columns == width_ && !rows_[cursor_row_].uncertain);
    const bool last_ends_its_line = rows_.empty() || !rows_.back().wraps;
    const bool column_inside = !cursor_column_ || *cursor_column_ < width_;
    const bool window_fits = !window_.tall() || rows_.size() <= height_;
    expect(sized && cursor_on_a_row && rows_fit && wrap_sound && last_ends_its_line &&
               column_inside && window_fits,
           "the actual screen keeps its invariants");
}

}  // namespace operazioni::screen
