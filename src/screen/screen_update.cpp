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
// A list shown below the line (F7's answers) is drawn after the line's rows, on the rows below it
// that the screen has room for, and erased as any row below the line is once it is gone; a line
// taller than the screen shows none of it.
//
// After each drawing, the way out that a signal's handler writes (the cursor below all the rows
// shown) is computed from the actual screen and handed to the terminal beforehand.
//
// A cluster whose width terminals disagree on (cluster_widths) is measured where it is drawn
// anyway: its row is written as usual, with a cursor position request right after each such
// cluster of the row, so nothing but the line itself is ever written for a measurement. After
// each request the cursor goes back to where the layout has the rest of the row, so that every
// request measures its cluster from a known column: all the clusters in doubt of the rows drawn
// are asked about in one burst, a screenful in one round trip, however many it holds. Nothing
// waits for the answers: until they come, the Unicode data's widths stand in and the cursor's
// column on those rows is taken as unknown. When they come, among the keys, the rows from the
// first such cluster are laid out again and drawn; a row whose clusters were drawn wider than
// counted, and so over one another, is written again whole. The text's last cluster is not asked
// about while more input is waiting, nor when it ends in a joiner: a paste may still be adding to
// it. Within a paste that the terminal marks, nothing is asked at all (the answer would come amid
// the pasted bytes); the line is drawn again once the paste ends.
//
// The sequences it writes are tty/sequences.h's.
#include "screen/screen_update.h"

#include "screen/cluster_widths.h"
#include "screen/view_faults.h"
#include "text/unicode.h"
#include "tty/sequences.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace operazioni::screen {

using text::cluster_end;
using text::shown;
using tty::sequences::autowrap_on;
using tty::sequences::clear_all;
using tty::sequences::clear_screen_only;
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
    moved_.reset();
    anchor_.reset();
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
        anchor_.reset();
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
    // Written as plain text, its rows are joined by the terminal's own wrap.
    std::transform(cuts.begin(), cuts.end(), rows.begin(), [&](const LayoutRow& row) {
        return ShownRow{std::string(text.substr(row.begin, row.end - row.begin)), row.columns, true,
                        false, &row != &cuts.back()};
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
    // A row written before the one above could join it by the wrap is written again once it can.
    if (same && !on_screen[position].uncertain && !actual_.can_wrap_into(position, bytes, false)) {
        return;
    }
    const Uncertain uncertain =
        is_all_ascii(bytes) ? Uncertain{} : uncertain_clusters(layout_row, text, bytes);
    if (same && uncertain.requests.empty() &&
        !actual_.can_wrap_into(position, bytes, uncertain.found)) {
        // Nothing to ask now; a width measured since may have changed its columns.
        actual_.row_settled(position, columns, uncertain.found);
        return;
    }
    const auto ask = [&](std::size_t index) {
        const tty::TerminalRequests::Asked asked =
            requests_.ask_position({.column = uncertain.columns[index], .width = actual_.width()});
        widths_.asked(asked.ticket, uncertain.clusters[index], uncertain.columns[index],
                      actual_.width());
        return asked.bytes;
    };
    (void)actual_.write_row(position, std::move(bytes), columns, uncertain.requests,
                            uncertain.found, out, ask);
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
        (void)actual_.write_row(position, layout.row_bytes(answer, row), layout.row(row).columns,
                                {}, false, out);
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
        // From the bottom row, the screen scrolls by a line feed, or by the wrap after a full
        // row: the model moves up first, and the row comes in below.
        if (actual_.cursor_row() != height - 1) {
            actual_.move_to(height - 1, 0, out);
        }
        actual_.rows_scrolled_away(1);
        write_row(height - 1, row, text, out);
    }
    window.scrolled_down_to(top);
}

// In a row that is not all ASCII, the clusters whose widths are not known yet, and of them those
// to be asked about now: each once, where its answer cannot come amid text still arriving. Each
// request goes right after its cluster in the row's `bytes`, and the cursor then goes on from
// the column the layout gives the cluster's end; a cluster that may reach the margin there is
// asked about alone at the row's first column instead, if it has room enough there.
ScreenUpdate::Uncertain ScreenUpdate::uncertain_clusters(std::size_t layout_row,
                                                         const text::SplitText& text,
                                                         std::string_view bytes)
{
    const std::string_view prompt = layout_->prompt();
    const LayoutRow& cut = layout_->row(layout_row);
    // Where the row's bytes are at `position` of the prompt and the text: prompt bytes are
    // written as they are, the text's as shown(). Asked in order, so each counts only what it
    // adds.
    std::size_t counted = cut.begin;
    std::size_t written = 0;
    const auto bytes_up_to = [&](std::size_t position) {
        if (counted < prompt.size()) {
            written += std::min(position, prompt.size()) - counted;
            counted = std::min(position, prompt.size());
        }
        if (position > counted) {
            written += shown(text.substr(counted - prompt.size(), position - counted)).size();
            counted = position;
        }
        return std::min(written, bytes.size());
    };
    Uncertain found;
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
        const std::size_t cluster_start = next;
        const std::size_t start = column;
        next = part_start + end;
        column += width.columns;
        if (!width.provisional) {
            continue;
        }
        found.found = true;
        const bool last = !in_prompt && part_start + end == prompt.size() + text.size();
        const bool may_grow = last && (cluster.ends_with(zero_width_joiner) ||
                                       keys_.key_waiting() || terminal_.input_pending());
        // An answer with the cursor on the last column may be one stopped there by the margin.
        const std::size_t widest = widest_width(cluster) + 1;
        const bool alone = start + widest >= actual_.width() && widest < actual_.width();
        // Within a marked paste nothing is asked: the answer would come amid the pasted bytes.
        if (may_grow || keys_.in_paste() ||
            std::find(found.clusters.begin(), found.clusters.end(), cluster) !=
                found.clusters.end() ||
            !widths_.worth_asking(cluster, alone ? 0 : start, actual_.width())) {
            continue;
        }
        const std::size_t begin = bytes_up_to(cluster_start);
        found.clusters.push_back(cluster);
        found.columns.push_back(alone ? 0 : start);
        found.requests.push_back({begin, bytes_up_to(next), column, alone});
    }
    return found;
}

// A status is drawn as text in place of the line's rest, so that its rows are written, and
// written again once it is gone, as any edit's are: from where it began.
void ScreenUpdate::draw(const LineText& line, std::size_t changed_from)
{
    if (moved_) {
        return;  // drawn once the terminal says where the line went
    }
    const std::size_t from = std::min(changed_from, status_from_);
    status_from_ = std::string_view::npos;
    if (line.status.empty()) {
        draw_text(line.text, line.cursor, from, line.list);
        return;
    }
    std::string shown = line.text.substr(0, line.cursor);
    shown += line.status;
    draw_text(shown, line.cursor + line.status_cursor, std::min(from, line.cursor), line.list);
    status_from_ = line.cursor;
}

// The list's rows from `first` on, as many as fit below the line on the screen, each laid out as
// a prompt (its number) and a text (the item) and cut after its first row. Returns how many.
std::size_t ScreenUpdate::write_list(const ListBelow& list, std::size_t first, std::string& out)
{
    const std::size_t room = actual_.height() > first ? actual_.height() - first : 0;
    const std::size_t count = std::min(list.items.size(), room);
    if (count == 0) {
        return 0;
    }
    const std::size_t selected = std::min(list.selected, list.items.size() - 1);
    const std::size_t top =
        std::min(selected - std::min(selected, count / 2), list.items.size() - count);
    for (std::size_t index = top; index < top + count; ++index) {
        const std::string_view item = *list.items[index];
        LineLayout layout((index == selected ? "> " : "  ") + std::to_string(index + 1) + ": ",
                          actual_.width(), widths_);
        (void)layout.rows_at_least(item, 1);
        (void)actual_.write_row(first + index - top, layout.row_bytes(item, 0),
                                layout.row(0).columns, {}, layout.has_provisional_widths(), out);
    }
    return count;
}

void ScreenUpdate::draw_text(const text::SplitText& text, std::size_t cursor_offset,
                             std::size_t changed_from, const ListBelow& list)
{
    lay_out_line();
    LineWindow& window = actual_.window();
    const std::size_t height = window.height();
    // Widths first: laying out again for the text's change forgets where the provisional ones
    // began. A row written with a width that turned out wrong may show its clusters on top of
    // one another, where the cursor went back after a request: it is written again whole.
    // cppcheck-suppress knownConditionTrueFalse ; take_differed() resets what it tells
    if (widths_.take_differed()) {
        actual_.distrust_moved_back_rows();
    }
    // cppcheck-suppress knownConditionTrueFalse ; take_learned() likewise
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
    // Below a line that is not taller than the screen, the list, if any; then what was shown
    // below both is erased.
    const std::size_t line_rows = window.tall() ? height : rows;
    for (std::size_t position = 0; position < line_rows; ++position) {
        write_row(position, window.top() + position, text, out);
    }
    const std::size_t list_rows = window.tall() ? 0 : write_list(list, line_rows, out);
    actual_.erase_from(line_rows + list_rows, out);
    actual_.move_to(cursor.row - window.top(), cursor.column, out);
    flush(out);
    note_rows_used();
    terminal_.set_way_out(actual_.way_out());
}

// Rows below the anchor that the line has used: once they pass the bottom, the screen scrolled.
void ScreenUpdate::note_rows_used()
{
    if (!actual_.window().tall()) {
        rows_used_ = std::max({rows_used_, actual_.rows().size() - 1, actual_.cursor_row()});
    }
}

// Where the open line starts on the screen now, if that is known.
std::optional<std::size_t> ScreenUpdate::anchor_row() const
{
    if (!anchor_ || anchor_height_ != size().rows || anchor_height_ <= rows_used_) {
        return std::nullopt;
    }
    return std::min(*anchor_, anchor_height_ - 1 - rows_used_);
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
        std::string again;
        actual_.move_to(0, 0, again);
        again += autowrap_on;
        if (actual_.own()) {
            again += clear_all;
            const TerminalSize now = size();
            actual_.cleared(now.columns, now.rows);
            write_lines_again(true, again);
        } else {
            write_open_line_from(0, again);
        }
        std::string out;
        write_line_in_order(*layout_, text, layout_->prompt_rows().size() - 1, true, out);
        flush(out);
    }
    const std::size_t last = layout_->all_rows(text) - 1;
    return last > 0 && layout_->row(last).begin == layout_->row(last).end;
}

void ScreenUpdate::finish(const LineText& line, std::size_t changed_from)
{
    if (moved_) {
        settle_the_line(0, 0);  // no more waiting: the line is handed over
    }
    const bool below = !show_whole(line, changed_from);
    if (below) {
        terminal_.write("\r\n");
    }
    // The next line starts right below this one, on the screen's last row at most.
    std::optional<std::size_t> next;
    if (const std::optional<std::size_t> anchor = anchor_row()) {
        next = std::min(*anchor + actual_.cursor_row() + (below ? 1 : 0), size().rows - 1);
    }
    actual_.new_line_below();
    anchor_ = next;
    rows_used_ = 0;
    terminal_.set_way_out({});
}

void ScreenUpdate::leave(const LineText& line, std::size_t changed_from)
{
    if (moved_) {
        settle_the_line(0, 0);  // no more waiting: the program ends or stops
    }
    (void)show_whole({line.text, line.text.size()}, changed_from);
}

void ScreenUpdate::show_again(ShowAgain why)
{
    const TerminalSize now = size();
    // Autowrap on: rows in order may run on by it, and another program may have turned it off
    // while this one was stopped.
    std::string out(autowrap_on);
    // Never cleared unless all that is cleared is written again: the desired screen may have let
    // go of a line that the screen or its scrollback still shows.
    const bool all = desired_.holds_all() &&
                     (why == ShowAgain::asked || (why == ShowAgain::resized && actual_.own()));
    if (why != ShowAgain::resized || all) {
        moved_.reset();
    }
    if (all) {
        if (why == ShowAgain::asked) {
            // As readline's Ctrl-L: the screen alone, so that what the scrollback holds stays.
            out += clear_screen_only;
            actual_.screen_cleared(now.columns, now.rows);
        } else {
            out += clear_all;
            actual_.cleared(now.columns, now.rows);
        }
        write_lines_again(true, out);
        return;
    }
    if (why == ShowAgain::others_wrote) {
        // From the start of the cursor's row: what is below is the program's. Which row of the
        // screen that is tells, at a new size, whether the line's rows stayed where they were.
        write_open_line_from(0, out, layout_.has_value());
        return;
    }
    if (why == ShowAgain::asked) {
        // Nothing has moved the open line: its first row is where the actual screen has it.
        write_open_line_from(actual_.cursor_row(), out);
        return;
    }
    if (!moved_ && layout_) {
        moved_ = where_the_line_is();
    }
    if (moved_) {
        // Where the cursor went tells where the line's first row is: nothing is drawn until the
        // terminal says.
        moved_->column = std::min(moved_->column, now.columns - 1);
        const tty::TerminalRequests::Asked asked = requests_.ask_position({});
        moved_->tickets.push_back(asked.ticket);
        out += asked.bytes;
        flush(out);
        actual_.forget(now.columns, now.rows);
        actual_.distrust_rows();
        return;
    }
    // Up to the open line's first row, but never further than the terminal can have put it: one
    // that rewraps its rows at the new width may have joined some.
    const std::vector<ShownRow>& on_screen = actual_.rows();
    std::size_t columns_before = actual_.cursor_column().value_or(0);
    for (std::size_t row = 0; row < actual_.cursor_row(); ++row) {
        columns_before += on_screen[row].columns;
    }
    write_open_line_from(std::min(actual_.cursor_row(), columns_before / now.columns), out);
}

// From `rows_up` rows above the cursor, the start of the row the open line starts on: what is
// below is the program's, erased, and the open line written again.
void ScreenUpdate::write_open_line_from(std::size_t rows_up, std::string& out, bool ask_where)
{
    const TerminalSize now = size();
    if (rows_up > 0) {
        out += tty::sequences::cursor_move(rows_up, tty::sequences::cursor_up);
    }
    out += '\r';
    out += erase_below;
    anchor_asked_.reset();
    if (ask_where) {
        const tty::TerminalRequests::Asked asked = requests_.ask_position({});
        anchor_asked_ = asked.ticket;
        out += asked.bytes;
    }
    anchor_.reset();
    rows_used_ = 0;
    actual_.forget(now.columns, now.rows);
    write_lines_again(false, out);
}

// The desired screen's lines (all of them, or the open one alone) in order from the cursor.
void ScreenUpdate::write_lines_again(bool all, std::string& out)
{
    const TerminalSize now = size();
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
    note_rows_used();
    // The line being edited, if any, is laid out afresh at the new width, to be drawn in full.
    if (layout_) {
        start_line();
        terminal_.set_way_out(actual_.way_out());
    }
}

// The open line up to the cursor, as the actual screen has it, in the terms that tell where the
// terminal put it at a new size; none where a row or the cursor's column is not known, or the
// line is taller than the screen.
std::optional<ScreenUpdate::MovedLine> ScreenUpdate::where_the_line_is() const
{
    const std::vector<ShownRow>& rows = actual_.rows();
    const std::size_t cursor_row = actual_.cursor_row();
    if (!actual_.cursor_column() || actual_.window().tall() || cursor_row >= rows.size()) {
        return std::nullopt;
    }
    MovedLine line;
    line.rows_up = cursor_row;
    line.column = *actual_.cursor_column();
    for (std::size_t row = 0; row <= cursor_row; ++row) {
        if (!rows[row].known || rows[row].uncertain) {
            return std::nullopt;
        }
        if (row < cursor_row) {
            line.before_cursor += rows[row].bytes;
            if (!rows[row].wraps) {
                line.lines_above.push_back(std::exchange(line.before_cursor, {}));
            }
        }
    }
    // The cursor's row up to the cursor's column, cluster by cluster.
    const std::string_view bytes = rows[cursor_row].bytes;
    std::size_t at = 0;
    for (std::size_t column = 0; column < line.column;) {
        if (at >= bytes.size()) {
            return std::nullopt;  // the cursor is past the row's text
        }
        const std::size_t end = cluster_end(bytes, at);
        column += widths_.width(bytes.substr(at, end - at)).columns;
        at = end;
    }
    line.before_cursor += bytes.substr(0, at);
    if (at < bytes.size()) {
        line.under_cursor = bytes.substr(at, cluster_end(bytes, at) - at);
    }
    return line;
}

// Where a terminal that reflows has the cursor at `width`: each logical line above wrapped again
// on rows of its own, and the cursor on its cluster in its own, which a wide cluster that no
// longer fits takes to the next row.
ScreenUpdate::Reflowed ScreenUpdate::reflowed(const MovedLine& line, std::size_t width)
{
    Reflowed where;
    for (const std::string& above : line.lines_above) {
        where.rows_up += LineLayout(above, width, widths_).prompt_rows().size();
    }
    const LineLayout before(line.before_cursor, width, widths_);
    where.rows_up += before.prompt_rows().size() - 1;
    where.column = before.prompt_rows().back().columns;
    const std::size_t under =
        line.under_cursor.empty() ? 1 : widths_.width(line.under_cursor).columns;
    if (where.column + std::max<std::size_t>(under, 1) > width && where.column > 0) {
        ++where.rows_up;
        where.column = 0;
    }
    return where;
}

bool ScreenUpdate::take_answer(tty::Ticket ticket, std::size_t row, std::size_t column)
{
    if (anchor_asked_ == ticket) {
        anchor_asked_.reset();
        if (row > 0) {
            anchor_ = row - 1;
            anchor_height_ = size().rows;
        }
        return true;
    }
    if (!moved_ || std::find(moved_->tickets.begin(), moved_->tickets.end(), ticket) ==
                       moved_->tickets.end()) {
        return false;
    }
    // An answer to a request made before the last new size tells nothing any more.
    if (ticket == moved_->tickets.back()) {
        settle_the_line(row, column);
    }
    return true;
}

// The terminal said where its cursor went (`row` and `column`, from 1), or that it will not (0):
// on a terminal that does not reflow, the cursor stayed on its row of the screen, in its column
// cut to the width; on one that does, it is on its cluster in the line wrapped again. What
// matches decides, and shows which kind the terminal is: the column, and, where the line's row
// on the screen is known, the row. Where both kinds would put the cursor there, the kind already
// shown decides. Where nothing does, the line is written from the nearer of the two first rows,
// which is the line's own on either kind: a stale row may stay above it, but nothing the shell
// wrote is erased.
void ScreenUpdate::settle_the_line(std::size_t row, std::size_t column)
{
    const MovedLine line = std::move(*moved_);
    moved_.reset();
    const std::optional<std::size_t> anchor = anchor_row();
    const Reflowed flowed = reflowed(line, size().columns);
    const bool answered = column > 0 && row > 0;
    const bool cut =
        answered && column - 1 == line.column && (!anchor || row - 1 == *anchor + line.rows_up);
    const bool flows = answered && column - 1 == flowed.column && !(cut && anchor);
    if (cut != flows) {
        reflows_ = flows;
    }
    std::size_t rows_up = std::min(line.rows_up, flowed.rows_up);
    if (cut && (!flows || reflows_ == false)) {
        rows_up = line.rows_up;
    } else if (flows && (!cut || reflows_ == true)) {
        rows_up = flowed.rows_up;
    }
    std::string out(autowrap_on);
    write_open_line_from(rows_up, out);
    if (answered && row - 1 >= rows_up) {
        anchor_ = row - 1 - rows_up;
        anchor_height_ = size().rows;
    }
}

void ScreenUpdate::write_open_line_again(std::string_view answer)
{
    moved_.reset();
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
