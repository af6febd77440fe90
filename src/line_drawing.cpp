// Drawing the line being edited: rows and columns from the clusters' widths, relative moves only.
//
// The drawing moves only relative to where it drew, so a line longer than the terminal is wide
// wraps and edits correctly. A cluster that does not fit in what is left of a row goes to the
// next one, as terminals put a wide character there. A Tab is shown as one space. Typing at the
// end of the line, as most keys and pastes are, writes only what was added; any other edit
// writes the line again from its start. Sequences written (ECMA-48):
//   CR          back to the first column
//   ESC [n A    cursor up n rows
//   ESC [n B    cursor down n rows
//   ESC [n C    cursor forward n columns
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

std::size_t terminal_width()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return fallback_width;
}

std::string move_sequence(std::size_t count, char direction)
{
    return count == 0 ? std::string() : "\x1b[" + std::to_string(count) + direction;
}

// The bytes that show `text` on the screen.
std::string shown(std::string_view text)
{
    std::string bytes(text);
    std::replace(bytes.begin(), bytes.end(), '\t', ' ');
    return bytes;
}

std::size_t columns_of(std::string_view text)
{
    std::size_t columns = 0;
    for (std::size_t at = 0; at < text.size(); at = cluster_end(text, at)) {
        columns +=
            static_cast<std::size_t>(cluster_width(text.substr(at, cluster_end(text, at) - at)));
    }
    return columns;
}

}  // namespace

LineDrawing::LineDrawing(std::string prompt)
    : prompt_(std::move(prompt)), width_(terminal_width()), prompt_columns_(columns_of(prompt_))
{
    start();
}

void LineDrawing::start()
{
    text_start_ = {0, prompt_columns_ % width_};
    drawn_cursor_ = drawn_end_ = text_start_;
    drawn_size_ = drawn_cursor_offset_ = 0;
    // A prompt that exactly fills its last row leaves the terminal's cursor at the right margin,
    // waiting to wrap: the line starts on the row below instead.
    if (prompt_columns_ > 0 && prompt_columns_ % width_ == 0) {
        write_to_terminal("\r\n");
    }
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

// Where the terminal's cursor really is after text that ends at `end`: at the right margin it
// has not moved to the next row yet, so the drawing takes it there.
LineDrawing::Position LineDrawing::past_the_end(Position end) const
{
    return end.column >= width_ ? Position{end.row + 1, 0} : end;
}

// The cell where the cursor shows, inside the text: that of the cluster after it, which may have
// gone to the next row.
LineDrawing::Position LineDrawing::cell_of_cursor(const EditedLine& line) const
{
    const std::string& text = line.text();
    const Position cursor = advance(text, 0, line.cursor(), text_start_);
    const Position after_next =
        advance(text, line.cursor(), cluster_end(text, line.cursor()), cursor);
    return after_next.row != cursor.row ? Position{after_next.row, 0} : cursor;
}

std::string LineDrawing::move(Position from, Position to)
{
    std::string out = from.row > to.row ? move_sequence(from.row - to.row, 'A')
                                        : move_sequence(to.row - from.row, 'B');
    return out + '\r' + move_sequence(to.column, 'C');
}

void LineDrawing::draw(EditedLine& line)
{
    const std::string& text = line.text();
    std::string out;
    Position end;
    if (line.unchanged_prefix() == drawn_size_ && drawn_cursor_offset_ == drawn_size_ &&
        line.cursor() == text.size()) {
        // Typed at the end: only what was added goes out.
        out = shown(std::string_view(text).substr(drawn_size_));
        end = advance(text, drawn_size_, text.size(), drawn_end_);
    } else {
        out = move(drawn_cursor_, text_start_) + "\x1b[J" + shown(text);
        end = advance(text, 0, text.size(), text_start_);
    }
    const Position after = past_the_end(end);
    if (after.row != end.row) {
        out += "\r\n";
    }
    const Position cursor_cell = line.cursor() == text.size() ? after : cell_of_cursor(line);
    if (cursor_cell.row != after.row || cursor_cell.column != after.column) {
        out += move(after, cursor_cell);
    }
    write_to_terminal(out);
    drawn_cursor_ = cursor_cell;
    drawn_end_ = end;
    drawn_size_ = text.size();
    drawn_cursor_offset_ = line.cursor();
    line.mark_drawn();
}

void LineDrawing::draw_again(EditedLine& line)
{
    width_ = terminal_width();
    write_to_terminal("\r\x1b[J" + prompt_);
    start();  // nothing of the line is on the screen now, so all of it is drawn
    draw(line);
}

void LineDrawing::finish(EditedLine& line)
{
    line.move_end();
    draw(line);
    // Already on a row of its own when the text, or the prompt before an empty text, filled the
    // row it ended on.
    const bool on_next_row =
        drawn_cursor_.column == 0 &&
        (drawn_cursor_.row > 0 || (prompt_columns_ > 0 && text_start_.column == 0));
    if (!on_next_row) {
        write_to_terminal("\r\n");
    }
}

}  // namespace operazioni::console
