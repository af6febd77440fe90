// The program's own view: no fault on demand. Alone in its file, so that a test build can link a
// definition of its own in its place.
#include "screen/view_faults.h"

namespace operazioni::screen {

void before_drawing(const text::SplitText& /*text*/) {}

void before_writing_again(std::string_view /*answer*/) {}

}  // namespace operazioni::screen
