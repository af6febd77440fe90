// The one update: from the screen the program wants (desired_screen, and the line being edited
// laid out after its prompt) and the screen it last left (actual_screen), it writes the
// difference (POSIX only).
#pragma once

#include "screen/actual_screen.h"
#include "screen/desired_screen.h"
#include "screen/line_layout.h"
#include "screen/terminal.h"
#include "text/split_text.h"
#include "tty/keys_ahead.h"
#include "tty/terminal_requests.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace operazioni::screen {

class ClusterWidths;

// A list drawn on the rows below the line (F7's answers), one item a row, numbered from 1 and
// cut at the margin, the selected one marked. Where the screen has fewer rows left below the
// line than the list has items, as many as fit are shown around the selected one; a line as tall
// as the screen leaves no room for any.
struct ListBelow {
    std::span<const std::shared_ptr<std::string>> items{};
    std::size_t selected = 0;
};

// What the update draws of the line being edited: its text, and the cursor in it (in bytes, on
// a cluster boundary). The text may come in two pieces, parted on a cluster boundary.
struct LineText {
    text::SplitText text;
    std::size_t cursor = 0;
    // Shown in place of the text after the cursor, when there is one (the hint of a key that
    // waits for a character, or a search shown in place of the whole line, the cursor then at
    // 0); the next drawing without it writes that text again. {} lets LineText{text, cursor}
    // leave it out, as it does the list.
    // NOLINTNEXTLINE(readability-redundant-member-init)
    std::string_view status{};
    // Where the cursor goes in the status, in bytes on a cluster boundary: 0 is its start.
    std::size_t status_cursor = 0;
    // NOLINTNEXTLINE(readability-redundant-member-init)
    ListBelow list{};
};

// Why the screen is shown again.
enum class ShowAgain {
    resized,       // the terminal has a new size
    others_wrote,  // a stop, then fg: the shell wrote on the screen meanwhile
    asked,         // the user asked (Ctrl-L): the screen, not its scrollback, is cleared and
                   // written again
};

class ScreenUpdate {
public:
    // Width requests are written through `requests`, unless `keys` shows that their answers
    // would come amid what the terminal is sending.
    ScreenUpdate(Terminal& terminal, DesiredScreen& desired, ClusterWidths& widths,
                 tty::TerminalRequests& requests, const tty::KeysAhead& keys);

    [[nodiscard]] const ActualScreen& actual() const { return actual_; }

    // The terminal is cleared.
    void clear();
    // The program's own text (a prompt, a result, the wait's prompt), plain but for newlines.
    void program_writes(std::string_view text);

    // A line is edited after the open line's text from now on; nothing of it is on the screen.
    void start_line();
    // No line is edited any more, or its drawing failed: its layout is let go.
    void drop_line()
    {
        layout_.reset();
        status_from_ = std::string_view::npos;
    }
    [[nodiscard]] bool line_started() const { return layout_.has_value(); }

    // Brings the screen to the line as it is, the cursor on its cluster. The text is unchanged
    // before `changed_from` since the last drawing.
    void draw(const LineText& line, std::size_t changed_from);
    // Enter: the whole line is shown as it is handed over, and the cursor goes to the start of
    // the row below it, as the echo of Enter does in line mode. The line is the desired screen's
    // from now on.
    void finish(const LineText& line, std::size_t changed_from);
    // A signal ends or stops the program: the whole line is shown, as at Enter, and the cursor
    // left after its end, so that the shell writes below all of it. The line is unchanged.
    void leave(const LineText& line, std::size_t changed_from);

    // The screen written again, for `why`. When the user asked, the screen (never its
    // scrollback) is cleared and every line written again; so it is after a new size, the
    // scrollback cleared too, where all that the two hold since the last clear is the program's
    // own. Either only while the desired screen still holds every line since that clear.
    // Otherwise the open line is written again from its first row (after a new size, or when the
    // user asked), or from the start of the cursor's row (after others wrote), and what others
    // wrote above it stays. A line being edited is drawn anew by the next draw().
    //
    // Where that first row went at a new size depends on the terminal: one that reflows moves
    // the open line as the one logical line it is, one that does not leaves its rows where they
    // were. While a line is edited, the terminal is asked where its cursor went, and nothing is
    // drawn until it answers (take_answer()): the column tells the two apart.
    void show_again(ShowAgain why);
    // An answer to a position request: true if it was this update's (after others wrote, where
    // the open line starts; after a new size, where the cursor went: the line is then written
    // again, to be drawn by the next draw()); false if it is someone else's. `row` and `column`
    // from 1, or 0 where the terminal showed that it does not answer.
    bool take_answer(tty::Ticket ticket, std::size_t row, std::size_t column);
    // Whether the update waits for the terminal to say where the line went at a new size.
    [[nodiscard]] bool waiting_for_the_line() const { return moved_.has_value(); }
    // After a fault of the view: the open line's text again, and `answer` after it, on a row of
    // their own below what the fault left, which is never again taken for the program's own;
    // plainly, if laying them out fails too.
    void write_open_line_again(std::string_view answer = {});
    // Enter, where the line could not be drawn: the cursor to the start of the row below.
    void end_line();

private:
    // The open line as it was shown when the terminal took a new size, with others' text above
    // it: what tells where its first row went.
    struct MovedLine {
        std::vector<tty::Ticket> tickets;  // the requests asked since; the last one counts
        // On a terminal that does not reflow: the rows up to the first, and the cursor's column,
        // cut to every width it has had since.
        std::size_t rows_up = 0;
        std::size_t column = 0;
        // On one that reflows: the logical lines above the cursor's, the cursor's up to the
        // cursor, and the cluster under the cursor, as shown.
        std::vector<std::string> lines_above;
        std::string before_cursor;
        std::string under_cursor;
    };
    struct Reflowed {
        std::size_t rows_up = 0;
        std::size_t column = 0;
    };
    [[nodiscard]] std::optional<MovedLine> where_the_line_is() const;
    [[nodiscard]] Reflowed reflowed(const MovedLine& line, std::size_t width);
    void write_open_line_from(std::size_t rows_up, std::string& out, bool ask_where = false);
    void write_lines_again(bool all, std::string& out);
    void settle_the_line(std::size_t row, std::size_t column);
    [[nodiscard]] std::optional<std::size_t> anchor_row() const;
    void note_rows_used();

    // The clusters of a row whose widths are not known yet.
    struct Uncertain {
        bool found = false;  // the row holds one
        // Those to be asked about, in the row's order: each cluster and its first column, and
        // the request that follows it in the row's bytes.
        std::vector<std::string_view> clusters;
        std::vector<std::size_t> columns;
        std::vector<RowRequest> requests;
    };
    Uncertain uncertain_clusters(std::size_t layout_row, const text::SplitText& text,
                                 std::string_view bytes);
    void write_row(std::size_t position, std::size_t layout_row, const text::SplitText& text,
                   std::string& out);
    void write_rows(std::size_t count, const text::SplitText& text, std::string& out);
    void write_line_in_order(LineLayout& layout, const text::SplitText& answer,
                             std::size_t from_row, bool open, std::string& out);
    void grow_past_the_screen(std::size_t rows, const text::SplitText& text, std::string& out);
    void scroll_window_down(std::size_t top, const text::SplitText& text, std::string& out);
    void draw_text(const text::SplitText& text, std::size_t cursor_offset, std::size_t changed_from,
                   const ListBelow& list);
    std::size_t write_list(const ListBelow& list, std::size_t first, std::string& out);
    bool show_whole(const LineText& line, std::size_t changed_from);
    void open_line_from_its_text();
    void flush(std::string& out);
    void lay_out_line();
    [[nodiscard]] TerminalSize size() const;

    Terminal& terminal_;
    DesiredScreen& desired_;
    ClusterWidths& widths_;
    tty::TerminalRequests& requests_;
    const tty::KeysAhead& keys_;
    ActualScreen actual_;
    // The open line's text and the line being edited after it, laid out at the actual width;
    // present from start_line() until the line is handed over, let go or fails.
    std::optional<LineLayout> layout_;
    // Where the last drawing of the line showed a status instead of the text; npos if it did not.
    std::size_t status_from_ = std::string_view::npos;
    // The open line when a new size came after others wrote, until the terminal says where its
    // cursor went.
    std::optional<MovedLine> moved_;
    // Whether this terminal reflows, once an answer has shown it.
    std::optional<bool> reflows_;
    // The screen's row (from 0) the open line started on when it was last known, where others
    // wrote above it, at the screen's height then; the rows below it used since, which may have
    // scrolled it up; and the request that is to tell it.
    std::optional<std::size_t> anchor_;
    std::size_t anchor_height_ = 0;
    std::size_t rows_used_ = 0;
    std::optional<tty::Ticket> anchor_asked_;
};

}  // namespace operazioni::screen
