// The screen since the last clear: the clear itself, the waits, and showing it again. A wait
// handles every event that can come before its key: a new size writes the screen again, a return
// to the foreground writes the wait prompt again; neither is a key. A fault of the view while a
// wait shows its screen again costs only how it looks.
#include "screen/screen.h"

#include "tty/terminal_mode.h"

#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace operazioni::screen {

using tty::Input;
using tty::KeyMode;

namespace {

constexpr std::string_view wait_prompt = "Premere un tasto per continuare . . . ";

}  // namespace

Screen::Screen(Terminal& terminal, bool output_on_terminal, bool can_clear, bool drawn)
    : terminal_(terminal), update_(terminal, desired_, widths_, keys_.requests(), keys_),
      can_clear_(can_clear), drawn_(drawn)
{
    if (output_on_terminal) {
        output_.emplace(update_);
    }
}

void Screen::clear()
{
    std::cout.flush();
    if (output_ && can_clear_) {
        update_.clear();
    }
}

// A fault of the view (a std::logic_error) costs at most how the screen looks: the wait's prompt
// is written again, as it is, on a row of its own, and the wait goes on.
void Screen::show_again(ShowAgain why)
{
    if (!drawn_) {
        return;
    }
    std::cout.flush();
    try {
        update_.show_again(why);
    } catch (const std::logic_error&) {
        update_.write_open_line_again();
    }
}

void Screen::wait_for_key()
{
    std::cout << wait_prompt << std::flush;
    // One key per wait, and not a byte more taken from the terminal: after the last wait, what
    // was typed or pasted on goes to the shell as it came, whatever its size.
    keys_.read_singly();
    for (;;) {
        const Input input = keys_.next();
        if (input.kind == Input::Kind::answer) {  // a late answer to a width request
            if (input.worthless) {
                widths_.forget_request(input.ticket);
            } else {
                (void)widths_.take_answer(input.ticket, input.column);
            }
            continue;
        }
        if (input.kind == Input::Kind::resized) {
            show_again(ShowAgain::resized);
        } else if (input.kind == Input::Kind::redraw) {
            show_again(ShowAgain::others_wrote);
        } else if (input.kind == Input::Kind::leaving) {
            // No line is edited here: nothing to show first. After a stop, a redraw follows.
            (void)KeyMode::leave_now();
        } else if (input.kind != Input::Kind::paste_ended) {
            break;  // a key, or the end of input
        }
    }
    std::cout << '\n' << std::flush;
}

}  // namespace operazioni::screen
