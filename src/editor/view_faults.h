// A seam for the tests: a fault of the view, on demand (POSIX only).
#pragma once

#include <string_view>

namespace operazioni::console {

// Called before each drawing of the line being edited, with its text. The program's own
// definition (view_faults.cpp) does nothing. A test build of the program links one that throws,
// to prove that a fault of the view never costs the answer typed.
void before_drawing(std::string_view text);

}  // namespace operazioni::console
