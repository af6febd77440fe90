// The console's two effects that the screens rely on. Each platform has its own source file.
//
// Both flush std::cout first, so everything written so far reaches the console (or the pipe)
// before the screen is cleared or the wait begins.
#pragma once

#include <string_view>

namespace operazioni::console {

// What the usage (--help) says that differs from one platform to another.
struct PlatformHelp {
    std::string_view extra_help_option;  // the platform's own way to ask for help, if any
    std::string_view extra_options;      // the usage's line for it
    std::string_view manual;             // where the whole manual is
    std::string_view exit_status_note;   // what the exit status can also be here
};
extern const PlatformHelp platform_help;

// Empties the console; the next text starts at its top-left corner.
void clear_screen();

// Shows a prompt and returns once the user has pressed one key.
void wait_for_key();

// Puts standard input and output on buffers that throw a SystemFailure (system_failure.h) for a
// read or a write that fails, where the C++ library's own buffers may take a read error for the
// end of the input and leave a write error in a state bit. Called once, first of all.
void take_standard_streams();

// Throws away what was typed or pasted and not read yet, when the pass ends on a failure: it was
// meant for the pass, and the shell would otherwise read it as its commands.
void discard_typed_ahead();

// Before a failure is told while an answer is edited: the cursor goes below the whole answer, to
// a row of its own, so that the message is not written onto it. Elsewhere nothing is written:
// through pipes, and in the console's own line mode, the message starts a row already.
void move_below_the_answer();

// Takes the console for the whole pass, before anything is written. From now on, answers read
// from standard input can be edited before Enter hands them over, where the console does not
// already offer that. Reading is otherwise unchanged.
void start_console();

}  // namespace operazioni::console
