// Drawing the line being edited: the rows that the layout wants against the rows last written.
//
// Every row is written at its place: the cursor goes to the row's start, the row's bytes follow,
// then an erase of the rest of the row, and rows are separated only by line breaks chosen here.
// A row that holds any character beyond ASCII is written with autowrap (DECAWM) off, so that a
// cluster the terminal draws wider than the layout counts is cut at the margin: a disagreement
// about a width stays inside its own row, and no cursor move relies on the terminal's own
// wrapping. ASCII is one column on every terminal: a full row of it leaves the cursor waiting at
// the margin, and when the next row is ASCII too, that pending wrap is the line break chosen, so
// typed or pasted text goes out as one run, as the terminal's own echo would send it. Only rows
// that differ from what is on the screen are written; a row that only grew at its end, as when
// typing or pasting at the end, gets only what it gained.
//
// A line that fits on the screen is drawn below its prompt, moving only relative to where the
// cursor is, so it edits correctly wherever it is on the screen; new rows come from line feeds,
// which scroll the screen at its bottom. A line taller than the screen is shown as the screen's
// height of rows around the cursor, over the whole screen. Its rows go to the scrollback only in
// order: as it grows, or as the window moves down from right after the rows already there, the
// screen scrolls. A window that jumps elsewhere is written over the screen and scrolls nothing.
// If a row already in the scrollback changes, or shows on the screen again, the scrollback is
// stale; then at Enter the screen since its last clear is written again and the whole line after
// it, so that what reaches the scrollback is the answer as it is handed over.
//
// A signal that ends or stops the program while it waits for keys is left to the editor, which
// shows the whole line first (leave), so that the shell writes below all of it. For a signal at
// any other moment, a sequence that takes the cursor to the end of the rows shown is prepared
// after each drawing (KeyMode::set_way_out), for the handler to write.
//
// A cluster whose width terminals disagree on (cluster_widths) is measured where it is drawn
// anyway: its row is written as usual, with a cursor position request right after the first such
// cluster of the row, so nothing but the line itself is ever written for a measurement, and the
// screen is always as shown_ has it. Nothing waits for the answer: until it comes, the Unicode
// data's width stands in and the cursor's column on that row is taken as unknown. When it comes,
// among the keys, the rows from the first such cluster are laid out again and drawn. The text's
// last cluster is not asked about while more input is waiting, nor when it ends in a joiner: a
// paste may still be adding to it. Within a paste that the terminal marks, nothing is asked at all
// (the answer would come amid the pasted bytes); the line is drawn again once the paste ends.
//
// Sequences (ECMA-48, and DEC's private mode 7):
//   CR          back to the first column
//   LF          down one row, scrolling at the bottom
//   ESC [n A    cursor up n rows
//   ESC [n B    cursor down n rows, never past the bottom
//   ESC [n C    cursor forward n columns
//   ESC [r;cH   cursor to row r, column c
//   ESC [K      erase from the cursor to the end of the row
//   ESC [J      erase from the cursor to the end of the screen
//   ESC [?7l    autowrap off; ESC [?7h: on again
//   ESC [6n     cursor position request: the terminal answers ESC [ row ; column R; the key
//               reader's request follows it with ESC [c (key_reader)
#include "editor/line_drawing.h"

#include "console/terminal_mode.h"
#include "editor/edited_line.h"
#include "editor/screen.h"
#include "editor/terminal_output.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace operazioni::console {

namespace {

constexpr std::size_t fallback_width = 80;
constexpr std::size_t fallback_height = 24;
// A long line is written in pieces of about this size, not built whole in memory first.
constexpr std::size_t write_piece = 65536;

constexpr std::string_view zero_width_joiner = "\u200d";

winsize terminal_size()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) {
        size = {};
    }
    if (size.ws_col == 0) {
        size.ws_col = fallback_width;
    }
    if (size.ws_row == 0) {
        size.ws_row = fallback_height;
    }
    return size;
}

std::string sequence(std::size_t count, char final_byte)
{
    return "\x1b[" + std::to_string(count) + final_byte;
}

}  // namespace

LineDrawing::LineDrawing(Screen& screen)
    : screen_(screen), layout_(screen.prompt(), 0, screen.widths())
{
    start_over();
}

void LineDrawing::start_over()
{
    const winsize size = terminal_size();
    window_ = LineWindow(size.ws_row);
    // The line's rows depend on the width alone: they stay laid out when it has not changed.
    if (size.ws_col != width_) {
        width_ = size.ws_col;
        layout_ = LineLayout(std::string(layout_.prompt()), width_, screen_.widths());
    }
    // The rows the prompt takes; after a prompt that fills its last row the terminal's cursor
    // waits at the margin, on that row.
    const std::vector<LayoutRow>& prompt_rows = layout_.prompt_rows();
    shown_.resize(prompt_rows.size());
    std::transform(
        prompt_rows.begin(), prompt_rows.end(), shown_.begin(), [&](const LayoutRow& row) {
            return ShownRow{std::string(layout_.prompt().substr(row.begin, row.end - row.begin)),
                            row.columns};
        });
    cursor_position_ = shown_.size() - 1;
    cursor_column_ =
        shown_.back().columns < width_ ? std::optional(shown_.back().columns) : std::nullopt;
    pending_wrap_ = false;
}

void LineDrawing::move_to(std::size_t position, std::size_t column, std::string& out)
{
    if (position == cursor_position_ && cursor_column_ == column) {
        return;
    }
    pending_wrap_ = false;
    if (position < cursor_position_) {
        out += sequence(cursor_position_ - position, 'A');
    } else {
        out.append(position - cursor_position_, '\n');
    }
    if (shown_.size() <= position) {
        shown_.resize(position + 1);
    }
    out += '\r';
    if (column > 0) {
        out += sequence(column, 'C');
    }
    cursor_position_ = position;
    cursor_column_ = column;
}

void LineDrawing::write_row(std::size_t position, std::size_t layout_row, std::string_view text,
                            std::string& out)
{
    std::string bytes = layout_.row_bytes(text, layout_row);
    const std::size_t columns = layout_.row(layout_row).columns;
    const bool on_screen = position < shown_.size();
    const bool known = on_screen && shown_[position].known;
    const bool same = known && shown_[position].bytes == bytes;
    if (same && !shown_[position].uncertain) {
        return;
    }
    const bool ascii = is_all_ascii(bytes);
    const Uncertain uncertain = ascii ? Uncertain{} : first_uncertain(layout_row, text, bytes);
    if (same && uncertain.request_after == std::string_view::npos) {
        // Nothing to ask now; a width measured since may have changed its columns.
        shown_[position].columns = columns;
        shown_[position].uncertain = uncertain.found;
        return;
    }
    const bool grows_at_cursor =
        known && !shown_[position].uncertain && cursor_position_ == position &&
        cursor_column_ == shown_[position].columns && bytes.starts_with(shown_[position].bytes);
    // The first byte of a new row after a full one wraps to it; an empty row needs a line feed.
    const bool wraps_into =
        !on_screen && pending_wrap_ && ascii && !bytes.empty() && cursor_position_ + 1 == position;
    std::size_t from = 0;
    if (grows_at_cursor) {
        from = shown_[position].bytes.size();
    } else if (wraps_into) {
        shown_.emplace_back();
        cursor_position_ = position;
    } else {
        move_to(position, 0, out);
    }
    if (uncertain.request_after != std::string_view::npos && uncertain.request_after > from) {
        // The request right after the cluster, in the row's own write: nothing but the line
        // itself is ever written to measure it.
        out.append(autowrap_off)
            .append(bytes.substr(from, uncertain.request_after - from))
            .append(screen_.keys().ask_position())
            .append(bytes.substr(uncertain.request_after))
            .append(autowrap_on);
        screen_.widths().asked(uncertain.cluster, uncertain.column, width_);
    } else {
        append_row(out, bytes, from, columns == width_);
    }
    if (columns < width_ && !grows_at_cursor) {
        out += erase_row_rest;
    }
    shown_[position] = {std::move(bytes), columns, true, uncertain.found};
    // A width not known yet may be wrong: the terminal's cursor may be elsewhere on the row.
    cursor_column_ = columns < width_ && !uncertain.found ? std::optional(columns) : std::nullopt;
    pending_wrap_ = ascii && columns == width_;
}

// Positions from 0 to `count`, from the layout's rows from the window's top; rows shown below
// them are erased.
void LineDrawing::write_rows(std::size_t count, std::string_view text, std::string& out)
{
    for (std::size_t position = 0; position < count; ++position) {
        write_row(position, window_.top() + position, text, out);
    }
    if (shown_.size() > count) {
        move_to(count, 0, out);
        out += "\x1b[J";
        shown_.resize(count);
    }
}

// The line no longer fits: its rows are written in order, new ones by line feeds, so that the
// screen scrolls and its top rows join the scrollback as they are now. The window then shows the
// last rows.
void LineDrawing::grow_past_the_screen(std::size_t rows, std::string_view text, std::string& out)
{
    write_rows(rows, text, out);
    window_.grew_to(rows);
    const std::size_t gone = window_.top();
    shown_.erase(shown_.begin(), shown_.begin() + static_cast<std::ptrdiff_t>(gone));
    cursor_position_ -= gone;
}

// Down to `top`, right after the rows that are in the scrollback: the rows shown are brought up
// to date, then each new one comes in at the bottom by a line feed, which sends the top row to
// the scrollback after the others.
void LineDrawing::scroll_window_down(std::size_t top, std::string_view text, std::string& out)
{
    const std::size_t height = window_.height();
    write_rows(height, text, out);
    for (std::size_t row = window_.top() + height; row < top + height; ++row) {
        // From the bottom row, the screen scrolls by a line feed, or by the pending wrap of a
        // full row of ASCII: the model moves up first, and the row comes in below.
        if (cursor_position_ != height - 1) {
            move_to(height - 1, 0, out);
        }
        shown_.erase(shown_.begin());
        --cursor_position_;
        write_row(height - 1, row, text, out);
    }
    window_.scrolled_down_to(top);
}

// In a row that is not all ASCII, the first cluster whose width is not known yet: where its
// bytes end in the row's `bytes`, and whether a request is to follow it there.
LineDrawing::Uncertain LineDrawing::first_uncertain(std::size_t layout_row, std::string_view text,
                                                    std::string_view bytes)
{
    ClusterWidths& widths = screen_.widths();
    const std::string_view prompt = layout_.prompt();
    const LayoutRow& cut = layout_.row(layout_row);
    std::size_t column = 0;
    for (std::size_t next = cut.begin; next < cut.end;) {
        const bool in_prompt = next < prompt.size();
        const std::string_view part = in_prompt ? prompt : text;
        const std::size_t part_start = in_prompt ? 0 : prompt.size();
        const std::size_t from = next - part_start;
        const std::size_t end = cluster_end(part, from);
        const std::string_view cluster = part.substr(from, end - from);
        const ClusterWidths::Width width = widths.width(cluster);
        next = part_start + end;
        if (!width.provisional) {
            column += width.columns;
            continue;
        }
        Uncertain found;
        found.found = true;
        const bool last = !in_prompt && end == text.size();
        const bool may_grow = last && (cluster.ends_with(zero_width_joiner) ||
                                       screen_.keys().key_waiting() || KeyReader::input_pending());
        // Within a marked paste nothing is asked: the answer would come amid the pasted bytes.
        if (!may_grow && !screen_.keys().in_paste() &&
            widths.worth_asking(cluster, column, width_)) {
            // Prompt bytes are written as they are, the text's as shown().
            std::size_t written =
                std::min(next, prompt.size()) - std::min(cut.begin, prompt.size());
            if (next > prompt.size()) {
                const std::size_t text_from = std::max(cut.begin, prompt.size()) - prompt.size();
                written += shown(text.substr(text_from, next - prompt.size() - text_from)).size();
            }
            found.cluster = cluster;
            found.column = column;
            found.request_after = std::min(written, bytes.size());
        }
        return found;
    }
    return {};
}

void LineDrawing::draw(const EditedLine& line, std::size_t changed_from)
{
    const std::string& text = line.text();
    const std::size_t height = window_.height();
    // Widths first: laying out again for the text's change forgets where the provisional ones
    // began.
    if (screen_.widths().take_learned() && layout_.has_provisional_widths()) {
        window_.rows_changed_from(layout_.widths_measured());
    }
    window_.rows_changed_from(layout_.text_changed_from(changed_from));
    const Cell cursor = layout_.cell_of(text, line.cursor());
    std::size_t rows = layout_.rows_at_least(text, std::max(cursor.row, height) + height);
    std::string out;
    if (!window_.tall() && rows > height) {
        rows = layout_.all_rows(text);
        grow_past_the_screen(rows, text, out);
    }
    window_.line_has(rows);
    if (window_.tall()) {
        // The window moves as little as it must to show the cursor's row.
        const std::size_t top =
            std::min(std::clamp(window_.top(), cursor.row + 1 - std::min(cursor.row + 1, height),
                                cursor.row),
                     rows - height);
        if (top > window_.top() && window_.follows_scrollback()) {
            scroll_window_down(top, text, out);
        } else {
            window_.jumped_to(top);  // the rows are written over the screen
        }
    }
    const std::size_t count = window_.tall() ? height : rows;
    write_rows(count, text, out);
    move_to(cursor.row - window_.top(), cursor.column, out);
    write_to_terminal(out);
    prepare_way_out(count - 1);
}

// Where the cursor goes if a signal ends or stops the program now: after the line's last shown
// row, so that the shell writes below the line.
void LineDrawing::prepare_way_out(std::size_t last_position)
{
    // A signal may come between two parts of a long drawing's write.
    std::string way_out(autowrap_on);
    const std::size_t columns = shown_[last_position].columns;
    if (window_.tall()) {
        way_out += "\x1b[" + std::to_string(last_position + 1) + ';' +
                   std::to_string(std::min(columns + 1, width_)) + 'H';
    } else {
        if (last_position > cursor_position_) {
            way_out += sequence(last_position - cursor_position_, 'B');
        }
        way_out += '\r';
        if (columns > 0) {
            way_out += sequence(columns, 'C');
        }
    }
    KeyMode::set_way_out(way_out);
}

// Everything after the prompt, in order, from the cursor right after the prompt: as if typed,
// the screen scrolls and each row goes to the scrollback in its turn. Written in pieces.
void LineDrawing::append_whole_line(std::size_t rows, std::string_view text)
{
    std::string out;
    RowsInOrder in_order(width_);
    const std::size_t prompt_rows = shown_.size();
    for (std::size_t row = prompt_rows - 1; row < rows; ++row) {
        const std::string bytes = layout_.row_bytes(text, row);
        const std::size_t columns = layout_.row(row).columns;
        if (row + 1 == prompt_rows) {
            in_order.rest_of_row(out, bytes, shown_.back().bytes.size(), columns);
        } else {
            in_order.new_row(out, bytes, columns);
        }
        if (out.size() >= write_piece) {
            write_to_terminal(out);
            out.clear();
        }
    }
    write_to_terminal(out);
}

// The whole line on the screen, its rows in the scrollback in order, and the cursor after its
// end, which is where the line's cursor must be. True if that is the start of a row of its own,
// after a text, or a prompt, that filled its row.
bool LineDrawing::show_whole(const EditedLine& line, std::size_t changed_from)
{
    const std::string& text = line.text();
    draw(line, changed_from);
    const std::size_t rows = layout_.all_rows(text);
    if (window_.stale()) {
        // What reaches the scrollback is the answer as it is handed over: the screen since the
        // last clear is written again, then the whole line in order. Where the screen is not
        // all the program's own, that is written from the line's first row shown, over it.
        std::string to_the_top;
        move_to(0, 0, to_the_top);
        write_to_terminal(to_the_top);
        // The screen starts this drawing over, which lays the line out again if the width has
        // changed since the last drawing: its rows are counted anew.
        screen_.repaint();
        append_whole_line(layout_.all_rows(text), text);
    } else if (window_.tall() && !window_.follows_scrollback()) {
        // The rows between those in the scrollback and the window were never written in order.
        std::string out;
        window_.jumped_to(window_.scrolled());
        write_rows(window_.height(), text, out);
        scroll_window_down(rows - window_.height(), text, out);
        write_to_terminal(out);
    }
    const std::size_t last = layout_.all_rows(text) - 1;
    return last > 0 && layout_.row(last).begin == layout_.row(last).end;
}

void LineDrawing::finish(const EditedLine& line, std::size_t changed_from)
{
    if (!show_whole(line, changed_from)) {
        write_to_terminal("\r\n");
    }
    KeyMode::set_way_out({});
}

void LineDrawing::leave(const EditedLine& line, std::size_t changed_from)
{
    EditedLine at_the_end = line;
    at_the_end.move_end();
    (void)show_whole(at_the_end, changed_from);
}

}  // namespace operazioni::console
