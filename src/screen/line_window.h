// Which rows of a line taller than the screen are shown, and what the scrollback holds of it
// (POSIX only). Pure bookkeeping: the screen's update writes, this keeps count.
#pragma once

#include <cstddef>

namespace operazioni::screen {

// A line that fits shows all its rows below the prompt. A line taller than the screen shows
// `height` of its rows, from `top`, over the whole screen. Its rows go to the scrollback only in
// order, from the first: `scrolled` of them are there. If one of those changes afterwards, or
// the window jumps past the row after them (the rows between never reach the scrollback), the
// scrollback no longer holds the line as it is, for good. A window that only shows some of
// them on the screen again (Home) leaves them as they were: the scrollback is stale only until
// the window is back right after them, and then the scrollback and the screen hold the line in
// order again, with nothing to write again for it.
//
// Invariants, checked after every change (an assertion in debug builds, std::logic_error
// otherwise, which the line editor survives):
//   - height > 0;
//   - when tall: top + height <= rows, the line's rows as last told (the window is inside it);
//   - when not tall: top == 0;
//   - unless a row in the scrollback changed, or one never reached it: top <= scrolled (the
//     rows in the scrollback are the line's first rows, in order, and the window shows some of
//     them again, or those right after them).
class LineWindow {
public:
    explicit LineWindow(std::size_t height);

    [[nodiscard]] bool tall() const { return tall_; }
    [[nodiscard]] std::size_t height() const { return height_; }
    [[nodiscard]] std::size_t top() const { return top_; }
    [[nodiscard]] std::size_t scrolled() const { return scrolled_; }
    // Whether the scrollback and the window, as they are, fail to hold the line's rows in order.
    [[nodiscard]] bool stale() const { return spoilt_ || top_ != scrolled_; }
    // Whether the window is right after the rows in the scrollback, so that moving it down by
    // line feeds sends the next rows there in order.
    [[nodiscard]] bool follows_scrollback() const { return !stale(); }

    // The row `row` and those after it changed.
    void rows_changed_from(std::size_t row);
    // The line has `rows` rows now; the window stays inside them. A line that fits again shows
    // from the prompt, and what went to the scrollback is stale.
    void line_has(std::size_t rows);
    // The line has just grown past the screen, its rows written in order: the first
    // `rows - height` are in the scrollback, the window shows the last ones.
    void grew_to(std::size_t rows);
    // The window moved to `top` by line feeds from the bottom row, from right after the rows in
    // the scrollback: those it passed are there now, in order.
    void scrolled_down_to(std::size_t top);
    // The window moved to `top` by writing over the screen; nothing more went to the scrollback,
    // so unless it is at or above the row after the scrolled ones, the scrollback can never
    // lead up to it again.
    void jumped_to(std::size_t top);

private:
    void check() const;

    std::size_t height_;
    std::size_t rows_ = 0;
    bool tall_ = false;
    std::size_t top_ = 0;
    std::size_t scrolled_ = 0;
    bool spoilt_ = false;  // a row in the scrollback changed, or one never reached it
};

}  // namespace operazioni::screen
