// What the program makes of its arguments: none starts the pass; --help and --version answer
// and end; anything else is refused. Answering touches neither the terminal nor the screen.
#pragma once

#include <span>

namespace operazioni {

// The exit status for a command line that asks for something other than the pass, once its
// answer is written; or nothing, when there are no arguments and the pass should run.
[[nodiscard]] int answer_arguments(std::span<const char* const> arguments);

}  // namespace operazioni
