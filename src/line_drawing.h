// Drawing the line being edited on the terminal, after its prompt (POSIX only).
#pragma once

#include "edited_line.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace operazioni::console {

// The bytes that show `text` on the screen: a Tab is shown as one space.
std::string shown(std::string_view text);

// Brings the screen from what it last drew to what a line should look like. The prompt is
// already on the screen, with the terminal's cursor right after it, when drawing starts.
class LineDrawing {
public:
    explicit LineDrawing(std::string prompt);

    // Draws what changed in the line since it was last drawn, and places the cursor.
    void draw(EditedLine& line);
    // The screen may hold anything now (the shell wrote on it during a stop): the prompt and the
    // line are written again from the first column of the cursor's row.
    void draw_again(EditedLine& line);
    // The terminal has a new size, and the screen has just been written again up to the end of
    // the prompt: the line is drawn after it, at the new size.
    void draw_after_repaint(EditedLine& line);
    // Enter: the cursor goes to the line's end, then to the start of the next row, as the
    // terminal's echo of Enter does in line mode.
    void finish(EditedLine& line);

private:
    struct Position {
        std::size_t row = 0;  // from the row where the prompt ends
        std::size_t column = 0;
    };
    // One row of the line on the screen: its bytes, and the column after the last of them.
    struct Row {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::size_t end_column = 0;
    };

    void start();
    [[nodiscard]] bool prompt_fills_its_row() const;
    [[nodiscard]] Position advance(std::string_view text, std::size_t from, std::size_t to,
                                   Position at) const;
    [[nodiscard]] std::vector<Row> layout(std::string_view text) const;
    [[nodiscard]] Position cell_of(const std::vector<Row>& rows, std::string_view text,
                                   std::size_t offset) const;
    void draw_after_the_end(EditedLine& line);
    void draw_from_the_start(EditedLine& line, const std::vector<Row>& rows);
    void draw_window(EditedLine& line, const std::vector<Row>& rows);
    void remember(EditedLine& line, Position cursor, Position end);
    static std::string move(Position from, Position to);

    std::string prompt_;
    std::size_t width_ = 0;
    std::size_t height_ = 0;
    std::string prompt_tail_;  // what of the prompt is on the row where the text starts
    Position text_start_;
    Position drawn_cursor_;
    Position drawn_end_;  // where the terminal's cursor is after the line's last character
    std::size_t drawn_size_ = 0;
    std::size_t drawn_cursor_offset_ = 0;
    // A line taller than the screen is shown as a window of the screen's height, drawn at
    // absolute places: its first rows are gone from the screen, so no relative move can reach
    // them, and nothing else is on the screen.
    bool tall_ = false;
    std::size_t window_top_ = 0;
};

}  // namespace operazioni::console
