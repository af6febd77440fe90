// The terminal's screen as the program has put it there, and all that writes the whole of it
// again or waits on it (POSIX only).
#pragma once

#include "console/key_reader.h"
#include "editor/cluster_widths.h"
#include "editor/line_drawing.h"
#include "editor/screen_lines.h"
#include "editor/terminal_output.h"

#include <optional>
#include <string>

namespace operazioni::console {

// The one model of the screen: its lines since the last clear (screen_lines), each laid out by
// the line layout whenever it is written again; while a line is edited after the open line's
// text, the rows it shows and the terminal's cursor (line_drawing); and whether all that the
// screen shows is the program's own.
// Standard output goes through `output()` when it is a terminal; `keys()` reads standard input
// when it is one.
class Screen {
public:
    // `drawn`: both standard streams are on a terminal that can be driven, held in key mode for
    // the whole pass, and the program draws on it (the line editor).
    Screen(bool output_on_terminal, bool can_clear, bool drawn);

    [[nodiscard]] bool output_on_terminal() const { return output_.has_value(); }
    TerminalOutput& output() { return *output_; }
    KeyReader& keys() { return keys_; }
    // What the terminal's widths are, as far as they were asked of it, for the whole run.
    ClusterWidths& widths() { return widths_; }
    // The open line's text: the prompt that the line being edited follows.
    [[nodiscard]] const std::string& prompt() const { return lines_.open_text(); }

    // The line being edited after the open line's text: its drawing is made afresh, with nothing
    // of the line on the screen yet, and kept until the line is handed over or let go.
    LineDrawing& start_line();
    // The drawing of the line being edited, if there is one.
    [[nodiscard]] LineDrawing* line_drawing() { return drawing_ ? &*drawing_ : nullptr; }
    // No line is drawn any more: it was let go, or its drawing failed.
    void drop_line() { drawing_.reset(); }
    // After a failed drawing, the open line's text again, and `answer` after it, on a row of
    // their own below what the drawing left, which the screen no longer knows: nothing of it is
    // ever cleared as its own.
    void write_open_line_again(std::string_view answer = {});

    void clear();
    // Shows the wait prompt and returns once one key is pressed. A new size, or a return to the
    // foreground, shows the screen again meanwhile.
    void wait_for_key();

    // Writes the screen again at the terminal's width (it has a new size, or the scrollback no
    // longer holds the program's rows as they are). Where all that the screen and its scrollback
    // hold since the last clear is the program's own, they are emptied and written again; a
    // terminal that rewraps on a new size may have pushed some of those rows up. Otherwise only
    // the open line is written again, below what others wrote, which stays, scrollback and all.
    // The cursor ends after the open line's text, where the line being edited, if any, is drawn
    // anew.
    void repaint();
    // Others have written on the screen (a stop, then fg): the open line's text is written again
    // from the first column of the cursor's row, erasing what is after.
    void redraw_current_line();
    // Enter handed `answer` over: it stays on the screen after its prompt, as a line of its own.
    void add_answer(std::string_view answer)
    {
        lines_.add_answer(answer);
        drawing_.reset();
    }

private:
    void append_rows(std::string_view text, std::string_view answer, bool open, std::string& out);
    void show_again(bool resized);

    ScreenLines lines_;
    // The line being edited, from start_line() until it is handed over or let go. Absent while
    // a line is edited only after a fault of its drawing, until the editor makes it afresh, or
    // for good once the editor gave up drawing that line.
    std::optional<LineDrawing> drawing_;
    std::optional<TerminalOutput> output_;
    bool can_clear_;
    bool drawn_;
    // All on the screen, and in the scrollback, since the last clear is the program's own.
    bool own_ = false;
    KeyReader keys_;
    ClusterWidths widths_;
};

}  // namespace operazioni::console
