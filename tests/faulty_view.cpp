// The program with a view that fails on demand, as a broken invariant of the drawing would:
// each drawing of a line that holds the word "guasto" throws, and so does each repaint of an
// answer that holds "rotto". Linked in place of the program's own view_faults.cpp.
#include "screen/view_faults.h"

#include <stdexcept>

namespace operazioni::screen {

void before_drawing(const text::SplitText& text)
{
    if (text.substr(0).find("guasto") != std::string::npos) {
        throw std::out_of_range("a row past the layout's rows");
    }
}

void before_writing_again(std::string_view answer)
{
    if (answer.find("rotto") != std::string_view::npos) {
        throw std::out_of_range("a row past the layout's rows");
    }
}

}  // namespace operazioni::screen
