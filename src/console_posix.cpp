// Console layer on POSIX: the terminal is worked directly, with no shell and no outside command.
//
// Escape sequences written to clear the screen (ECMA-48, as xterm and its kin read them):
//   ESC [H    CUP  cursor position, no parameters: the top-left corner
//   ESC [2J   ED   erase the whole display
//   ESC [3J   ED   erase the scrollback too (xterm's extension, shared by most emulators)
//
// Without a terminal there is nothing to clear and no key to press. So when standard output is not
// a terminal, clearing writes nothing; when standard input is not a terminal, waiting writes
// nothing, reads nothing and returns at once, leaving piped input to the dialogue's own reads.
// A terminal that cannot clear (TERM unset, empty or "dumb", as in an editor's shell buffer) is
// like a clear command that cannot run: nothing is written, and the pass goes on. That is the
// program's only look at the environment; the waits are the same on every terminal.
//
// The wait changes the terminal as little as it can, and only while it runs (terminal_mode does
// that, safely under every signal); which bytes make one key is key_reader's job.
//
// Answers are edited with line_editor only when both standard streams are on a terminal that
// can be driven. Otherwise (a pipe, a file, TERM=dumb) reading is the plain stream's, with the
// terminal's own line mode where there is a terminal.
#include "console.h"
#include "key_reader.h"
#include "line_editor.h"
#include "terminal_mode.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string_view>

namespace operazioni::console {

namespace {

constexpr std::string_view clear_sequence = "\x1b[H\x1b[2J\x1b[3J";
constexpr std::string_view wait_prompt = "Premere un tasto per continuare . . . ";

bool terminal_can_clear()
{
    const char* const type = std::getenv("TERM");
    return type != nullptr && *type != '\0' && std::string_view(type) != "dumb";
}

}  // namespace

void clear_screen()
{
    std::cout.flush();
    if (isatty(STDOUT_FILENO) == 1 && terminal_can_clear()) {
        std::cout << clear_sequence << std::flush;
    }
}

void wait_for_key()
{
    std::cout.flush();
    termios settings{};
    if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &settings) != 0) {
        return;
    }
    // Flushed before the mode changes: the text and the terminal settings travel separately.
    std::cout << wait_prompt << std::flush;
    {
        const KeyMode key_mode(settings);
        (void)read_key();
    }
    std::cout << '\n' << std::flush;
}

void enable_line_editing()
{
    if (isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1 && terminal_can_clear()) {
        // Gone at exit before the standard streams are flushed for the last time, and their own
        // buffers put back first.
        static const LineEditing line_editing(std::cin, std::cout);
    }
}

}  // namespace operazioni::console
