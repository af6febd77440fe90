// The screen since the last clear: the clear itself, the waits, and the two ways of showing it
// again. A wait handles every event that can come before its key: a new size writes the screen
// again, a return to the foreground writes the wait prompt again; neither is a key. A fault of
// the view while a wait shows its screen again costs only how it looks.
//
// Lines are written again row by row in order (terminal_output's RowsInOrder), with autowrap on,
// since a full row of ASCII runs on into the next by the terminal's pending wrap.
//
// Sequences (ECMA-48, xterm's extension to ED, and DEC's private mode 7):
//   CR, LF     back to the first column; down one row, scrolling at the bottom
//   ESC [J     erase from the cursor to the end of the screen
//   ESC [?7h   autowrap on
// and the clear (terminal_output's clear_sequence).
#include "editor/screen.h"

#include "console/terminal_mode.h"
#include "editor/line_layout.h"
#include "editor/view_faults.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace operazioni::console {

namespace {

constexpr std::string_view wait_prompt = "Premere un tasto per continuare . . . ";

std::size_t terminal_width()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return 80;
    }
    return size.ws_col;
}

}  // namespace

Screen::Screen(bool output_on_terminal, bool can_clear, bool drawn)
    : can_clear_(can_clear), drawn_(drawn)
{
    if (output_on_terminal) {
        output_.emplace(lines_);
    }
}

LineDrawing& Screen::start_line()
{
    drawing_.reset();
    return drawing_.emplace(*this);
}

void Screen::write_open_line_again(std::string_view answer)
{
    own_ = false;
    // Autowrap on again: the fault may have come while it was off.
    std::string out = std::string(autowrap_on) + "\r\n";
    append_rows(lines_.open_text(), answer, true, out);
    write_to_terminal(out);
}

void Screen::clear()
{
    std::cout.flush();
    if (output_ && can_clear_) {
        write_to_terminal(clear_sequence);
        lines_.clear();
        own_ = true;
    }
}

// A line's rows, written in order from the first column. A closed line ends with its newline;
// the open one with the cursor after its text.
void Screen::append_rows(std::string_view text, std::string_view answer, bool open,
                         std::string& out)
{
    before_writing_again(answer);
    const std::size_t width = terminal_width();
    LineLayout layout(std::string(text), width, widths_);
    std::size_t rows = layout.all_rows(answer);
    // After a full last row comes an empty one, for the cursor; the newline takes its place.
    if (rows > 1 && layout.row(rows - 1).begin == layout.row(rows - 1).end) {
        --rows;
    }
    RowsInOrder in_order(width);
    for (std::size_t row = 0; row < rows; ++row) {
        const std::string bytes = layout.row_bytes(answer, row);
        if (row == 0) {
            in_order.rest_of_row(out, bytes, 0, layout.row(row).columns);
        } else {
            in_order.new_row(out, bytes, layout.row(row).columns);
        }
    }
    if (!open) {
        out += "\r\n";
    }
}

void Screen::repaint()
{
    if (!drawn_) {
        return;
    }
    std::cout.flush();
    // Autowrap on: rows in order may run on by it, and another program may have turned it off
    // while this one was stopped.
    std::string out(autowrap_on);
    if (own_) {
        out += clear_sequence;
        for (std::size_t index = 0; index < lines_.lines().size(); ++index) {
            const ScreenLines::Line& line = lines_.lines()[index];
            append_rows(line.text, line.answer, index + 1 == lines_.lines().size(), out);
        }
    } else {
        out += "\r\x1b[J";
        append_rows(lines_.open_text(), {}, true, out);
    }
    write_to_terminal(out);
    if (drawing_) {
        drawing_->start_over();
    }
}

void Screen::redraw_current_line()
{
    own_ = false;
    repaint();
}

// A wait's screen written again. A fault of the view (a std::logic_error) costs at most how the
// screen looks: the wait's prompt is written again, as it is, on a row of its own, and the wait
// goes on.
void Screen::show_again(bool resized)
{
    try {
        if (resized) {
            repaint();
        } else {
            redraw_current_line();
        }
    } catch (const std::logic_error&) {
        own_ = false;
        write_to_terminal(std::string(autowrap_on) + "\r\n" + lines_.open_text());
    }
}

void Screen::wait_for_key()
{
    std::cout << wait_prompt << std::flush;
    for (;;) {
        const Input input = keys_.next();
        if (input.kind == Input::Kind::answer) {
            (void)widths_.take_answer(input.column);  // a late answer to a width request
            continue;
        }
        if (input.kind == Input::Kind::resized || input.kind == Input::Kind::redraw) {
            show_again(input.kind == Input::Kind::resized);
        } else if (input.kind == Input::Kind::leaving) {
            KeyMode::leave_now();  // no line is edited here: nothing to show first
        } else if (input.kind != Input::Kind::paste_ended) {
            break;  // a key, or the end of input
        }
    }
    std::cout << '\n' << std::flush;
}

}  // namespace operazioni::console
