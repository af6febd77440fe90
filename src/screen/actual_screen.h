// What the terminal shows, as far as the program knows, and the only code that writes rows on it
// (POSIX only). Every byte that moves the cursor or writes a row goes out through here, so the
// model and the terminal move together.
#pragma once

#include "screen/line_window.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace operazioni::screen {

// Whether every byte is ASCII: one column each on any terminal.
bool is_all_ascii(std::string_view bytes);

// Appends the bytes of a row from `from` on (0, or the end of what it showed before), as they
// are written: a row of ASCII as it is, any other with autowrap off, so that a cluster that the
// terminal draws wider than counted is cut at the margin instead of wrapping. The bytes come
// from shown(), so they hold no control character. A row that reaches the margin, with every
// width in it known, has its last cluster written with autowrap on, so that the cursor waits at
// the margin and the next row can go on by the terminal's own wrap: true then.
bool append_row(std::string& out, std::string_view bytes, std::size_t from, bool reaches_margin,
                bool widths_known);

// A cursor position request in the write of a row, after the cluster of the row's bytes from
// `begin` to `after`: right after it in its place, and then the cursor goes back to
// `resume_column`, where the layout has the rest of the row start, so that each request of a
// row measures from a column known, whatever the one before it found. Or, `alone`, after the
// cluster written by itself at the row's first column before the row is written over it: for a
// cluster that may reach the margin in its place, where the terminal's answer could not tell a
// cluster that fits from one cut short.
struct RowRequest {
    std::size_t begin = 0;
    std::size_t after = 0;
    std::size_t resume_column = 0;
    bool alone = false;
};

// One row of the screen, as last written.
struct ShownRow {
    std::string bytes;
    std::size_t columns = 0;
    // False once something else may have been written on it: it is written again whole.
    bool known = true;
    // It holds a width not measured yet, so the terminal's columns after it are not known: it is
    // written whole, never added to at the cursor.
    bool uncertain = false;
    // A request in it was followed by the cursor's move back to where the layout has the rest:
    // where a width turns out other than counted, its clusters may show over one another.
    bool moved_back = false;
    // The terminal wrapped from it to the row below: the two are one logical line to it, which
    // it copies whole and, if it reflows, moves as one at a new size.
    bool wraps = false;
};

// The screen from an anchor: the row where the open line starts (the line the cursor is on, with
// the program's text and, while a line is edited, that line after it), or, for a line taller
// than the screen, the screen's top row. Positions count rows from the anchor. Above the anchor
// are the program's closed lines since the last clear, if `own()`, or text of others.
//
// Invariants, checked after every change (an assertion in debug builds, std::logic_error
// otherwise, which the line editor survives as a fault of the view):
//   - width > 0 and height > 0;
//   - rows is never empty, and the cursor is on one of them or on the row right below them,
//     left empty by an erase;
//   - no row holds more columns than the width (one laid out wider is cut at the margin);
//   - a pending wrap is only on a full row with no width unknown, with the cursor's column
//     unknown;
//   - only a row with another below it wraps;
//   - a known column is inside the row: at most width - 1;
//   - when the window is tall, no more rows than the screen's height are kept.
class ActualScreen {
public:
    ActualScreen() { check(); }

    [[nodiscard]] std::size_t width() const { return width_; }
    [[nodiscard]] std::size_t height() const { return height_; }
    [[nodiscard]] const std::vector<ShownRow>& rows() const { return rows_; }
    [[nodiscard]] std::size_t cursor_row() const { return cursor_row_; }
    [[nodiscard]] std::optional<std::size_t> cursor_column() const { return cursor_column_; }
    [[nodiscard]] bool pending_wrap() const { return pending_wrap_; }
    // Everything on the screen, and in the scrollback, since the last clear is the program's own.
    [[nodiscard]] bool own() const { return own_; }
    LineWindow& window() { return window_; }
    [[nodiscard]] const LineWindow& window() const { return window_; }

    // The terminal was cleared: the anchor is its top row, and all of it is the program's own.
    void cleared(std::size_t width, std::size_t height);
    // The screen alone was cleared: the anchor is its top row, and the scrollback holds what it
    // held, so all is the program's own only if it was before.
    void screen_cleared(std::size_t width, std::size_t height);
    // Others may have written anywhere (a stop, then fg): nothing is known but that the cursor
    // is at the start of a row of its own, which is where the open line starts now. Nothing
    // above it is the program's own any more.
    void forget(std::size_t width, std::size_t height);
    // The open line, as its own text alone puts it: rows from the anchor, and the cursor after
    // them, where a terminal's own output leaves it (waiting at the margin after a full row).
    void open_line_is(std::vector<ShownRow> rows, bool wrap_pending);
    // The cursor went to the start of the row below the last one shown, which starts a new open
    // line (the newline that closes a line).
    void new_line_below();

    // Moves the cursor to `column` of the row at `position` (a row below the last one comes by
    // line feeds, which scroll at the bottom).
    void move_to(std::size_t position, std::size_t column, std::string& out);
    // Writes `bytes`, a row of `columns` columns, at `position`: only what it gained when it only
    // grew at the cursor; otherwise from the row's start, and erased after. A row below another
    // that does not wrap yet is reached by the terminal's wrap from the end of that one, so that
    // every row of the open line joins the one above it (a row written empty, or erased, undoes
    // the wrap into it: the row above ends the logical line), unless a cluster of it is measured
    // alone. `requests`, in the order of the bytes, are cursor position requests to go in the
    // row's write (with autowrap off around it), the bytes of each from `ask`, called with its
    // index only if it is written; `uncertain`: the row holds a width not known yet. Returns how
    // many requests were written.
    std::size_t write_row(std::size_t position, std::string bytes, std::size_t columns,
                          std::span<const RowRequest> requests, bool uncertain, std::string& out,
                          const std::function<std::string_view(std::size_t)>& ask = {});
    // Whether the row at `position`, to show `bytes` (`uncertain`: with a width not known yet),
    // would be joined to the row above by the terminal's wrap if it were written now, and is not
    // yet: then a row that shows what it should already is still to be written.
    [[nodiscard]] bool can_wrap_into(std::size_t position, std::string_view bytes,
                                     bool uncertain) const;
    // The row at `position` shows what it should already; only its columns or whether it holds
    // a width not known yet changed.
    void row_settled(std::size_t position, std::size_t columns, bool uncertain);
    // The rows from `count` on are erased.
    void erase_from(std::size_t count, std::string& out);
    // The first `count` rows went up into the scrollback: the anchor moves down by as many.
    void rows_scrolled_away(std::size_t count);
    // Nothing of what is shown can be trusted: every row is written again in full.
    void distrust_rows();
    // A width measured is not the one the rows were written with: those that hold a width not
    // known yet and were written with moves back after requests may show other than their bytes,
    // and each is written again in full.
    void distrust_moved_back_rows();

    // Where the cursor goes if a signal ends or stops the program now: after the last row's
    // text, so that the shell writes below all that is shown.
    [[nodiscard]] std::string way_out() const;

private:
    bool wrap_into(std::size_t position, std::string_view bytes, bool uncertain, std::string& out);
    void unwrap(std::size_t position, std::string& out);
    void check() const;

    std::size_t width_ = 80;
    std::size_t height_ = 24;
    std::vector<ShownRow> rows_{1};
    std::size_t cursor_row_ = 0;
    std::optional<std::size_t> cursor_column_ = 0;  // unknown after a full row, or an unsure width
    bool pending_wrap_ = false;  // the cursor waits at the margin after a full row
    bool own_ = false;
    // The rows shown of a line taller than the screen: positions are then the screen's rows,
    // from its top.
    LineWindow window_{1};
};

}  // namespace operazioni::screen
