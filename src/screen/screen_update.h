// The one update: from the screen the program wants (desired_screen, and the line being edited
// laid out after its prompt) and the screen it last left (actual_screen), it writes the
// difference (POSIX only).
#pragma once

#include "screen/actual_screen.h"
#include "screen/desired_screen.h"
#include "screen/line_layout.h"
#include "screen/terminal.h"
#include "text/split_text.h"
#include "tty/keys_ahead.h"
#include "tty/terminal_requests.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace operazioni::screen {

class ClusterWidths;

// What the update draws of the line being edited: its text, and the cursor in it (in bytes, on
// a cluster boundary). The text may come in two pieces, parted on a cluster boundary.
struct LineText {
    text::SplitText text;
    std::size_t cursor = 0;
    // Shown in place of the text after the cursor, when there is one (the hint of a key that
    // waits for a character); the next drawing without it writes that text again.
    std::string_view status{};
};

// Why the screen is shown again.
enum class ShowAgain {
    resized,       // the terminal has a new size
    others_wrote,  // a stop, then fg: the shell wrote on the screen meanwhile
    asked,         // the user asked (Ctrl-L): the screen is cleared and written again
};

class ScreenUpdate {
public:
    // Width requests are written through `requests`, unless `keys` shows that their answers
    // would come amid what the terminal is sending.
    ScreenUpdate(Terminal& terminal, DesiredScreen& desired, ClusterWidths& widths,
                 tty::TerminalRequests& requests, const tty::KeysAhead& keys);

    [[nodiscard]] const ActualScreen& actual() const { return actual_; }

    // The terminal is cleared.
    void clear();
    // The program's own text (a prompt, a result, the wait's prompt), plain but for newlines.
    void program_writes(std::string_view text);

    // A line is edited after the open line's text from now on; nothing of it is on the screen.
    void start_line();
    // No line is edited any more, or its drawing failed: its layout is let go.
    void drop_line()
    {
        layout_.reset();
        status_from_ = std::string_view::npos;
    }
    [[nodiscard]] bool line_started() const { return layout_.has_value(); }

    // Brings the screen to the line as it is, the cursor on its cluster. The text is unchanged
    // before `changed_from` since the last drawing.
    void draw(const LineText& line, std::size_t changed_from);
    // Enter: the whole line is shown as it is handed over, and the cursor goes to the start of
    // the row below it, as the echo of Enter does in line mode. The line is the desired screen's
    // from now on.
    void finish(const LineText& line, std::size_t changed_from);
    // A signal ends or stops the program: the whole line is shown, as at Enter, and the cursor
    // left after its end, so that the shell writes below all of it. The line is unchanged.
    void leave(const LineText& line, std::size_t changed_from);

    // The screen written again, for `why`. Where all that the screen and its scrollback hold
    // since the last clear is the program's own, or the user asked, it is cleared and every line
    // written again; otherwise the open line is written again from its first row (after a new
    // size), or from the start of the cursor's row (after others wrote), and what others wrote
    // above it stays. A line being edited is drawn anew by the next draw().
    void show_again(ShowAgain why);
    // After a fault of the view: the open line's text again, and `answer` after it, on a row of
    // their own below what the fault left, which is never again taken for the program's own;
    // plainly, if laying them out fails too.
    void write_open_line_again(std::string_view answer = {});
    // Enter, where the line could not be drawn: the cursor to the start of the row below.
    void end_line();

private:
    struct Uncertain {
        bool found = false;  // the row holds a width not known yet
        // To be asked about: the cluster, its first column, and where it ends in the row's bytes.
        std::string_view cluster;
        std::size_t column = 0;
        std::size_t request_after = std::string_view::npos;
    };
    Uncertain first_uncertain(std::size_t layout_row, const text::SplitText& text,
                              std::string_view bytes);
    void write_row(std::size_t position, std::size_t layout_row, const text::SplitText& text,
                   std::string& out);
    void write_rows(std::size_t count, const text::SplitText& text, std::string& out);
    void write_line_in_order(LineLayout& layout, const text::SplitText& answer,
                             std::size_t from_row, bool open, std::string& out);
    void grow_past_the_screen(std::size_t rows, const text::SplitText& text, std::string& out);
    void scroll_window_down(std::size_t top, const text::SplitText& text, std::string& out);
    void draw_text(const text::SplitText& text, std::size_t cursor_offset,
                   std::size_t changed_from);
    bool show_whole(const LineText& line, std::size_t changed_from);
    void open_line_from_its_text();
    void flush(std::string& out);
    void lay_out_line();
    [[nodiscard]] TerminalSize size() const;

    Terminal& terminal_;
    DesiredScreen& desired_;
    ClusterWidths& widths_;
    tty::TerminalRequests& requests_;
    const tty::KeysAhead& keys_;
    ActualScreen actual_;
    // The open line's text and the line being edited after it, laid out at the actual width;
    // present from start_line() until the line is handed over, let go or fails.
    std::optional<LineLayout> layout_;
    // Where the last drawing of the line showed a status instead of the text; npos if it did not.
    std::size_t status_from_ = std::string_view::npos;
};

}  // namespace operazioni::screen
