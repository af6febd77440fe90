// The screen since the last clear: the clear itself, the waits, and the two ways of showing it
// again. A wait handles every event that can come before its key: a new size writes the whole
// screen again, a return to the foreground writes the wait prompt again; neither is a key.
#include "screen.h"

#include <iostream>
#include <string>
#include <string_view>

namespace operazioni::console {

namespace {

constexpr std::string_view wait_prompt = "Premere un tasto per continuare . . . ";

}  // namespace

Screen::Screen(bool output_on_terminal, bool can_clear, bool drawn)
    : can_clear_(can_clear), drawn_(drawn)
{
    if (output_on_terminal) {
        output_.emplace();
    }
}

void Screen::clear()
{
    std::cout.flush();
    if (output_ && can_clear_) {
        std::cout << clear_sequence << std::flush;
    }
}

void Screen::repaint()
{
    if (drawn_) {
        std::cout.flush();
        write_to_terminal(std::string(clear_sequence) + output_->screen());
    }
}

void Screen::redraw_current_line()
{
    if (drawn_) {
        std::cout.flush();
        write_to_terminal("\r\x1b[J" + output_->current_line());
    }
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
        } else {
            break;  // a key, or the end of input
        }
    }
    std::cout << '\n' << std::flush;
}

}  // namespace operazioni::console
