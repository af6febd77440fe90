// The window over a tall line, and what of it reached the scrollback.
#include "screen/line_window.h"

#include "screen/view_invariant.h"

#include <algorithm>

namespace operazioni::screen {

LineWindow::LineWindow(std::size_t height) : height_(std::max<std::size_t>(height, 1))
{
    check();
}

void LineWindow::rows_changed_from(std::size_t row)
{
    spoilt_ = spoilt_ || row < scrolled_;
    check();
}

void LineWindow::line_has(std::size_t rows)
{
    rows_ = rows;
    if (tall_ && rows <= height_) {
        // It fits again, from the prompt: what went to the scrollback shows twice now.
        tall_ = false;
        top_ = 0;
        spoilt_ = spoilt_ || scrolled_ > 0;
    } else if (tall_ && top_ + height_ > rows) {
        jumped_to(rows - height_);
        return;
    }
    check();
}

void LineWindow::grew_to(std::size_t rows)
{
    expect(rows > height_, "a line grows past the screen only when it is taller");
    rows_ = rows;
    tall_ = true;
    top_ = rows - height_;
    scrolled_ = top_;
    check();
}

void LineWindow::scrolled_down_to(std::size_t top)
{
    expect(follows_scrollback() && top >= top_,
           "the window scrolls down only from right after the scrollback");
    top_ = top;
    scrolled_ = top;
    check();
}

void LineWindow::jumped_to(std::size_t top)
{
    top_ = top;
    spoilt_ = spoilt_ || top > scrolled_;
    check();
}

void LineWindow::check() const
{
    // Written so that no sum can wrap around: a window far past the line is no window inside it.
    const bool inside = top_ <= rows_ && height_ <= rows_ - top_;
    const bool holds =
        height_ > 0 && (tall_ ? inside : top_ == 0) && (spoilt_ || top_ <= scrolled_);
    expect(holds, "the window over a tall line keeps its invariants");
}

}  // namespace operazioni::screen
