// A seam for the tests: a fault of the view, on demand (POSIX only).
#pragma once

#include "text/split_text.h"

#include <string_view>

namespace operazioni::screen {

// Called before each drawing of the line being edited, with its text, and before each line of
// the screen is written again (shown again), with its answer. The program's own definitions
// (view_faults.cpp) do nothing. A test build of the program links some that throw, to prove that
// a fault of the view never costs the answer typed, nor the pass.
void before_drawing(const text::SplitText& text);
void before_writing_again(std::string_view answer);

}  // namespace operazioni::screen
