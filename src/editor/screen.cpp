// The screen since the last clear: the clear itself, the waits, and the two ways of showing it
// again. A wait handles every event that can come before its key: a new size writes the screen
// again, a return to the foreground writes the wait prompt again; neither is a key.
//
// Sequences (ECMA-48, and xterm's extension to ED):
//   CR, LF     back to the first column; down one row, scrolling at the bottom
//   ESC [J     erase from the cursor to the end of the screen
// and the clear (terminal_output's clear_sequence).
#include "editor/screen.h"

#include "console/terminal_mode.h"
#include "editor/line_layout.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>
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

void Screen::write_open_line_again()
{
    own_ = false;
    // Autowrap on again: the fault may have come while it was off.
    std::string out = std::string(autowrap_on) + "\r\n";
    append_rows(lines_.lines().back(), true, out);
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
void Screen::append_rows(const ScreenLines::Line& line, bool open, std::string& out)
{
    const std::size_t width = terminal_width();
    LineLayout layout(line.text, width, widths_);
    std::size_t rows = layout.all_rows(line.answer);
    // After a full last row comes an empty one, for the cursor; the newline takes its place.
    if (rows > 1 && layout.row(rows - 1).begin == layout.row(rows - 1).end) {
        --rows;
    }
    RowsInOrder in_order(width);
    for (std::size_t row = 0; row < rows; ++row) {
        const std::string bytes = layout.row_bytes(line.answer, row);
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
    std::string out;
    if (own_) {
        out = clear_sequence;
        for (std::size_t index = 0; index < lines_.lines().size(); ++index) {
            append_rows(lines_.lines()[index], index + 1 == lines_.lines().size(), out);
        }
    } else {
        out = "\r\x1b[J";
        append_rows(lines_.lines().back(), true, out);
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

void Screen::wait_for_key()
{
    std::cout << wait_prompt << std::flush;
    for (;;) {
        const Input input = keys_.next(widths_.answer_expected());
        if (input.kind == Input::Kind::key && widths_.take_answer(input.key)) {
            continue;  // a late answer to a width request, no key
        }
        if (input.kind == Input::Kind::resized) {
            repaint();
        } else if (input.kind == Input::Kind::redraw) {
            redraw_current_line();
        } else if (input.kind == Input::Kind::leaving) {
            KeyMode::leave_now();  // no line is edited here: nothing to show first
        } else if (input.kind != Input::Kind::paste_ended) {
            break;  // a key, or the end of input
        }
    }
    std::cout << '\n' << std::flush;
}

}  // namespace operazioni::console
