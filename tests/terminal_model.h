// A terminal emulator's model, in the process: it takes the place of the real terminal behind the
// drawing, so that a test sees in milliseconds the screen, scrollback and cursor that xterm would
// show. It obeys the few controls the drawing writes, as xterm does (the pending wrap at the last
// column, wide characters at the margin, scrolling into the scrollback), and lists any other
// sequence as unknown, for the tests to fail on. Clusters and their widths are the program's own
// (edited_line.h), unless a test makes the model disagree with set_width().
//
// Like every terminal, it remembers which rows the text wrapped from (a row filled and the next
// character went on to the next row): those rows and the one after make one logical line, which
// a copy from the screen takes whole. At a new size it either cuts and pads its rows, as xterm,
// urxvt and st do, or, made with Resizing::reflows, wraps each logical line again at the new
// width and keeps the cursor on the same character of its logical line, as tmux, VTE and kitty do.
#pragma once

#include "screen/terminal.h"

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// Where the cursor is, from 0. `pending_wrap`: a character was written in the last column with
// autowrap on, and the next printable one goes first to the start of the next row.
struct ModelCursor {
    std::size_t row = 0;
    std::size_t column = 0;
    bool pending_wrap = false;
    friend bool operator==(const ModelCursor&, const ModelCursor&) = default;
    friend void PrintTo(const ModelCursor& cursor, std::ostream* out)  // for GoogleTest
    {
        *out << "{row " << cursor.row << ", column " << cursor.column
             << (cursor.pending_wrap ? ", wrap pending}" : "}");
    }
};

// Where the cursor was when the program asked for it with ESC[6n, from 1 as the answer says.
struct PositionRequest {
    std::size_t row = 0;
    std::size_t column = 0;
    friend bool operator==(const PositionRequest&, const PositionRequest&) = default;
    friend void PrintTo(const PositionRequest& request, std::ostream* out)  // for GoogleTest
    {
        *out << "{row " << request.row << ", column " << request.column << "}";
    }
};

// Invariants, after every write (asserted in debug builds; invariants_hold() for the others):
// - the grid has as many rows and columns as size() says, never 0 of either;
// - the cursor is on the grid, and a pending wrap only in the last column;
// - a cell is empty (no bytes), a cluster one or two columns wide, or the continuation of the
//   wide cluster just before it: a wide cluster is always followed by its continuation, and a
//   continuation never stands in column 0 or after anything but a wide cluster.
// What a terminal does with its rows at a new size.
enum class Resizing { cuts, reflows };

class TerminalModel final : public operazioni::screen::Terminal {
public:
    // Throws if either is 0.
    TerminalModel(std::size_t columns, std::size_t rows, Resizing resizing = Resizing::cuts);

    // The Terminal: the program's bytes go into the transcript and are obeyed.
    void write(std::string_view bytes) override;
    operazioni::screen::TerminalSize size() override { return {columns_, rows_}; }
    void set_way_out(std::string_view bytes) override;
    bool input_pending() override { return input_pending_; }

    // What the test sets.
    void set_input_pending(bool pending) { input_pending_ = pending; }
    // The model draws `cluster` `columns` wide (0, 1 or 2; else throws), whatever the program
    // counts: a terminal whose width tables differ from the program's.
    void set_width(std::string cluster, int columns);
    // The window's new size (not 0). A model that cuts cuts its rows and columns at the bottom
    // and right or pads them with empty cells; the cursor is clamped. One that reflows wraps each
    // logical line of the screen again at the new width (the empty cells at the end of a row that
    // wrapped, left by a wide character that did not fit, are dropped), from the top row; rows
    // that no longer fit go to the scrollback, and the cursor stays on its character. Either way
    // the cursor's pending wrap is dropped.
    void resize(std::size_t columns, std::size_t rows);
    // Another program (a shell, say) writes to the same terminal: obeyed through the same parser
    // (a sequence the program left unfinished goes on), but not in the transcript.
    void shell_writes(std::string_view text);
    // What a signal's handler does: the last way out is obeyed, as shell_writes() would.
    void apply_way_out();

    // What the test reads.
    // Each row's text, continuations left out, empty cells as spaces, trailing spaces trimmed.
    [[nodiscard]] std::vector<std::string> screen_rows() const;
    // The screen's logical lines, each its rows' text run together (the empty cells at the end
    // of a row that wrapped left out), trailing spaces trimmed: what a copy from the screen gives.
    [[nodiscard]] std::vector<std::string> logical_lines() const;
    // The cluster in a cell ("" for an empty cell; a wide one's in both of its cells).
    [[nodiscard]] std::string cluster_at(std::size_t row, std::size_t column) const;
    // Whether the text wrapped from the screen's row `row` to the next one.
    [[nodiscard]] bool wraps(std::size_t row) const { return wrapped_.at(row); }
    // The rows scrolled off the top, oldest first, trimmed as screen_rows().
    [[nodiscard]] const std::vector<std::string>& scrollback() const { return scrollback_; }
    [[nodiscard]] const ModelCursor& cursor() const { return cursor_; }
    [[nodiscard]] bool autowrap() const { return autowrap_; }
    [[nodiscard]] bool bracketed_paste() const { return bracketed_paste_; }
    // Bytes given to write() since the start; the transcript holds those since it was cleared.
    [[nodiscard]] std::size_t bytes_written() const { return bytes_written_; }
    [[nodiscard]] const std::string& transcript() const { return transcript_; }
    void clear_transcript() { transcript_.clear(); }
    // The bytes of the last set_way_out() (empty before any), and how many calls there were.
    [[nodiscard]] const std::string& way_out() const { return way_out_; }
    [[nodiscard]] std::size_t way_out_calls() const { return way_out_calls_; }
    // How many ESC[c (primary device attributes) were asked.
    [[nodiscard]] std::size_t attribute_requests() const { return attribute_requests_; }
    // Every ESC[6n, in order.
    [[nodiscard]] const std::vector<PositionRequest>& position_requests() const
    {
        return position_requests_;
    }
    // Every sequence or byte the model does not obey, all but printable ASCII as \xHH; tests expect
    // none. Invalid UTF-8, C1 controls and controls but CR, LF, BS and ESC count too.
    [[nodiscard]] const std::vector<std::string>& unknown_sequences() const { return unknown_; }
    [[nodiscard]] bool invariants_hold() const;

private:
    struct Cell {
        std::string cluster;  // empty: an empty cell, or a continuation
        int width = 0;        // 0 (empty), 1 or 2
        bool continuation = false;
    };
    using Row = std::vector<Cell>;
    enum class State { ground, escape, csi };

    void interpret(std::string_view bytes);
    void ground_byte(char byte);
    void flush_text(bool keep_unfinished);
    void put_cluster(std::string_view cluster);
    void join_previous(std::string_view cluster);
    void control(char byte);
    void csi_dispatch();
    bool set_mode(char final, const std::vector<std::size_t>& numbers);
    bool obey(char final, const std::vector<std::size_t>& numbers);
    bool erase_display(std::size_t which);
    void unknown(std::string_view bytes);
    void line_feed();
    void reflow(std::size_t columns, std::size_t rows);
    struct LogicalLine;
    [[nodiscard]] std::vector<LogicalLine> take_apart() const;
    struct Rewrapped;
    static void put_together(const LogicalLine& line, std::size_t columns, Rewrapped& into);
    void erase_cells(std::size_t row, std::size_t from, std::size_t to);
    void split_wide_at(std::size_t row, std::size_t column);
    [[nodiscard]] int width_of(std::string_view cluster) const;
    [[nodiscard]] Cell& cell(std::size_t row, std::size_t column);
    [[nodiscard]] static std::string row_text(const Row& row);
    [[nodiscard]] static bool cells_hold(const Row& row);

    std::size_t columns_;
    std::size_t rows_;
    std::vector<Row> grid_;
    std::vector<bool> wrapped_;  // per row of the grid: the text wrapped from it to the next
    Resizing resizing_;
    std::vector<std::string> scrollback_;
    ModelCursor cursor_;
    bool autowrap_ = true;
    bool bracketed_paste_ = false;
    bool input_pending_ = false;
    std::map<std::string, int, std::less<>> widths_;

    State state_ = State::ground;
    std::string text_;      // printable bytes not yet put on the grid
    std::string sequence_;  // the escape sequence so far

    std::size_t bytes_written_ = 0;
    std::string transcript_;
    std::string way_out_;
    std::size_t way_out_calls_ = 0;
    std::vector<PositionRequest> position_requests_;
    std::size_t attribute_requests_ = 0;
    std::vector<std::string> unknown_;
};

}  // namespace testing_support
