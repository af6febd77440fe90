// The screen as the program last left it, and the writing of rows on it.
//
// A row that holds any character beyond ASCII is written with autowrap (DECAWM) off, so that a
// cluster the terminal draws wider than the layout counts is cut at the margin: a disagreement
// about a width stays inside its own row, and no cursor move relies on the terminal's own
// wrapping (append_row). ASCII is one column on every terminal: a full row of
// it leaves the cursor waiting at the margin, and when the next row is ASCII too, that pending
// wrap is the line break, so that text goes out as one run, as the terminal's own echo would
// send it. An empty row after a full one comes after a line break: an erase at the margin would
// take the last letter with it, as xterm does.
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
using text::decode;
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

// A last cluster that reaches the margin and carries a combining mark goes with autowrap on: with
// it off, tmux leaves the cursor on the last cell and puts the mark on the letter before. Only
// where no cluster of the row has a width that terminals dispute: one drawn wider would push
// the last one over the margin, onto the next row.
void append_row(std::string& out, std::string_view bytes, std::size_t from, bool reaches_margin)
{
    if (is_all_ascii(bytes)) {
        out += bytes.substr(from);
        return;
    }
    std::size_t cut = bytes.size();
    if (reaches_margin) {
        const std::size_t last = cluster_start(bytes, bytes.size());
        bool certain = decode(bytes, last).length < bytes.size() - last;  // a mark follows
        for (std::size_t at = 0; certain && at < bytes.size();) {
            const std::size_t end = cluster_end(bytes, at);
            certain = !width_is_uncertain(bytes.substr(at, end - at));
            at = end;
        }
        if (certain) {
            cut = last;
        }
    }
    cut = std::max(cut, from);
    out.append(autowrap_off).append(bytes.substr(from, cut - from)).append(autowrap_on);
    out += bytes.substr(cut);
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
    const bool own = own_;
    forget(width, height);
    own_ = own;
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
    const bool ascii = is_all_ascii(bytes);
    const bool any_alone =
        ask && std::any_of(requests.begin(), requests.end(),
                           [](const RowRequest& request) { return request.alone; });
    const bool grows_at_cursor =
        !any_alone && known && !rows_[position].uncertain && cursor_row_ == position &&
        cursor_column_ == rows_[position].columns && bytes.starts_with(rows_[position].bytes);
    // The first byte of a new row after a full one wraps to it; an empty row needs a line feed.
    const bool wraps_into = !any_alone && !on_screen && pending_wrap_ && ascii && !bytes.empty() &&
                            cursor_row_ + 1 == position;
    std::size_t from = 0;
    if (grows_at_cursor) {
        from = rows_[position].bytes.size();
    } else if (wraps_into) {
        rows_.emplace_back();
        cursor_row_ = position;
    } else {
        move_to(position, 0, out);
    }
    Asking asking;
    if (ask && !requests.empty()) {
        asking = append_row_asking(out, bytes, from, requests, width_, ask);
    } else {
        append_row(out, bytes, from, columns == width_);
    }
    if (columns < width_ && !grows_at_cursor) {
        out += erase_row_rest;
    }
    rows_[position] = {std::move(bytes), columns, true, uncertain, asking.moved_back};
    // A width not known yet may be wrong: the terminal's cursor may be elsewhere on the row.
    cursor_column_ = columns < width_ && !uncertain ? std::optional(columns) : std::nullopt;
    pending_wrap_ = ascii && columns == width_;
    check();
    return asking.asked;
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
    const bool wrap_sound = !pending_wrap_ || (!cursor_column_ && cursor_row_ < rows_.size() &&
                                               rows_[cursor_row_].columns == width_ &&
                                               is_all_ascii(rows_[cursor_row_].bytes));
    const bool column_inside = !cursor_column_ || *cursor_column_ < width_;
    const bool window_fits = !window_.tall() || rows_.size() <= height_;
    expect(sized && cursor_on_a_row && rows_fit && wrap_sound && column_inside && window_fits,
           "the actual screen keeps its invariants");
}

}  // namespace operazioni::screen
