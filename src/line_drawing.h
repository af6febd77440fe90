// Drawing the line being edited on the terminal, after its prompt (POSIX only).
#pragma once

#include "edited_line.h"

#include <cstddef>
#include <string>

namespace operazioni::console {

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
    // Enter: the cursor goes to the line's end, then to the start of the next row, as the
    // terminal's echo of Enter does in line mode.
    void finish(EditedLine& line);

private:
    struct Position {
        std::size_t row = 0;  // from the row where the text starts
        std::size_t column = 0;
    };

    void start();
    [[nodiscard]] Position advance(std::string_view text, std::size_t from, std::size_t to,
                                   Position at) const;
    [[nodiscard]] Position past_the_end(Position end) const;
    [[nodiscard]] Position cell_of_cursor(const EditedLine& line) const;
    static std::string move(Position from, Position to);

    std::string prompt_;
    std::size_t width_;
    std::size_t prompt_columns_;
    Position text_start_;
    Position drawn_cursor_;
    Position drawn_end_;
    std::size_t drawn_size_ = 0;
    std::size_t drawn_cursor_offset_ = 0;
};

}  // namespace operazioni::console
