// Drawing the line being edited: rows and columns from the clusters' widths.
//
// A cluster that does not fit in what is left of a row goes to the next one, as terminals put a
// wide character there. A Tab is shown as one space. Typing at the end of the line, as most keys
// and pastes are, writes only what was added; any other edit writes the line again from its
// start, moving only relative to where it drew, so a line that wraps edits correctly wherever
// it is on the screen. A line taller than the screen is shown as the screen's height of rows
// around the cursor, written over the screen from its top, row by row: nothing is written below
// the last row, so no copy of the line ever scrolls into the scrollback. Sequences (ECMA-48):
//   CR          back to the first column
//   ESC [n A    cursor up n rows
//   ESC [n B    cursor down n rows
//   ESC [n C    cursor forward n columns
//   ESC [r;cH   cursor to row r, column c (ESC [H: the top-left corner)
//   ESC [K      erase from the cursor to the end of the row
//   ESC [J      erase from the cursor to the end of the screen
#include "line_drawing.h"

#include "terminal_output.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace operazioni::console {

namespace {

constexpr std::size_t fallback_width = 80;
constexpr std::size_t fallback_height = 24;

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

std::string move_sequence(std::size_t count, char direction)
{
    return count == 0 ? std::string() : "\x1b[" + std::to_string(count) + direction;
}

}  // namespace

std::string shown(std::string_view text)
{
    std::string bytes(text);
    std::replace(bytes.begin(), bytes.end(), '\t', ' ');
    return bytes;
}

LineDrawing::LineDrawing(std::string prompt) : prompt_(std::move(prompt))
{
    start();
}

// Takes the terminal's size, and forgets what was drawn: nothing of the line is on the screen,
// and the terminal's cursor is right after the prompt.
void LineDrawing::start()
{
    const winsize size = terminal_size();
    width_ = size.ws_col;
    height_ = size.ws_row;
    Position at;
    std::size_t tail = 0;
    for (std::size_t next = 0; next < prompt_.size();) {
        const std::size_t end = cluster_end(prompt_, next);
        const auto width =
            static_cast<std::size_t>(cluster_width(prompt_.substr(next, end - next)));
        if (at.column + width > width_) {
            at = {at.row + 1, 0};
            tail = next;
        }
        at.column += width;
        next = end;
    }
    if (at.column >= width_) {
        at = {at.row + 1, 0};
        tail = prompt_.size();
    }
    prompt_tail_ = prompt_.substr(tail);
    text_start_ = {0, at.column};
    drawn_cursor_ = drawn_end_ = text_start_;
    drawn_size_ = drawn_cursor_offset_ = 0;
    tall_ = false;
    window_top_ = 0;
    // A prompt that exactly fills its last row leaves the terminal's cursor at the right margin,
    // waiting to wrap: the line starts on the row below instead.
    if (prompt_fills_its_row()) {
        write_to_terminal("\r\n");
    }
}

bool LineDrawing::prompt_fills_its_row() const
{
    return !prompt_.empty() && text_start_.column == 0;
}

LineDrawing::Position LineDrawing::advance(std::string_view text, std::size_t from, std::size_t to,
                                           Position at) const
{
    for (std::size_t next = from; next < to;) {
        const std::size_t end = cluster_end(text, next);
        const auto width = static_cast<std::size_t>(cluster_width(text.substr(next, end - next)));
        if (at.column + width > width_) {
            at = {at.row + 1, 0};
        }
        at.column += width;
        next = end;
    }
    return at;
}

std::vector<LineDrawing::Row> LineDrawing::layout(std::string_view text) const
{
    std::vector<Row> rows{{0, 0, text_start_.column}};
    for (std::size_t next = 0; next < text.size();) {
        const std::size_t end = cluster_end(text, next);
        const auto width = static_cast<std::size_t>(cluster_width(text.substr(next, end - next)));
        if (rows.back().end_column + width > width_) {
            rows.push_back({next, next, 0});
        }
        rows.back().end = end;
        rows.back().end_column += width;
        next = end;
    }
    if (rows.back().end_column >= width_) {
        rows.push_back({text.size(), text.size(), 0});  // the cursor goes on below a full row
    }
    return rows;
}

// The cell of the cluster that starts at `offset`, or after the end of the text.
LineDrawing::Position LineDrawing::cell_of(const std::vector<Row>& rows, std::string_view text,
                                           std::size_t offset) const
{
    const auto after =
        std::upper_bound(rows.begin(), rows.end(), offset,
                         [](std::size_t at, const Row& row) { return at < row.begin; });
    const auto row = static_cast<std::size_t>(after - rows.begin()) - 1;
    const Position row_start{row, row == 0 ? text_start_.column : 0};
    return advance(text, rows[row].begin, offset, row_start);
}

// Relative moves only: from where the terminal's cursor is, to a place in the line.
std::string LineDrawing::move(Position from, Position to)
{
    std::string out = from.row > to.row ? move_sequence(from.row - to.row, 'A')
                                        : move_sequence(to.row - from.row, 'B');
    return out + '\r' + move_sequence(to.column, 'C');
}

void LineDrawing::draw(EditedLine& line)
{
    const std::string& text = line.text();
    if (line.unchanged_prefix() == drawn_size_ && drawn_cursor_offset_ == drawn_size_ &&
        line.cursor() == text.size()) {
        draw_after_the_end(line);
        return;
    }
    const std::vector<Row> rows = layout(text);
    if (tall_ || rows.size() > height_) {
        draw_window(line, rows);
    } else {
        draw_from_the_start(line, rows);
    }
}

// Typed at the end: only what was added goes out. A line that grows past the screen's height
// scrolls up, with its end on the last row, as the window of a tall line would show it.
void LineDrawing::draw_after_the_end(EditedLine& line)
{
    const std::string& text = line.text();
    std::string out = shown(std::string_view(text).substr(drawn_size_));
    const Position end = advance(text, drawn_size_, text.size(), drawn_end_);
    Position cursor = end;
    if (end.column >= width_) {
        out += "\r\n";
        cursor = {end.row + 1, 0};
    }
    write_to_terminal(out);
    if (cursor.row + 1 > height_) {
        tall_ = true;
        window_top_ = cursor.row + 1 - height_;
    }
    remember(line, cursor, end);
}

void LineDrawing::draw_from_the_start(EditedLine& line, const std::vector<Row>& rows)
{
    const std::string& text = line.text();
    std::string out = move(drawn_cursor_, text_start_) + "\x1b[J" + shown(text);
    const Position after{rows.size() - 1, rows.back().end_column};
    if (rows.size() > 1 && rows.back().begin == text.size()) {
        out += "\r\n";  // out of the last full row's pending wrap, onto the row below
    }
    const Position cursor = cell_of(rows, text, line.cursor());
    out += move(after, cursor);
    write_to_terminal(out);
    remember(line, cursor, {rows.size() - 1, rows.back().end_column});
}

// The screen's height of rows around the cursor, over the whole screen from its top.
void LineDrawing::draw_window(EditedLine& line, const std::vector<Row>& rows)
{
    const std::string& text = line.text();
    const Position cursor = cell_of(rows, text, line.cursor());
    const std::size_t shown_rows = std::min(rows.size(), height_);
    window_top_ = std::clamp(
        window_top_, cursor.row + 1 >= shown_rows ? cursor.row + 1 - shown_rows : 0, cursor.row);
    window_top_ = std::min(window_top_, rows.size() - shown_rows);
    std::string out = "\x1b[H";
    for (std::size_t row = window_top_; row < window_top_ + shown_rows; ++row) {
        if (row > window_top_) {
            out += "\r\n";
        }
        if (row == 0) {
            out += shown(prompt_tail_);
        }
        out +=
            shown(std::string_view(text).substr(rows[row].begin, rows[row].end - rows[row].begin));
        if (rows[row].end_column < width_) {
            out += "\x1b[K";
        }
    }
    tall_ = rows.size() > height_;
    if (!tall_) {
        out += "\x1b[J";  // the rows below a line that fits again
    }
    out += "\x1b[" + std::to_string(cursor.row - window_top_ + 1) + ';' +
           std::to_string(cursor.column + 1) + 'H';
    write_to_terminal(out);
    if (!tall_) {
        window_top_ = 0;
    }
    remember(line, cursor, {rows.size() - 1, rows.back().end_column});
}

void LineDrawing::remember(EditedLine& line, Position cursor, Position end)
{
    drawn_cursor_ = cursor;
    drawn_end_ = end;
    drawn_size_ = line.text().size();
    drawn_cursor_offset_ = line.cursor();
    line.mark_drawn();
}

void LineDrawing::draw_again(EditedLine& line)
{
    write_to_terminal("\r\x1b[J" + prompt_);
    start();
    draw(line);
}

void LineDrawing::draw_after_repaint(EditedLine& line)
{
    start();
    draw(line);
}

void LineDrawing::finish(EditedLine& line)
{
    line.move_end();
    draw(line);
    // Already on a row of its own when the text, or the prompt before an empty text, filled the
    // row it ended on.
    const bool on_next_row =
        drawn_cursor_.column == 0 && (drawn_cursor_.row > 0 || prompt_fills_its_row());
    if (!on_next_row) {
        write_to_terminal("\r\n");
    }
}

}  // namespace operazioni::console
