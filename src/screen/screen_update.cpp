// The one update between the screen the program wants and the screen it last left.
//
// Every row goes out through actual_screen's write_row, which writes only what differs and moves
// the model with the bytes; the program's own text, the clear, the showing again at a new size or
// after others wrote, the line being edited and the whole line at Enter all come through here.
//
// The line being edited is drawn below its prompt, moving only relative to where the cursor is,
// so it edits correctly wherever it is on the screen. A line taller than the screen is shown as
// the screen's height of rows around the cursor, over the whole screen. Its rows go to the
// scrollback only in order: as it grows, or as the window moves down from right after the rows
// already there, the screen scrolls. A window that jumps elsewhere is written over the screen and
// scrolls nothing. If a row already in the scrollback changes, or the window jumps past the rows
// after it, the scrollback is stale; then at Enter the screen since its last clear is written
// again and the whole line after it, so that what reaches the scrollback is the answer as it is
// handed over. A window that only showed rows of the scrollback again (Home) and comes back
// after them at Enter leaves it as it is: Enter, as every drawing, writes only the rows that
// differ from what the screen shows.
//
// After each drawing, the way out that a signal's handler writes (the cursor below all the rows
// shown) is computed from the actual screen and handed to the terminal beforehand.
//
// A cluster whose width terminals disagree on (cluster_widths) is measured where it is drawn
// anyway: its row is written as usual, with a cursor position request right after the first such
// cluster of the row, so nothing but the line itself is ever written for a measurement, and the
// screen is always as the actual screen has it. Nothing waits for the answer: until it comes,
// the Unicode data's width stands in and the cursor's column on that row is taken as unknown.
// When it comes, among the keys, the rows from the first such cluster are laid out again and
// drawn. The text's last cluster is not asked about while more input is waiting, nor when it
// ends in a joiner: a paste may still be adding to it. Within a paste that the terminal marks,
// nothing is asked at all (the answer would come amid the pasted bytes); the line is drawn again
// once the paste ends.
//
// The sequences it writes are tty/sequences.h's.
#include "screen/screen_update.h"

#include "screen/cluster_widths.h"
#include "screen/view_faults.h"
#include "text/unicode.h"
#include "tty/sequences.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace operazioni::screen {

using text::cluster_end;
using text::shown;
using tty::sequences::autowrap_on;
using tty::sequences::clear_all;
using tty::sequences::erase_below;

namespace {

// A long line is written in pieces of about this size, not built whole in memory first.
constexpr std::size_t write_piece = 65536;

constexpr std::string_view zero_width_joiner = "\u200d";

}  // namespace

ScreenUpdate::ScreenUpdate(Terminal& terminal, DesiredScreen& desired, ClusterWidths& widths,
                           tty::TerminalRequests& requests, const tty::KeysAhead& keys)
    : terminal_(terminal), desired_(desired), widths_(widths), requests_(requests), keys_(keys)
{
    const TerminalSize now = size();
    actual_.forget(now.columns, now.rows);
}

TerminalSize ScreenUpdate::size() const
{
    TerminalSize now = terminal_.size();
    now.columns = std::max<std::size_t>(now.columns, 1);
    now.rows = std::max<std::size_t>(now.rows, 1);
    return now;
}

void ScreenUpdate::flush(std::string& out)
{
    terminal_.write(out);
    out.clear();
}

void ScreenUpdate::clear()
{
    terminal_.write(clear_all);
    desired_.clear();
    const TerminalSize now = size();
    actual_.cleared(now.columns, now.rows);
}

void ScreenUpdate::program_writes(std::string_view text)
{
    desired_.add_text(text);
    terminal_.write(text);
    if (text.find('\n') != std::string_view::npos) {
        actual_.new_line_below();
    }
    open_line_from_its_text();
}

// The open line's rows as its text alone puts them, the cursor after it: where the program's own
// output leaves the terminal.
void ScreenUpdate::open_line_from_its_text()
{
    const LineLayout text_alone(desired_.open_text(), actual_.width(), widths_);
    const std::string_view text = desired_.open_text();
    const std::vector<LayoutRow>& cuts = text_alone.prompt_rows();
    std::vector<ShownRow> rows(cuts.size());
    std::transform(cuts.begin(), cuts.end(), rows.begin(), [&](const LayoutRow& row) {
        return ShownRow{std::string(text.substr(row.begin, row.end - row.begin)), row.columns};
    });
    actual_.open_line_is(std::move(rows), false);
}

void ScreenUpdate::start_line()
{
    layout_.emplace(desired_.open_text(), actual_.width(), widths_);
    status_from_ = std::string_view::npos;
}

void ScreenUpdate::lay_out_line()
{
    if (layout_ && layout_->width() != actual_.width()) {
        layout_.emplace(desired_.open_text(), actual_.width(), widths_);
    }
}

void ScreenUpdate::write_row(std::size_t position, std::size_t layout_row,
                             const text::SplitText& text, std::string& out)
{
    std::string bytes = layout_->row_bytes(text, layout_row);
    const std::size_t columns = layout_->row(layout_row).columns;
    const std::vector<ShownRow>& on_screen = actual_.rows();
    const bool known = position < on_screen.size() && on_screen[position].known;
    const bool same = known && on_screen[position].bytes == bytes;
    if (same && !on_screen[position].uncertain) {
        return;
    }
    const Uncertain uncertain =
        is_all_ascii(bytes) ? Uncertain{} : first_uncertain(layout_row, text, bytes);
    if (same && uncertain.request_after == std::string_view::npos) {
        // Nothing to ask now; a width measured since may have changed its columns.
        actual_.row_settled(position, columns, uncertain.found);
        return;
    }
    tty::Ticket ticket;
    const auto ask = [&] {
        const tty::TerminalRequests::Asked asked = requests_.ask_position();
        ticket = asked.ticket;
        return asked.bytes;
    };
    if (actual_.write_row(position, std::move(bytes), columns, uncertain.request_after,
                          uncertain.found, out, ask)) {
        widths_.asked(ticket, uncertain.cluster, uncertain.column, actual_.width());
    }
}

// Positions from 0 to `count`, from the layout's rows from the window's top; rows shown below
// them are erased.
void ScreenUpdate::write_rows(std::size_t count, const text::SplitText& text, std::string& out)
{
    for (std::size_t position = 0; position < count; ++position) {
        write_row(position, actual_.window().top() + position, text, out);
    }
    actual_.erase_from(count, out);
}

// A line's rows in order, from `from_row`, which is on the cursor's row, down: each new row comes
// below the last as the terminal's own echo would put it, and rows that scroll off the top are
// forgotten. A closed line ends with its newline; the open one with the cursor after its text.
// Written in pieces.
void ScreenUpdate::write_line_in_order(LineLayout& layout, const text::SplitText& answer,
                                       std::size_t from_row, bool open, std::string& out)
{
    std::size_t rows = layout.all_rows(answer);
    // After a full last row comes an empty one, for the cursor; a newline takes its place.
    if (!open && rows > 1 && layout.row(rows - 1).begin == layout.row(rows - 1).end) {
        --rows;
    }
    std::size_t position = actual_.cursor_row();
    for (std::size_t row = from_row; row < rows; ++row) {
        actual_.write_row(position, layout.row_bytes(answer, row), layout.row(row).columns,
                          std::string_view::npos, false, out);
        if (actual_.rows().size() > actual_.height()) {
            actual_.rows_scrolled_away(1);
        }
        position = actual_.cursor_row() + 1;
        if (out.size() >= write_piece) {
            flush(out);
        }
    }
    if (!open) {
        out += "\r\n";
        actual_.new_line_below();
    }
}

// The line no longer fits: its rows are written in order, new ones by line feeds, so that the
// screen scrolls and its top rows join the scrollback as they are now. The window then shows the
// last rows.
void ScreenUpdate::grow_past_the_screen(std::size_t rows, const text::SplitText& text,
                                        std::string& out)
{
    write_rows(rows, text, out);
    actual_.window().grew_to(rows);
    actual_.rows_scrolled_away(actual_.window().top());
}

// Down to `top`, right after the rows that are in the scrollback: the rows shown are brought up
// to date, then each new one comes in at the bottom by a line feed, which sends the top row to
// the scrollback after the others.
void ScreenUpdate::scroll_window_down(std::size_t top, const text::SplitText& text,
                                      std::string& out)
{
    LineWindow& window = actual_.window();
    const std::size_t height = window.height();
    write_rows(height, text, out);
    for (std::size_t row = window.top() + height; row < top + height; ++row) {
        // From the bottom row, the screen scrolls by a line feed, or by the pending wrap of a
        // full row of ASCII: the model moves up first, and the row comes in below.
        if (actual_.cursor_row() != height - 1) {
            actual_.move_to(height - 1, 0, out);
        }
        actual_.rows_scrolled_away(1);
        write_row(height - 1, row, text, out);
    }
    window.scrolled_down_to(top);
}

// In a row that is not all ASCII, the first cluster whose width is not known yet: where its
// bytes end in the row's `bytes`, and whether a request is to follow it there.
ScreenUpdate::Uncertain ScreenUpdate::first_uncertain(std::size_t layout_row,
                                                      const text::SplitText& text,
                                                      std::string_view bytes)
{
    const std::string_view prompt = layout_->prompt();
    const LayoutRow& cut = layout_->row(layout_row);
    std::size_t column = 0;
    for (std::size_t next = cut.begin; next < cut.end;) {
        const bool in_prompt = next < prompt.size();
        const text::SplitText::Piece piece =
            in_prompt ? text::SplitText::Piece{prompt, 0} : text.piece_at(next - prompt.size());
        const std::string_view part = piece.text;
        const std::size_t part_start = in_prompt ? 0 : prompt.size() + piece.start;
        const std::size_t from = next - part_start;
        const std::size_t end = cluster_end(part, from);
        const std::string_view cluster = part.substr(from, end - from);
        const ClusterWidths::Width width = widths_.width(cluster);
        next = part_start + end;
        if (!width.provisional) {
            column += width.columns;
            continue;
        }
        Uncertain found;
        found.found = true;
        const bool last = !in_prompt && part_start + end == prompt.size() + text.size();
        const bool may_grow = last && (cluster.ends_with(zero_width_joiner) ||
                                       keys_.key_waiting() || terminal_.input_pending());
        // Within a marked paste nothing is asked: the answer would come amid the pasted bytes.
        if (!may_grow && !keys_.in_paste() &&
            widths_.worth_asking(cluster, column, actual_.width())) {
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

// A status is drawn as text in place of the line's rest, so that its rows are written, and
// written again once it is gone, as any edit's are: from where it began.
void ScreenUpdate::draw(const LineText& line, std::size_t changed_from)
{
    const std::size_t from = std::min(changed_from, status_from_);
    status_from_ = std::string_view::npos;
    if (line.status.empty()) {
        draw_text(line.text, line.cursor, from);
        return;
    }
    std::string shown = line.text.substr(0, line.cursor);
    shown += line.status;
    draw_text(shown, line.cursor, std::min(from, line.cursor));
    status_from_ = line.cursor;
}

void ScreenUpdate::draw_text(const text::SplitText& text, std::size_t cursor_offset,
                             std::size_t changed_from)
{
    lay_out_line();
    LineWindow& window = actual_.window();
    const std::size_t height = window.height();
    // Widths first: laying out again for the text's change forgets where the provisional ones
    // began.
    if (widths_.take_learned() && layout_->has_provisional_widths()) {
        window.rows_changed_from(layout_->widths_measured());
    }
    window.rows_changed_from(layout_->text_changed_from(changed_from));
    const Cell cursor = layout_->cell_of(text, cursor_offset);
    std::size_t rows = layout_->rows_at_least(text, std::max(cursor.row, height) + height);
    std::string out;
    if (!window.tall() && rows > height) {
        rows = layout_->all_rows(text);
        grow_past_the_screen(rows, text, out);
    }
    window.line_has(rows);
    if (window.tall()) {
        // The window moves as little as it must to show the cursor's row.
        const std::size_t top = std::min(
            std::clamp(window.top(), cursor.row + 1 - std::min(cursor.row + 1, height), cursor.row),
            rows - height);
        if (top > window.top() && window.follows_scrollback() && height > 1) {
            scroll_window_down(top, text, out);
        } else {
            window.jumped_to(top);  // the rows are written over the screen
        }
    }
    write_rows(window.tall() ? height : rows, text, out);
    actual_.move_to(cursor.row - window.top(), cursor.column, out);
    flush(out);
    terminal_.set_way_out(actual_.way_out());
}

// The whole line on the screen, its rows in the scrollback in order, and the cursor after its
// end, which is where the line's cursor must be. True if that is the start of a row of its own,
// after a text, or a prompt, that filled its row.
bool ScreenUpdate::show_whole(const LineText& line, std::size_t changed_from)
{
    const text::SplitText& text = line.text;
    draw(line, changed_from);
    if (actual_.window().stale()) {
        // What reaches the scrollback is the answer as it is handed over: the screen since the
        // last clear is written again, then the whole line in order. Where the screen is not
        // all the program's own, that is written from the line's first row shown, over it.
        std::string to_the_top;
        actual_.move_to(0, 0, to_the_top);
        flush(to_the_top);
        show_again(ShowAgain::resized);
        std::string out;
        write_line_in_order(*layout_, text, layout_->prompt_rows().size() - 1, true, out);
        flush(out);
    }
    const std::size_t last = layout_->all_rows(text) - 1;
    return last > 0 && layout_->row(last).begin == layout_->row(last).end;
}

void ScreenUpdate::finish(const LineText& line, std::size_t changed_from)
{
    if (!show_whole(line, changed_from)) {
        terminal_.write("\r\n");
    }
    actual_.new_line_below();
    terminal_.set_way_out({});
}

void ScreenUpdate::leave(const LineText& line, std::size_t changed_from)
{
    (void)show_whole({line.text, line.text.size()}, changed_from);
}

void ScreenUpdate::show_again(ShowAgain why)
{
    const TerminalSize now = size();
    // Autowrap on: rows in order may run on by it, and another program may have turned it off
    // while this one was stopped.
    std::string out(autowrap_on);
    const bool all = why == ShowAgain::asked || (why == ShowAgain::resized && actual_.own());
    if (all) {
        out += clear_all;
        actual_.cleared(now.columns, now.rows);
    } else {
        if (why == ShowAgain::resized) {
            // Up to the open line's first row, but never further than the terminal can have
            // put it: one that rewraps its rows at the new width may have joined some.
            const std::vector<ShownRow>& on_screen = actual_.rows();
            std::size_t columns_before = actual_.cursor_column().value_or(0);
            for (std::size_t row = 0; row < actual_.cursor_row(); ++row) {
                columns_before += on_screen[row].columns;
            }
            const std::size_t up = std::min(actual_.cursor_row(), columns_before / now.columns);
            if (up > 0) {
                out += tty::sequences::cursor_move(up, tty::sequences::cursor_up);
            }
        }
        // From the start of the row the open line starts on: what is below is the program's.
        out += '\r';
        out += erase_below;
        actual_.forget(now.columns, now.rows);
    }
    const std::deque<DesiredScreen::Line>& lines = desired_.lines();
    for (std::size_t index = all ? 0 : lines.size() - 1; index < lines.size(); ++index) {
        const DesiredScreen::Line& line = lines[index];
        const bool open = index + 1 == lines.size();
        before_writing_again(line.answer());
        LineLayout layout(line.text, now.columns, widths_);
        // Of an answer longer than the screen can keep, its last rows, as they fall in the
        // whole answer's layout.
        std::size_t first = 0;
        const std::size_t rows = layout.all_rows(line.answer());
        const std::size_t length = line.text.size() + line.answer().size();
        while (first + 1 < rows && layout.row(first).end + DesiredScreen::memory_limit < length) {
            ++first;
        }
        write_line_in_order(layout, line.answer(), first, open, out);
    }
    flush(out);
    // The line being edited, if any, is laid out afresh at the new width, to be drawn in full.
    if (layout_) {
        start_line();
        terminal_.set_way_out(actual_.way_out());
    }
}

void ScreenUpdate::write_open_line_again(std::string_view answer)
{
    const TerminalSize now = size();
    actual_.forget(now.columns, now.rows);
    // Autowrap on again: the fault may have come while it was off.
    std::string out = std::string(autowrap_on) + "\r\n";
    try {
        before_writing_again(answer);
        LineLayout layout(desired_.open_text(), now.columns, widths_);
        write_line_in_order(layout, answer, 0, true, out);
    } catch (const std::logic_error&) {
        // Plainly, if even that fails: the text as it is, and nothing known of where it went.
        out = std::string(autowrap_on) + "\r\n" + desired_.open_text() + shown(answer);
        actual_.forget(now.columns, now.rows);
        actual_.distrust_rows();
    }
    flush(out);
}

void ScreenUpdate::end_line()
{
    terminal_.write("\r\n");
    actual_.new_line_below();
    terminal_.set_way_out({});
}

}  // namespace operazioni::screen
