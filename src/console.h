// The console's two effects that the screens rely on. Each platform has its own source file.
//
// Both flush std::cout first, so everything written so far reaches the console (or the pipe)
// before the screen is cleared or the wait begins.
#pragma once

namespace operazioni::console {

// Empties the console; the next text starts at its top-left corner.
void clear_screen();

// Shows a prompt and returns once the user has pressed one key.
void wait_for_key();

// Takes the console for the whole pass, before anything is written. From now on, answers read
// from standard input can be edited before Enter hands them over, where the console does not
// already offer that. Reading is otherwise unchanged.
void start_console();

}  // namespace operazioni::console
