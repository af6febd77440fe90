// The program with a view that fails on demand: each drawing of a line that holds the word
// "guasto" throws, as a broken invariant of the drawing would. Linked in place of the program's
// own view_faults.cpp.
#include "editor/view_faults.h"

#include <stdexcept>

namespace operazioni::console {

void before_drawing(std::string_view text)
{
    if (text.find("guasto") != std::string_view::npos) {
        throw std::out_of_range("a row past the layout's rows");
    }
}

}  // namespace operazioni::console
