// Console layer on Windows: the command interpreter's own "cls" and "pause".
//
// What the interpreter returns is not looked at: if it cannot run a command, the program simply
// goes on without clearing or waiting.
#include "console/console.h"

#include <windows.h>

#include <cstdlib>
#include <iostream>

namespace operazioni::console {

const PlatformHelp platform_help = {
    .extra_help_option = "/?",
    .extra_options = "  /?          equivale a --help\n",
    .manual = "LEGGIMI.txt, accanto a operazioni.exe",
    .exit_status_note = "",
};

namespace {

constexpr const char* clear_command = "cls";
constexpr const char* wait_command = "pause";

void run_interpreter(const char* command)
{
    // The interpreter writes to the same console through its own handle, so our text goes first.
    std::cout.flush();
    (void)std::system(command);  // NOLINT(cert-env33-c): fixed built-in command, no outside input
}

}  // namespace

void clear_screen()
{
    run_interpreter(clear_command);
}

void wait_for_key()
{
    run_interpreter(wait_command);
}

void take_standard_streams()
{
    // The C++ library's own buffers stay. A write that fails leaves badbit in std::cout, which
    // its exception mask turns into a failure that main tells; a read error may look like the
    // end of the input.
}

void discard_typed_ahead()
{
    // Fails harmlessly when standard input is no console.
    (void)FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
}

void move_below_the_answer() {}

void start_console()
{
    // The Windows console edits a line itself before handing it over, and the interpreter's
    // pause takes its key itself: nothing to set up.
}

}  // namespace operazioni::console
