// The window over a line taller than the screen, alone: which rows it shows, and whether the
// scrollback still holds the line as it is.
#include "screen/line_window.h"

#include <gtest/gtest.h>

namespace {

using operazioni::screen::LineWindow;

// 150 letters in 20x4 grow to 9 rows, the first 5 scrolled away; 50 Backspaces leave 6 rows.
// The window can no longer start after the scrolled rows: three of them show again, so the
// scrollback is stale, and nobody may write the rows from `scrolled` as if they followed it.
TEST(LineWindow, a_line_that_shrinks_under_its_scrolled_rows_leaves_the_scrollback_stale)
{
    LineWindow window(4);
    window.line_has(3);
    EXPECT_FALSE(window.tall());
    window.grew_to(9);
    EXPECT_EQ(window.top(), 5U);
    EXPECT_EQ(window.scrolled(), 5U);
    EXPECT_TRUE(window.follows_scrollback());
    window.line_has(6);
    EXPECT_TRUE(window.tall());
    EXPECT_EQ(window.top(), 2U);
    EXPECT_TRUE(window.stale());
    EXPECT_FALSE(window.follows_scrollback());
    window.line_has(3);  // fits again, from the prompt
    EXPECT_FALSE(window.tall());
    EXPECT_EQ(window.top(), 0U);
    EXPECT_TRUE(window.stale());
}

TEST(LineWindow, rows_reach_the_scrollback_only_in_order)
{
    LineWindow window(4);
    window.grew_to(6);
    window.line_has(12);
    window.scrolled_down_to(8);  // by line feeds, from right after the scrolled rows
    EXPECT_EQ(window.scrolled(), 8U);
    EXPECT_FALSE(window.stale());
    window.jumped_to(3);  // Home: rows already in the scrollback show again
    EXPECT_TRUE(window.stale());

    LineWindow changed(4);
    changed.grew_to(6);
    changed.line_has(20);
    EXPECT_FALSE(changed.stale());
    changed.rows_changed_from(1);  // a row in the scrollback changed
    EXPECT_TRUE(changed.stale());

    LineWindow jumping(4);
    jumping.grew_to(6);
    jumping.line_has(20);
    jumping.jumped_to(10);  // far below: the rows between never went to the scrollback
    EXPECT_EQ(jumping.scrolled(), 2U);
    EXPECT_TRUE(jumping.stale());
    EXPECT_FALSE(jumping.follows_scrollback());
}

// Home on a tall line shows rows that are in the scrollback again, which leaves them as they
// are: once the window is back right after them, nothing need be written again. A row of them
// changed meanwhile, or a window that went further down first, leaves the scrollback stale for
// good.
TEST(LineWindow, a_window_back_after_the_scrolled_rows_follows_them_again)
{
    LineWindow window(4);
    window.grew_to(10);  // rows 0 to 5 in the scrollback
    window.jumped_to(0);
    EXPECT_TRUE(window.stale());
    EXPECT_FALSE(window.follows_scrollback());
    window.jumped_to(6);
    EXPECT_FALSE(window.stale());
    EXPECT_TRUE(window.follows_scrollback());

    LineWindow changed(4);
    changed.grew_to(10);
    changed.jumped_to(0);
    changed.rows_changed_from(3);
    changed.jumped_to(6);
    EXPECT_TRUE(changed.stale());

    LineWindow past(4);
    past.grew_to(10);
    past.line_has(14);
    past.jumped_to(8);  // rows 6 and 7 never reached the scrollback
    past.jumped_to(6);
    EXPECT_TRUE(past.stale());
}

// Erased back to a line that fits, from the window that follows its scrolled rows: those rows
// are in the scrollback and show on the screen again, below the prompt.
TEST(LineWindow, a_tall_line_that_fits_again_leaves_the_scrollback_stale)
{
    LineWindow window(4);
    window.grew_to(9);
    EXPECT_FALSE(window.stale());
    window.line_has(2);
    EXPECT_FALSE(window.tall());
    EXPECT_TRUE(window.stale());
}

// A step that would break the window's invariants is refused where it happens, not three calls
// later in a substring: an assertion in a debug build, an exception the editor survives in any
// other.
void expect_refused(void (*step)(), const char* what)
{
#ifdef NDEBUG
    (void)what;
    EXPECT_THROW(step(), std::logic_error);
#else
    EXPECT_DEATH(step(), what);
#endif
}

TEST(LineWindowDeathTest, a_window_outside_the_line_is_refused)
{
    expect_refused(
        [] {
            LineWindow window(4);
            window.grew_to(9);
            window.jumped_to(7);  // rows 7 to 10 of 9
        },
        "invariants");
    // Far past the line, where top + height would wrap around to a small number.
    expect_refused(
        [] {
            LineWindow window(4);
            window.grew_to(9);
            window.jumped_to(~std::size_t{0} - 1);
        },
        "invariants");
    expect_refused(
        [] {
            LineWindow window(4);
            window.grew_to(2);
        },
        "taller");
}

}  // namespace
