// The line being edited on the terminal, after its prompt: the rows it should show against the
// rows last written, and only the difference written (POSIX only).
#pragma once

#include "editor/line_layout.h"
#include "editor/line_window.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace operazioni::console {

class EditedLine;
class Screen;

class LineDrawing {
public:
    // The prompt's line is on the screen, written by the screen's output, with the terminal's
    // cursor right after it.
    explicit LineDrawing(Screen& screen);

    // Brings the screen to the line as it is, the cursor on its cluster. The text is unchanged
    // before `changed_from` since the last drawing.
    void draw(const EditedLine& line, std::size_t changed_from);
    // The prompt's line has just been written again (the screen was repainted, or others wrote
    // on it): nothing of the line is on the screen. Takes the terminal's size again.
    void start_over();
    // Enter: the whole line is shown as it is handed over, and the cursor goes to the start of
    // the row below it, as the echo of Enter does in line mode.
    void finish(const EditedLine& line, std::size_t changed_from);
    // A signal ends or stops the program: the whole line is shown, as at Enter, and the cursor
    // left after its end, so that the shell writes below all of it. The line is unchanged.
    void leave(const EditedLine& line, std::size_t changed_from);

private:
    struct ShownRow {
        std::string bytes;
        std::size_t columns = 0;
        bool known = true;  // false once something else was written on it: it is written again
        // It holds a width not measured yet, so the terminal's columns after it are not known:
        // it is written whole, never added to at the cursor.
        bool uncertain = false;
    };

    struct Uncertain {
        bool found = false;  // the row holds a width not known yet
        // To be asked about: the cluster, its first column, and where it ends in the row's bytes.
        std::string_view cluster;
        std::size_t column = 0;
        std::size_t request_after = std::string_view::npos;
    };
    Uncertain first_uncertain(std::size_t layout_row, std::string_view text,
                              std::string_view bytes);
    bool show_whole(const EditedLine& line, std::size_t changed_from);
    void move_to(std::size_t position, std::size_t column, std::string& out);
    void write_row(std::size_t position, std::size_t layout_row, std::string_view text,
                   std::string& out);
    void write_rows(std::size_t count, std::string_view text, std::string& out);
    void grow_past_the_screen(std::size_t rows, std::string_view text, std::string& out);
    void scroll_window_down(std::size_t top, std::string_view text, std::string& out);
    void append_whole_line(std::size_t rows, std::string_view text);
    void prepare_way_out(std::size_t last_position);

    Screen& screen_;
    std::size_t width_ = 0;
    LineLayout layout_;
    // What the terminal shows, by position: rows from the one where the prompt's line starts,
    // or, for a line taller than the screen, from the screen's top row.
    std::vector<ShownRow> shown_;
    std::size_t cursor_position_ = 0;
    std::optional<std::size_t> cursor_column_;  // unknown after a full row
    bool pending_wrap_ = false;  // the cursor waits at the margin after a full row of ASCII
    // The rows shown of a line taller than the screen: positions are then the screen's rows,
    // from its top, and show the layout's rows from window_.top().
    LineWindow window_{1};
};

}  // namespace operazioni::console
