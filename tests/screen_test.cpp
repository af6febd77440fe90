// The screen in the process, drawn on a terminal model instead of a real terminal: the update
// after a stop, a new size, a fault of the view and Ctrl-L; the way out a signal's handler
// writes; and random sessions in which the actual screen must always be what the terminal shows.
#include "editor/edited_line.h"
#include "random_case.h"
#include "screen/screen.h"
#include "terminal_model.h"
#include "text/unicode.h"
#include "tty/keys_ahead.h"
#include "tty/terminal_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using operazioni::editor::EditedLine;
using operazioni::screen::Screen;
using operazioni::screen::ShowAgain;
using testing_support::literal;
using testing_support::RandomCase;
using testing_support::TerminalModel;

std::string describe(const std::vector<std::string>& rows)
{
    std::string text;
    for (const std::string& row : rows) {
        text += "|" + row + "|\n";
    }
    return text;
}

// The terminal's answers to the position requests written since the `answered` first ones, as
// the line editor hands them on: to the update if they are its own, else to the widths. Tickets
// are issued from 1, one per request, in order. Returns whether there was any.
bool answer_requests(Screen& screen, const TerminalModel& terminal, std::size_t& answered)
{
    const bool any = answered < terminal.position_requests().size();
    for (; answered < terminal.position_requests().size(); ++answered) {
        const operazioni::tty::Ticket ticket{answered + 1};
        const std::size_t column = terminal.position_requests()[answered].column;
        const std::size_t row = terminal.position_requests()[answered].row;
        if (!screen.update().take_answer(ticket, row, column)) {
            (void)screen.widths().take_answer(ticket, column);
        }
    }
    return any;
}

// A screen on a model terminal, as the program has it: std::cout's text through the screen's
// output, and one line edited at a time.
class ScreenOnModel : public ::testing::Test {
protected:
    explicit ScreenOnModel(std::size_t columns = 80, std::size_t rows = 24)
        : terminal_(columns, rows)
    {
    }

    void TearDown() override { EXPECT_EQ(terminal_.unknown_sequences().size(), 0U); }

    // The program's own text, as the pass writes it.
    void program(const std::string& text)
    {
        std::ostream out(&screen_.output());
        out << text << std::flush;
    }
    void start_line() { screen_.update().start_line(); }
    void draw() { screen_.update().draw({line_.halves(), line_.cursor()}, line_.take_change()); }
    void type(const std::string& text)
    {
        line_.insert(text);
        draw();
    }
    // Enter: the line is handed over and stays after its prompt.
    void enter()
    {
        line_.move_end();
        screen_.update().finish({line_.halves(), line_.cursor()}, line_.take_change());
        screen_.add_answer(std::make_shared<std::string>(line_.take_text()));
    }
    // Ctrl-Z: the whole line shown first, the shell writes, then fg.
    void stop_and_continue(const std::string& shell_text)
    {
        screen_.update().leave({line_.halves(), line_.cursor()}, line_.take_change());
        terminal_.shell_writes(shell_text);
        screen_.show_again(ShowAgain::others_wrote);
        draw();
    }
    void resize(std::size_t columns, std::size_t rows)
    {
        terminal_.resize(columns, rows);
        screen_.show_again(ShowAgain::resized);
        answer_requests(screen_, terminal_, answered_);
        if (screen_.update().line_started()) {
            draw();
        }
    }

    std::size_t count_rows_starting_with(const std::string& start) const
    {
        const std::vector<std::string> rows = terminal_.screen_rows();
        return static_cast<std::size_t>(
            std::count_if(rows.begin(), rows.end(),
                          [&](const std::string& row) { return row.starts_with(start); }));
    }

    TerminalModel terminal_;
    Screen screen_{terminal_, true, true, true};
    EditedLine line_;
    std::size_t answered_ = 0;
};

// Ctrl-Z with the cursor on the first of six rows, the shell clears the screen and writes; after
// fg the line is drawn below all that the shell wrote, and nothing of it is erased.
TEST_F(ScreenOnModel, after_a_stop_the_line_comes_below_what_the_shell_wrote)
{
    screen_.clear();
    program("Nominativo: ");
    start_line();
    type(std::string(400, 'x'));
    line_.move_home();
    draw();
    ASSERT_EQ(terminal_.cursor().row, 0U);
    stop_and_continue(
        "\r\n[1]+  Stopped\r\n$ \x1b[H\x1b[2Jline1\r\nline2\r\nline3\r\nline4\r\nline5\r\nline6\r\n"
        "line7\r\n$ fg\r\n");
    const std::vector<std::string> rows = terminal_.screen_rows();
    const std::vector<std::string> shell = {"line1", "line2", "line3", "line4",
                                            "line5", "line6", "line7", "$ fg"};
    EXPECT_TRUE(std::equal(shell.begin(), shell.end(), rows.begin())) << describe(rows);
    EXPECT_EQ(rows[8], "Nominativo: " + std::string(68, 'x')) << describe(rows);
    EXPECT_EQ(terminal_.cursor().row, 8U);
    EXPECT_EQ(terminal_.cursor().column, 12U);
}

class NarrowScreenOnModel : public ScreenOnModel {
protected:
    NarrowScreenOnModel() : ScreenOnModel(40, 12) {}
};

// After a stop and fg the screen is not the program's own: a new size writes the line again from
// its own first row, once, and leaves what the shell wrote above it.
TEST_F(NarrowScreenOnModel, a_new_size_after_fg_writes_the_line_once)
{
    screen_.clear();
    program("Nominativo: ");
    start_line();
    type("abc");
    stop_and_continue("\r\n[1]+  Stopped\r\n$ fg\r\n");
    type(std::string(90, 'x'));
    resize(50, 12);
    EXPECT_EQ(count_rows_starting_with("Nominativo: abc"), 2U)
        << "the one before the stop, and one after it:\n"
        << describe(terminal_.screen_rows());
    EXPECT_EQ(count_rows_starting_with("$ fg"), 1U);
    EXPECT_EQ(terminal_.cursor().column, (12U + 93U) % 50U);
}

// The same for a wait's prompt of two rows.
TEST(ScreenOnNarrowModel, a_new_size_after_fg_writes_the_waits_prompt_once)
{
    TerminalModel terminal(30, 12);
    Screen screen(terminal, true, true, true);
    screen.clear();
    std::ostream out(&screen.output());
    out << "Elaborazione in corso \nPremere un tasto per continuare . . . " << std::flush;
    terminal.shell_writes("\r\n[1]+  Stopped\r\n$ fg\r\n");
    screen.show_again(ShowAgain::others_wrote);
    terminal.resize(34, 12);
    screen.show_again(ShowAgain::resized);
    const std::vector<std::string> rows = terminal.screen_rows();
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const std::string& row) { return row.starts_with("Premere"); }),
              2)
        << describe(rows);
    EXPECT_EQ(rows[0], "Elaborazione in corso") << "what the program wrote before stays";
    EXPECT_TRUE(terminal.unknown_sequences().empty());
}

// A name far longer than the screen keeps of it is laid out whole after a new size: the row above
// N1 ends the name where the whole line's layout ends it.
TEST_F(ScreenOnModel, a_long_name_keeps_its_layout_at_a_new_size)
{
    screen_.clear();
    program("Nominativo: ");
    start_line();
    type(std::string(70000, 'x'));
    enter();
    program("N1: ");
    resize(81, 24);
    const std::vector<std::string> rows = terminal_.screen_rows();
    const auto n1 = static_cast<std::size_t>(
        std::distance(rows.begin(), std::find(rows.begin(), rows.end(), "N1:")));
    ASSERT_LT(n1, rows.size()) << describe(rows);
    ASSERT_GE(n1, 2U) << describe(rows);
    EXPECT_EQ(rows[n1 - 1], std::string((12 + 70000) % 81, 'x')) << describe(rows);
    EXPECT_EQ(rows[n1 - 2], std::string(81, 'x'));
}

// Every row the terminal holds: the scrollback's, then the screen's.
std::vector<std::string> scrollback_and_screen(const TerminalModel& terminal)
{
    std::vector<std::string> all = terminal.scrollback();
    const std::vector<std::string> rows = terminal.screen_rows();
    all.insert(all.end(), rows.begin(), rows.end());
    return all;
}

// How many times `letter` is in all of `rows`.
std::size_t count_in(const std::vector<std::string>& rows, char letter)
{
    std::size_t count = 0;
    for (const std::string& row : rows) {
        count += static_cast<std::size_t>(std::count(row.begin(), row.end(), letter));
    }
    return count;
}

// A name so long that the desired screen lets its line go by N2 (its text and N1's pass the
// memory limit) is still on the screen and in the scrollback after a new size at N2: what the
// program could not write again is never cleared. Just below the limit, all is written again.
struct LongNameCase {
    const char* label;
    std::size_t letters;
};

void PrintTo(const LongNameCase& row, std::ostream* out)
{
    *out << row.label;
}

class LongNameAtN2 : public ScreenOnModel, public ::testing::WithParamInterface<LongNameCase> {};

TEST_P(LongNameAtN2, stays_on_the_screen_and_in_the_scrollback_at_a_new_size)
{
    const std::size_t letters = GetParam().letters;
    screen_.clear();
    program("Nominativo: ");
    start_line();
    type(std::string(letters, 'x'));
    enter();
    program("N1: ");
    start_line();
    type("7");
    enter();
    program("N2: ");
    start_line();
    resize(81, 24);
    const std::vector<std::string> all = scrollback_and_screen(terminal_);
    const std::vector<std::string> rows = terminal_.screen_rows();
    EXPECT_EQ(count_in(all, 'x'), letters) << describe(rows);
    EXPECT_EQ(std::count(all.begin(), all.end(), "N1: 7"), 1) << describe(rows);
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [](const std::string& row) { return row.starts_with("Nominativo: "); }),
              1);
    EXPECT_EQ(count_rows_starting_with("N2:"), 1U) << describe(rows);
    EXPECT_EQ(terminal_.cursor().column, 4U);
}

INSTANTIATE_TEST_SUITE_P(names, LongNameAtN2,
                         ::testing::Values(LongNameCase{"just_below_the_limit", 65519},
                                           LongNameCase{"at_the_limit", 65520},
                                           LongNameCase{"far_past_it", 70000}),
                         [](const ::testing::TestParamInfo<LongNameCase>& row) {
                             return std::string(row.param.label);
                         });

// Ctrl-L at N2 after the name's line was let go of clears nothing: all of the name stays, and
// N2's line of two rows is written again once, from its first row.
TEST_F(ScreenOnModel, ctrl_l_leaves_a_name_let_go_of)
{
    const std::size_t letters = 70000;
    screen_.clear();
    program("Nominativo: ");
    start_line();
    type(std::string(letters, 'x'));
    enter();
    program("N1: ");
    start_line();
    type("7");
    enter();
    program("N2: ");
    start_line();
    type(std::string(100, '3'));  // two rows, the cursor on the second
    screen_.show_again(ShowAgain::asked);
    draw();
    const std::vector<std::string> all = scrollback_and_screen(terminal_);
    const std::vector<std::string> rows = terminal_.screen_rows();
    EXPECT_EQ(count_in(all, 'x'), letters) << describe(rows);
    EXPECT_EQ(std::count(all.begin(), all.end(), "N1: 7"), 1) << describe(rows);
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [](const std::string& row) { return row.starts_with("N2: "); }),
              1)
        << describe(rows);
    EXPECT_EQ(rows.back(), std::string(24, '3')) << describe(rows);
    EXPECT_EQ(terminal_.cursor().column, 24U);
}

// A line that exactly fills the screen's rows, drawn as it is typed or written again at a new
// size: it stays where it is, each row once, with the cursor after its text and nothing in the
// scrollback. One row more than the screen holds would scroll its first row away.
struct ExactFillCase {
    const char* name;
    std::size_t columns;
    std::size_t rows;
    std::size_t letters;      // typed after "Nominativo: "
    std::size_t new_columns;  // 0: no new size
    std::size_t new_rows;
    std::vector<std::string> shown;
    testing_support::ModelCursor cursor;
};

void expect_exact_fill(const ExactFillCase& row)
{
    SCOPED_TRACE(row.name);
    TerminalModel terminal(row.columns, row.rows);
    Screen screen{terminal, true, true, true};
    EditedLine line;
    screen.clear();
    {
        std::ostream out(&screen.output());
        out << "Nominativo: " << std::flush;
    }
    screen.update().start_line();
    line.insert(std::string(row.letters, 'x'));
    screen.update().draw({line.halves(), line.cursor()}, line.take_change());
    if (row.new_columns > 0) {
        terminal.resize(row.new_columns, row.new_rows);
        screen.show_again(ShowAgain::resized);
        screen.update().draw({line.halves(), line.cursor()}, line.take_change());
    }
    EXPECT_EQ(terminal.screen_rows(), row.shown) << describe(terminal.screen_rows());
    EXPECT_EQ(terminal.cursor(), row.cursor);
    EXPECT_TRUE(terminal.scrollback().empty()) << describe(terminal.scrollback());
    EXPECT_EQ(terminal.unknown_sequences().size(), 0U);
}

TEST(ScreenOnModelExactly, a_line_that_fills_the_screen_scrolls_nothing_away)
{
    const std::vector<ExactFillCase> table{
        {"typed",
         20,
         3,
         47,
         0,
         0,
         {"Nominativo: " + std::string(8, 'x'), std::string(20, 'x'), std::string(19, 'x')},
         {2, 19, false}},
        {"the prompt alone at a new size", 20, 6, 0, 5, 3, {"Nomin", "ativo", ":"}, {2, 2, false}},
        {"the prompt and a letter at a new size",
         20,
         6,
         1,
         5,
         3,
         {"Nomin", "ativo", ": x"},
         {2, 3, false}},
    };
    for (const ExactFillCase& row : table) {
        expect_exact_fill(row);
    }
}

// The actual screen checks its invariants after every change: a state that breaks one is refused
// where it comes about, by an assertion in a debug build and by an exception the line editor
// survives in any other; a state that keeps them is taken.
void expect_refused(const std::function<void()>& step)
{
#ifdef NDEBUG
    EXPECT_THROW(step(), std::logic_error);
#else
    EXPECT_DEATH(step(), "the actual screen keeps its invariants");
#endif
}

struct OpenLineCase {
    const char* name;
    std::size_t width;
    operazioni::screen::ShownRow row;
    bool wrap_pending;
    bool refused;
};

void expect_taken_or_refused(const OpenLineCase& row)
{
    SCOPED_TRACE(row.name);
    const auto step = [&] {
        operazioni::screen::ActualScreen screen;
        screen.forget(row.width, 3);
        screen.open_line_is({row.row}, row.wrap_pending);
    };
    if (row.refused) {
        expect_refused(step);
    } else {
        EXPECT_NO_THROW(step());
    }
}

TEST(ActualScreenDeathTest, a_state_that_breaks_an_invariant_is_refused)
{
    const std::string four_e_graves = "\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8";
    const std::vector<OpenLineCase> table{
        {"a row that fits", 4, {"abc", 3}, false, false},
        {"a full row of ASCII, the wrap pending", 4, {"abcd", 4}, true, false},
        {"a row wider than the screen", 4, {"abcde", 5}, false, true},
        {"a full row of known widths, the wrap pending", 4, {four_e_graves, 4}, true, false},
        {"the wrap pending after a width not known yet",
         4,
         {four_e_graves, 4, true, true},
         true,
         true},
    };
    for (const OpenLineCase& row : table) {
        expect_taken_or_refused(row);
    }
}

// The way out that a signal's handler writes takes the cursor after the last row shown, so that
// the shell writes below the line: from a line that fits and from one taller than the screen.
struct WayOutCase {
    const char* label;
    std::size_t letters;
    std::size_t lefts;        // the cursor moved back from the end by as many letters
    std::size_t rows_shown;   // from the top of the screen, the prompt's row first
    std::size_t last_column;  // where the cursor ends, after the last row's text
};

void PrintTo(const WayOutCase& way_out, std::ostream* out)
{
    *out << way_out.label;
}

class WayOut : public ::testing::TestWithParam<WayOutCase> {};

TEST_P(WayOut, leaves_the_cursor_after_the_last_row_shown)
{
    TerminalModel terminal(20, 4);
    Screen screen(terminal, true, true, true);
    screen.clear();
    std::ostream out(&screen.output());
    out << "Nominativo: " << std::flush;
    screen.update().start_line();
    EditedLine line;
    line.insert(std::string(GetParam().letters, 'x'));
    screen.update().draw({line.halves(), line.cursor()}, line.take_change());
    for (std::size_t left = 0; left < GetParam().lefts; ++left) {
        line.move_left();
    }
    screen.update().draw({line.halves(), line.cursor()}, line.take_change());
    terminal.apply_way_out();
    EXPECT_EQ(terminal.cursor().row, GetParam().rows_shown - 1);
    EXPECT_EQ(terminal.cursor().column, GetParam().last_column);
    EXPECT_TRUE(terminal.unknown_sequences().empty());
}

INSTANTIATE_TEST_SUITE_P(
    lines, WayOut,
    ::testing::Values(WayOutCase{"that_fits", 30, 30, 3, 2},
                      // 130 letters: 8 rows; from Home the window shows the first 4, all full
                      WayOutCase{"taller_than_the_screen_from_its_start", 130, 130, 4, 19},
                      // 125 letters: 7 rows, the last one, in the window, 17 columns
                      WayOutCase{"taller_than_the_screen_near_its_end", 125, 1, 4, 17}),
    [](const ::testing::TestParamInfo<WayOutCase>& row) { return std::string(row.param.label); });

// Enter writes only the rows that differ from what the terminal shows. A line of 61 rows on a
// screen of 24, the letters of the alphabet over and over so that no two rows read the same,
// then some edits, each drawn, then Enter: what Enter wrote, and the line in the scrollback and
// on the screen, in order, once. Where an edit changed a row already in the scrollback, all of
// it is written again; where it did not, or the window only showed some of those rows again,
// what is on the screen stays.
using LineStep = void (*)(EditedLine&);

struct EnterCase {
    const char* label;
    std::vector<LineStep> edits;
    std::size_t least_bytes;  // that Enter writes
    std::size_t most_bytes;
};

void PrintTo(const EnterCase& enter, std::ostream* out)
{
    *out << enter.label;
}

class EnterAfterEdits : public ::testing::TestWithParam<EnterCase> {};

// The rows of the scrollback and the screen from the one prompt on, joined.
std::string line_as_shown(const TerminalModel& terminal, const std::string& prompt,
                          std::size_t rows)
{
    std::vector<std::string> all = terminal.scrollback();
    const std::vector<std::string> screen = terminal.screen_rows();
    all.insert(all.end(), screen.begin(), screen.end());
    const auto prompts = std::count_if(
        all.begin(), all.end(), [&](const std::string& row) { return row.starts_with(prompt); });
    if (prompts != 1) {
        return std::to_string(prompts) + " prompts";
    }
    const auto first = std::find_if(
        all.begin(), all.end(), [&](const std::string& row) { return row.starts_with(prompt); });
    std::string joined;
    for (auto row = first; row != all.end() && row - first < static_cast<std::ptrdiff_t>(rows);
         ++row) {
        joined += *row;
    }
    return joined;
}

TEST_P(EnterAfterEdits, writes_only_the_rows_that_differ)
{
    constexpr std::size_t columns = 80;
    TerminalModel terminal(columns, 24);
    Screen screen(terminal, true, true, true);
    screen.clear();
    const std::string prompt = "Nominativo: ";
    std::ostream out(&screen.output());
    out << prompt << std::flush;
    screen.update().start_line();
    EditedLine line;
    std::string letters(columns * 60, ' ');
    for (std::size_t at = 0; at < letters.size(); ++at) {
        letters[at] = static_cast<char>('a' + at % 26);
    }
    line.insert(letters);
    screen.update().draw({line.halves(), line.cursor()}, line.take_change());
    for (const LineStep edit : GetParam().edits) {
        edit(line);
        screen.update().draw({line.halves(), line.cursor()}, line.take_change());
    }
    line.move_end();
    const std::string answer = line.text();
    const std::size_t before = terminal.bytes_written();
    screen.update().finish({line.halves(), line.cursor()}, line.take_change());
    // cppcheck-suppress duplicateExpression ; finish() writes on the model between the two
    const std::size_t written = terminal.bytes_written() - before;
    EXPECT_GE(written, GetParam().least_bytes);
    EXPECT_LE(written, GetParam().most_bytes);
    const std::size_t rows = (prompt.size() + answer.size() + columns - 1) / columns;
    EXPECT_EQ(line_as_shown(terminal, prompt, rows), prompt + answer);
    EXPECT_TRUE(terminal.unknown_sequences().empty());
}

constexpr std::size_t one_row = 80;
constexpr std::size_t a_screenful = std::size_t{24} * 90;
constexpr std::size_t the_line = std::size_t{60} * 80;

INSTANTIATE_TEST_SUITE_P(
    edits, EnterAfterEdits,
    ::testing::Values(
        EnterCase{"after_no_edit", {}, 0, one_row},
        EnterCase{"after_an_edit_in_the_last_row",
                  {[](EditedLine& line) { line.move_left(); },
                   [](EditedLine& line) { line.insert("x"); }},
                  0,
                  one_row},
        // The window goes back to the last rows, which Home wrote over: a screenful at most.
        EnterCase{"after_home", {[](EditedLine& line) { line.move_home(); }}, 0, a_screenful},
        EnterCase{
            "after_home_then_end",
            {[](EditedLine& line) { line.move_home(); }, [](EditedLine& line) { line.move_end(); }},
            0,
            one_row},
        EnterCase{"after_an_edit_in_the_middle_of_the_rows_shown_again",
                  {[](EditedLine& line) { line.move_to(std::size_t{30} * 80); },
                   [](EditedLine& line) { line.move_to(std::size_t{58} * 80); },
                   [](EditedLine& line) { line.insert("x"); }},
                  0,
                  a_screenful},
        // A row in the scrollback changed: the line is written again, whole, in order.
        EnterCase{"after_an_edit_at_the_start",
                  {[](EditedLine& line) { line.move_home(); },
                   [](EditedLine& line) { line.insert("x"); }},
                  the_line,
                  3 * the_line}),
    [](const ::testing::TestParamInfo<EnterCase>& row) { return std::string(row.param.label); });

// After a fault of the view, the prompt is written again on a row of its own, and the screen is no
// longer taken for the program's own: a new size then clears nothing.
TEST_F(ScreenOnModel, after_a_fault_a_new_size_clears_nothing)
{
    screen_.clear();
    program("Nominativo: ");
    start_line();
    type("Mario");
    screen_.update().write_open_line_again("Mario");
    terminal_.clear_transcript();
    resize(60, 24);
    EXPECT_EQ(terminal_.transcript().find("\x1b[2J"), std::string::npos) << "cleared";
    EXPECT_EQ(count_rows_starting_with("Nominativo: Mario"), 2U)
        << describe(terminal_.screen_rows());
}

// A line being edited at "N1: " on a terminal model: `typed`, the cursor moved `lefts` clusters
// back, drawn once.
struct LineAtN1 {
    TerminalModel terminal;
    Screen screen{terminal, true, true, true};
    EditedLine line;

    LineAtN1(std::size_t columns, std::size_t rows, std::string_view typed, std::size_t lefts)
        : terminal(columns, rows)
    {
        screen.clear();
        {
            std::ostream out(&screen.output());
            out << "N1: " << std::flush;
        }
        screen.update().start_line();
        line.insert(typed);
        for (std::size_t move = 0; move < lefts; ++move) {
            line.move_left();
        }
        screen.update().draw({line.halves(), line.cursor()}, line.take_change());
    }
};

// A status (F2's hint) stands in place of the line after the cursor, on as many rows as it takes
// at 40 columns, and the drawing after it, without one, shows the line's rest again and no row of
// the status: the cursor stays where the line's is, at the status's start.
struct StatusCase {
    const char* label;
    std::string typed;
    std::size_t lefts;  // then moves left
};

void PrintTo(const StatusCase& row, std::ostream* out)
{
    *out << row.label;
}

class StatusOnModel : public ::testing::TestWithParam<StatusCase> {};

// The model drops each row's trailing blanks: the rows up to the first empty one, run together
// with no blanks, against a text with none.
std::string without_blanks(std::string text)
{
    std::erase(text, ' ');
    return text;
}

std::string rows_run_together(const std::vector<std::string>& rows)
{
    const auto end = std::find(rows.begin(), rows.end(), std::string());
    std::string text;
    std::for_each(rows.begin(), end, [&](const std::string& row) { text += without_blanks(row); });
    return text;
}

TEST_P(StatusOnModel, is_drawn_in_place_of_the_rest_and_erased_after)
{
    const StatusCase& row = GetParam();
    const std::string status = "Digitare il carattere fino al quale copiare:";
    LineAtN1 at_n1(40, 12, row.typed, row.lefts);
    TerminalModel& terminal = at_n1.terminal;
    Screen& screen = at_n1.screen;
    EditedLine& line = at_n1.line;
    const std::vector<std::string> before = terminal.screen_rows();
    const std::pair cursor_before{terminal.cursor().row, terminal.cursor().column};

    screen.update().draw({line.halves(), line.cursor(), status}, line.take_change());
    EXPECT_EQ(rows_run_together(terminal.screen_rows()),
              without_blanks("N1: " + line.text().substr(0, line.cursor()) + status))
        << describe(terminal.screen_rows());
    EXPECT_EQ(std::pair(terminal.cursor().row, terminal.cursor().column), cursor_before);

    screen.update().draw({line.halves(), line.cursor()}, line.take_change());
    // cppcheck-suppress knownConditionTrueFalse ; the drawing above writes on the model anew
    EXPECT_EQ(terminal.screen_rows(), before) << describe(terminal.screen_rows());
    EXPECT_EQ(std::pair(terminal.cursor().row, terminal.cursor().column), cursor_before);
    EXPECT_EQ(terminal.unknown_sequences().size(), 0U);
}

INSTANTIATE_TEST_SUITE_P(
    statuses, StatusOnModel,
    ::testing::Values(StatusCase{"on_an_empty_line", "", 0},
                      StatusCase{"with_the_cursor_at_the_end", "uno due", 0},
                      StatusCase{"with_the_cursor_at_the_start", "uno due", 7},
                      StatusCase{"in_the_middle_of_a_line_of_two_rows", std::string(50, 'x'), 20},
                      StatusCase{"after_wide_characters",
                                 "\xe7\x95\x8c\xe7\x95\x8c"
                                 "ab",
                                 1}),
    [](const ::testing::TestParamInfo<StatusCase>& row) { return std::string(row.param.label); });

// A status with the cursor inside it (F9's hint after its digits, a search in place of the whole
// line): the cursor goes to that place of the status, on whatever row it falls, and the drawing
// after it, without one, leaves the line as it was.
struct StatusCursorCase {
    const char* label;
    std::string typed;
    std::size_t lefts;
    std::size_t status_cursor;
    std::size_t row;
    std::size_t column;
};

void PrintTo(const StatusCursorCase& row, std::ostream* out)
{
    *out << row.label;
}

class StatusCursorOnModel : public ::testing::TestWithParam<StatusCursorCase> {};

const std::string number_status = "Numero della risposta: 12";

TEST_P(StatusCursorOnModel, goes_where_the_status_says)
{
    const StatusCursorCase& place = GetParam();
    LineAtN1 at_n1(40, 12, place.typed, place.lefts);
    TerminalModel& terminal = at_n1.terminal;
    Screen& screen = at_n1.screen;
    EditedLine& line = at_n1.line;
    const std::vector<std::string> before = terminal.screen_rows();
    const std::pair cursor_before{terminal.cursor().row, terminal.cursor().column};

    screen.update().draw({line.halves(), line.cursor(), number_status, place.status_cursor},
                         line.take_change());
    EXPECT_EQ(rows_run_together(terminal.screen_rows()),
              without_blanks("N1: " + line.text().substr(0, line.cursor()) + number_status))
        << describe(terminal.screen_rows());
    EXPECT_EQ(std::pair(terminal.cursor().row, terminal.cursor().column),
              std::pair(place.row, place.column));

    screen.update().draw({line.halves(), line.cursor()}, line.take_change());
    // cppcheck-suppress knownConditionTrueFalse ; the drawing above writes on the model anew
    EXPECT_EQ(terminal.screen_rows(), before) << describe(terminal.screen_rows());
    EXPECT_EQ(std::pair(terminal.cursor().row, terminal.cursor().column), cursor_before);
    EXPECT_EQ(terminal.unknown_sequences().size(), 0U);
}

INSTANTIATE_TEST_SUITE_P(
    statuses, StatusCursorOnModel,
    ::testing::Values(StatusCursorCase{"after_the_digits", "ab", 0, number_status.size(), 0, 31},
                      StatusCursorCase{"on_the_row_below", std::string(30, 'x'), 0,
                                       number_status.size(), 1, 19},
                      StatusCursorCase{"in_place_of_the_whole_line", "abc", 3, 7, 0, 11}),
    [](const ::testing::TestParamInfo<StatusCursorCase>& row) {
        return std::string(row.param.label);
    });

// F7's list, drawn on the rows below the line, as many as the screen has room for around the
// selected answer, each cut at the margin; the drawing after it, without one, leaves the screen
// as it was before it, the cursor where the line's is throughout.
struct ListCase {
    const char* label;
    std::size_t columns;
    std::size_t rows;
    std::string typed;
    std::vector<std::string> answers;
    std::size_t selected;
    std::vector<std::string> expected;  // the rows below the line
};

void PrintTo(const ListCase& row, std::ostream* out)
{
    *out << row.label;
}

class ListOnModel : public ::testing::TestWithParam<ListCase> {};

std::vector<std::shared_ptr<std::string>> kept(const std::vector<std::string>& answers)
{
    std::vector<std::shared_ptr<std::string>> items(answers.size());
    std::transform(answers.begin(), answers.end(), items.begin(),
                   [](const std::string& answer) { return std::make_shared<std::string>(answer); });
    return items;
}

// The rows after the first `line_rows`, but the empty ones at the end.
std::vector<std::string> rows_below(const std::vector<std::string>& rows, std::size_t line_rows)
{
    const auto last = std::find_if(rows.rbegin(), rows.rend(),
                                   [](const std::string& row) { return !row.empty(); });
    const auto end = last.base();
    const auto begin = rows.begin() + static_cast<std::ptrdiff_t>(line_rows);
    return begin < end ? std::vector<std::string>(begin, end) : std::vector<std::string>();
}

TEST_P(ListOnModel, is_drawn_below_the_line_and_erased_after)
{
    const ListCase& row = GetParam();
    LineAtN1 at_n1(row.columns, row.rows, row.typed, 1);
    TerminalModel& terminal = at_n1.terminal;
    Screen& screen = at_n1.screen;
    EditedLine& line = at_n1.line;
    const std::vector<std::string> before = terminal.screen_rows();
    const std::pair cursor_before{terminal.cursor().row, terminal.cursor().column};
    const std::size_t line_rows = static_cast<std::size_t>(
        std::find(before.begin(), before.end(), std::string()) - before.begin());

    const std::vector<std::shared_ptr<std::string>> items = kept(row.answers);
    const operazioni::screen::LineText with_list{
        .text = line.halves(), .cursor = line.cursor(), .list = {items, row.selected}};
    screen.update().draw(with_list, line.take_change());
    std::vector<std::string> shown = terminal.screen_rows();
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(line_rows),
                           shown.begin()))
        << describe(shown);
    EXPECT_EQ(rows_below(shown, line_rows), row.expected) << describe(shown);
    EXPECT_EQ(std::pair(terminal.cursor().row, terminal.cursor().column), cursor_before);

    screen.update().draw({line.halves(), line.cursor()}, line.take_change());
    shown = terminal.screen_rows();
    EXPECT_EQ(shown, before) << describe(shown);
    EXPECT_EQ(std::pair(terminal.cursor().row, terminal.cursor().column), cursor_before);
    EXPECT_EQ(terminal.unknown_sequences().size(), 0U);
}

const std::vector<std::string> nine = {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9"};

INSTANTIATE_TEST_SUITE_P(
    lists, ListOnModel,
    ::testing::Values(ListCase{"three_answers_below_a_short_line",
                               40,
                               12,
                               "ab",
                               {"Mario", "75", "Maria"},
                               2,
                               {"  1: Mario", "  2: 75", "> 3: Maria"}},
                      ListCase{"below_a_line_of_two_rows",
                               40,
                               12,
                               std::string(50, 'x'),
                               {"Mario", "75"},
                               0,
                               {"> 1: Mario", "  2: 75"}},
                      ListCase{"the_newest_selected_shows_the_last_rows_that_fit",
                               40,
                               6,
                               "ab",
                               nine,
                               8,
                               {"  5: a5", "  6: a6", "  7: a7", "  8: a8", "> 9: a9"}},
                      ListCase{"the_oldest_selected_shows_the_first_rows",
                               40,
                               6,
                               "ab",
                               nine,
                               0,
                               {"> 1: a1", "  2: a2", "  3: a3", "  4: a4", "  5: a5"}},
                      ListCase{"one_in_the_middle_is_in_the_middle",
                               40,
                               6,
                               "ab",
                               nine,
                               4,
                               {"  3: a3", "  4: a4", "> 5: a5", "  6: a6", "  7: a7"}},
                      ListCase{"a_long_answer_is_cut_at_the_margin",
                               20,
                               12,
                               "ab",
                               {std::string(50, 'y')},
                               0,
                               {"> 1: " + std::string(15, 'y')}},
                      ListCase{"wide_characters_are_cut_where_they_fit",
                               12,
                               12,
                               "ab",
                               {"\xe7\x95\x8c\xe7\x95\x8c\xe7\x95\x8c\xe7\x95\x8c", "e\xcc\x81!"},
                               0,
                               {"> 1: \xe7\x95\x8c\xe7\x95\x8c\xe7\x95\x8c", "  2: e\xcc\x81!"}},
                      ListCase{"a_line_as_tall_as_the_screen_leaves_no_room",
                               10,
                               3,
                               std::string(20, 'x'),
                               {"Mario"},
                               0,
                               {}}),
    [](const ::testing::TestParamInfo<ListCase>& row) { return std::string(row.param.label); });

// The list is drawn again, once, after Ctrl-L and after a new size, as the line is.
TEST_F(ScreenOnModel, the_list_below_the_line_is_shown_again_with_it)
{
    screen_.clear();
    program("N1: ");
    start_line();
    type("ab");
    const std::vector<std::shared_ptr<std::string>> items = kept({"Mario", "75"});
    const auto draw_with_list = [&] {
        screen_.update().draw(
            {.text = line_.halves(), .cursor = line_.cursor(), .list = {items, 1}},
            line_.take_change());
    };
    draw_with_list();
    screen_.show_again(ShowAgain::asked);
    draw_with_list();
    EXPECT_EQ(terminal_.screen_rows().at(2), "> 2: 75") << describe(terminal_.screen_rows());
    EXPECT_EQ(count_rows_starting_with("  1: Mario"), 1U) << describe(terminal_.screen_rows());
    terminal_.resize(30, 10);
    screen_.show_again(ShowAgain::resized);
    draw_with_list();
    EXPECT_EQ(terminal_.screen_rows().at(1), "  1: Mario") << describe(terminal_.screen_rows());
    EXPECT_EQ(count_rows_starting_with("> 2: 75"), 1U) << describe(terminal_.screen_rows());
    EXPECT_EQ(terminal_.cursor().row, 0U);
    EXPECT_EQ(terminal_.cursor().column, 6U);
}

// Ctrl-L: the screen cleared and the current screen's lines written again from the top, the line
// being edited with its cursor where it was, even where others wrote.
TEST_F(ScreenOnModel, ctrl_l_writes_the_screen_again_from_the_top)
{
    screen_.clear();
    program("Nominativo: ");
    start_line();
    type("Mario");
    enter();
    program("N1: ");
    start_line();
    type("712");
    line_.move_left();
    stop_and_continue("\r\n[1]+  Stopped\r\n$ fg\r\n");
    screen_.show_again(ShowAgain::asked);
    draw();
    const std::vector<std::string> rows = terminal_.screen_rows();
    EXPECT_EQ(rows[0], "Nominativo: Mario") << describe(rows);
    EXPECT_EQ(rows[1], "N1: 712");
    EXPECT_EQ(rows[2], "");
    EXPECT_TRUE(terminal_.scrollback().empty());
    EXPECT_EQ(terminal_.cursor().row, 1U);
    EXPECT_EQ(terminal_.cursor().column, 6U);
}

// What a shell writes for `count` echo commands, each with its output.
std::string echoes(int count)
{
    std::string text;
    for (int line = 1; line <= count; ++line) {
        text += "$ echo " + std::to_string(line) + "\r\n" + std::to_string(line) + "\r\n";
    }
    return text;
}

// Ctrl-L clears the screen, never its scrollback: what the shell wrote there before fg stays,
// and so it does at a new size after it.
TEST_F(NarrowScreenOnModel, ctrl_l_keeps_the_scrollback)
{
    screen_.clear();
    program("Nominativo: ");
    start_line();
    type("Mario");
    enter();
    program("N1: ");
    start_line();
    type("712");
    stop_and_continue("\r\n[1]+  Stopped\r\n" + echoes(20) + "$ fg\r\n");
    const std::vector<std::string> scrolled = terminal_.scrollback();
    ASSERT_GT(scrolled.size(), 20U);
    terminal_.clear_transcript();
    screen_.show_again(ShowAgain::asked);
    draw();
    EXPECT_EQ(terminal_.transcript().find("\x1b[3J"), std::string::npos);
    EXPECT_EQ(terminal_.scrollback(), scrolled);
    const std::vector<std::string> rows = terminal_.screen_rows();
    EXPECT_EQ(rows[0], "Nominativo: Mario") << describe(rows);
    EXPECT_EQ(rows[1], "N1: 712") << describe(rows);
    resize(50, 12);
    const std::vector<std::string>& after = terminal_.scrollback();
    EXPECT_TRUE(after.size() >= scrolled.size() &&
                std::equal(scrolled.begin(), scrolled.end(), after.begin()))
        << describe(after);
    EXPECT_EQ(count_rows_starting_with("N1: 712"), 1U) << describe(terminal_.screen_rows());
}

// The screen's update asks the terminal through the record it is handed, never through the key
// reader: what it writes for a width goes out with a ticket, and the answer that comes back with
// that ticket measures the cluster it was written after. While the input side says a paste goes
// on, or a key is waiting after the text's last cluster, nothing is asked.
class InputAhead final : public operazioni::tty::KeysAhead {
public:
    [[nodiscard]] bool key_waiting() const override { return key_waiting_; }
    [[nodiscard]] bool in_paste() const override { return in_paste_; }
    bool key_waiting_ = false;
    bool in_paste_ = false;
};

const std::string times_sign = "\xc3\x97";  // East Asian Ambiguous: two columns under CJK

// A line of the one cluster drawn after "N1: ", on a terminal that draws it two columns wide.
struct OneClusterLine {
    OneClusterLine() { terminal.set_width(times_sign, 2); }

    void draw(std::size_t changed_from)
    {
        if (!update.line_started()) {
            update.program_writes("N1: ");
            update.start_line();
        }
        update.draw({times_sign, times_sign.size()}, changed_from);
    }

    TerminalModel terminal{40, 10};
    operazioni::screen::DesiredScreen desired;
    operazioni::screen::ClusterWidths widths;
    operazioni::tty::PublishedRequests published;
    operazioni::tty::RequestRecord record{published};
    InputAhead ahead;
    operazioni::screen::ScreenUpdate update{terminal, desired, widths, record, ahead};
};

TEST(WidthRequests, are_asked_through_the_record_unless_input_is_ahead)
{
    struct Row {
        const char* name;
        bool key_waiting;
        bool in_paste;
        std::size_t requests;
    };
    const std::vector<Row> rows{
        {"nothing ahead", false, false, 1},
        {"a key waiting after the last cluster", true, false, 0},
        {"in a marked paste", false, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OneClusterLine line;
        line.ahead.key_waiting_ = row.key_waiting;
        line.ahead.in_paste_ = row.in_paste;
        line.draw(0);
        EXPECT_EQ(line.terminal.position_requests().size(), row.requests);
        EXPECT_EQ(line.published.positions_owed, static_cast<std::sig_atomic_t>(row.requests));
        EXPECT_EQ(line.published.attributes_owed, static_cast<std::sig_atomic_t>(row.requests));
    }
}

TEST(WidthRequests, the_answer_with_a_requests_ticket_measures_its_cluster)
{
    OneClusterLine line;
    line.draw(0);
    ASSERT_EQ(line.terminal.position_requests().size(), 1U);
    // The terminal answers where its cursor went: two columns on.
    const std::size_t column = line.terminal.position_requests().front().column;
    EXPECT_EQ(column, 7U);
    EXPECT_TRUE(line.widths.width(times_sign).provisional);
    EXPECT_FALSE(line.widths.take_answer(operazioni::tty::Ticket{2}, column));  // never asked
    EXPECT_EQ(line.record.position_answered(), operazioni::tty::Ticket{1});
    EXPECT_TRUE(line.widths.take_answer(operazioni::tty::Ticket{1}, column));
    EXPECT_EQ(line.widths.width(times_sign).columns, 2U);
    EXPECT_FALSE(line.widths.width(times_sign).provisional);
    // Drawn again with the width measured, the cursor goes where the terminal has it.
    line.draw(times_sign.size());
    EXPECT_EQ(line.terminal.cursor().column, 6U);
    EXPECT_EQ(line.terminal.position_requests().size(), 1U);  // asked once
}

// A request says where its answer can land: past the first column of the cluster it was written
// after, inside the row. What the terminal answers fits; a report that the cluster cannot give
// (Shift-F3, a column before the cluster or past the row) does not, and is a key.
TEST(WidthRequests, say_where_their_answer_can_land)
{
    OneClusterLine line;
    line.draw(0);
    ASSERT_EQ(line.terminal.position_requests().size(), 1U);
    const auto asked = line.terminal.position_requests().front();
    const auto report = [](std::size_t row, std::size_t column) {
        return "\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'R';
    };
    EXPECT_TRUE(line.record.fits(report(asked.row, asked.column)));
    EXPECT_FALSE(line.record.fits(report(1, 2)));           // Shift-F3
    EXPECT_FALSE(line.record.fits(report(asked.row, 4)));   // on the prompt, before the cluster
    EXPECT_FALSE(line.record.fits(report(asked.row, 42)));  // past the row of 40
}

// `count` distinct East Asian Ambiguous characters: Cyrillic letters, box drawing, then circled
// and parenthesised numbers and letters.
std::vector<std::string> ambiguous_characters(std::size_t count)
{
    std::vector<std::string> characters;
    for (const auto& [first, last] :
         {std::pair<char32_t, char32_t>{0x410, 0x44F}, {0x2500, 0x254B}, {0x2460, 0x24E9}}) {
        for (char32_t code = first; code <= last && characters.size() < count; ++code) {
            std::string bytes;
            if (code < 0x800) {
                bytes += static_cast<char>(0xC0U | (code >> 6U));
            } else {
                bytes += static_cast<char>(0xE0U | (code >> 12U));
                bytes += static_cast<char>(0x80U | ((code >> 6U) & 0x3FU));
            }
            bytes += static_cast<char>(0x80U | (code & 0x3FU));
            characters.push_back(std::move(bytes));
        }
    }
    return characters;
}

// What the terminal does with every request written since `from`, in order, as the key reader
// hands it over: the position it reports, then the attributes answer that closes the request.
void answer_requests(OneClusterLine& line, std::size_t from)
{
    const std::vector<testing_support::PositionRequest>& asked = line.terminal.position_requests();
    for (std::size_t request = from; request < asked.size(); ++request) {
        const auto ticket = line.record.position_answered();
        ASSERT_TRUE(ticket.has_value());
        EXPECT_TRUE(line.widths.take_answer(*ticket, asked[request].column));
        EXPECT_FALSE(line.record.attributes_answered().has_value());
    }
    EXPECT_TRUE(line.record.empty());
}

// The rows a fresh drawing of "N1: " and `characters`, each `drawn` columns wide, shows on the
// terminal of OneClusterLine (40 x 10): the line's last ones, with the cursor's row at the bottom
// of a screen it fills, and the cursor after the last character.
struct FreshDrawing {
    std::vector<std::string> rows;
    testing_support::ModelCursor cursor;
};

FreshDrawing drawn_afresh(const std::vector<std::string>& characters, std::size_t drawn)
{
    const std::size_t per_row = 40 / drawn;
    FreshDrawing fresh{{"N1: "}, {}};
    std::size_t on_row = 4 / drawn;
    for (const std::string& character : characters) {
        if (on_row == per_row) {
            fresh.rows.emplace_back();
            on_row = 0;
        }
        fresh.rows.back() += character;
        ++on_row;
    }
    if (fresh.rows.size() > 10) {
        fresh.rows.erase(fresh.rows.begin(), fresh.rows.end() - 10);
    }
    fresh.cursor = {fresh.rows.size() - 1, on_row * drawn, false};
    return fresh;
}

// A line of distinct characters whose widths are in doubt, drawn after "N1: " on a terminal of
// 40 x 10 that draws them `drawn` columns wide: all those on the screen are asked about in the
// drawing that first shows them, one burst, the ones that reach the margin included; once the
// answers are in, the line is drawn at the terminal's widths with nothing more asked, and a row
// whose characters were drawn over one another, wider than counted, is written again.
struct ScreenfulInDoubt {
    const char* name;
    std::size_t characters;
    int drawn;
};

class ScreenfulOfWidths : public ::testing::TestWithParam<ScreenfulInDoubt> {};

TEST_P(ScreenfulOfWidths, costs_one_burst_and_ends_at_the_terminals_widths)
{
    const ScreenfulInDoubt& row = GetParam();
    const std::vector<std::string> characters = ambiguous_characters(row.characters);
    ASSERT_EQ(characters.size(), row.characters);
    OneClusterLine line;
    std::string text;
    for (const std::string& character : characters) {
        line.terminal.set_width(character, row.drawn);
        text += character;
    }
    line.update.program_writes("N1: ");
    line.update.start_line();
    line.update.draw({text, text.size()}, 0);
    const std::size_t burst = line.terminal.position_requests().size();
    EXPECT_EQ(burst, row.characters);  // each once, all in the one drawing
    answer_requests(line, 0);
    line.update.draw({text, text.size()}, text.size());
    EXPECT_EQ(line.terminal.position_requests().size(), burst);  // nothing left to ask
    const FreshDrawing fresh = drawn_afresh(characters, static_cast<std::size_t>(row.drawn));
    std::vector<std::string> shown = line.terminal.screen_rows();
    shown.resize(fresh.rows.size());
    EXPECT_EQ(shown, fresh.rows) << describe(line.terminal.screen_rows());
    EXPECT_EQ(line.terminal.cursor(), fresh.cursor);
    EXPECT_TRUE(line.terminal.unknown_sequences().empty());
}

INSTANTIATE_TEST_SUITE_P(
    WidthRequests, ScreenfulOfWidths,
    testing::Values(ScreenfulInDoubt{"a_few_on_one_row_drawn_wider_than_counted", 3, 2},
                    ScreenfulInDoubt{"rows_of_them_drawn_wider_most_reaching_the_margin", 120, 2},
                    ScreenfulInDoubt{"rows_of_them_drawn_as_counted", 120, 1},
                    ScreenfulInDoubt{"more_than_a_screenful_once_drawn_wider", 250, 2}),
    [](const testing::TestParamInfo<ScreenfulInDoubt>& row) {
        return std::string(row.param.name);
    });

// A name typed after "Nominativo: " on a model terminal, the cursor moved back, then Ctrl-Z, the
// shell's lines, and fg; the terminal's answers handed on as the line editor does.
class StoppedLine {
public:
    StoppedLine(TerminalModel& terminal, std::size_t letters, std::size_t lefts,
                const std::vector<std::string>& shell)
        : StoppedLine(terminal, std::string(letters, 'x'), lefts, shell)
    {
    }
    StoppedLine(TerminalModel& terminal, const std::string& name, std::size_t lefts,
                const std::vector<std::string>& shell)
        : terminal_(terminal)
    {
        std::ostream out(&screen_.output());
        screen_.clear();
        out << "Nominativo: " << std::flush;
        screen_.update().start_line();
        line_.insert(name);
        for (std::size_t left = 0; left < lefts; ++left) {
            line_.move_left();
        }
        draw();
        screen_.update().leave({line_.halves(), line_.cursor()}, line_.take_change());
        std::string shell_text = "\r\n";
        for (const std::string& written : shell) {
            shell_text += written + "\r\n";
        }
        terminal_.shell_writes(shell_text);
        screen_.show_again(ShowAgain::others_wrote);
        draw();
        (void)answer_requests(screen_, terminal_, answered_);
    }

    // A new size, the terminal's answers (none if `answered` is false: it does not answer), and
    // the line drawn. True if the terminal was asked.
    bool resize(std::size_t columns, bool answered = true)
    {
        terminal_.resize(columns, terminal_.size().rows);
        screen_.show_again(ShowAgain::resized);
        const bool asked = answered_ < terminal_.position_requests().size();
        if (answered) {
            (void)answer_requests(screen_, terminal_, answered_);
        } else {
            answered_ = terminal_.position_requests().size();
            (void)screen_.update().take_answer(operazioni::tty::Ticket{answered_}, 0, 0);
        }
        draw();
        return asked;
    }

    [[nodiscard]] std::string answer() const { return "Nominativo: " + line_.text(); }
    [[nodiscard]] std::size_t cursor() const { return 12 + line_.cursor(); }

private:
    void draw() { screen_.update().draw({line_.halves(), line_.cursor()}, line_.take_change()); }

    TerminalModel& terminal_;
    Screen screen_{terminal_, true, true, true};
    EditedLine line_;
    std::size_t answered_ = 0;
};

// The model's logical lines, without the empty ones at the bottom.
std::vector<std::string> lines_written(const TerminalModel& terminal)
{
    std::vector<std::string> lines = terminal.logical_lines();
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

// Where the rows written end: the row after the last that is not empty.
std::size_t end_of_rows(const std::vector<std::string>& rows)
{
    return static_cast<std::size_t>(std::distance(
        rows.begin(), std::find_if(rows.rbegin(), rows.rend(), [](const std::string& row) {
                          return !row.empty();
                      }).base()));
}

// New sizes after Ctrl-Z, two commands and fg, on a terminal that cuts its rows (xterm, urxvt,
// st) and on one that reflows them (tmux, VTE, kitty): after each one the terminal is asked where
// its cursor went, and then the line is shown once, right below what the shell wrote, all of
// which stays, and the cursor is on its letter. The screen is tall enough to hold a line of 340
// letters at one column.
struct StopThenSizes {
    const char* label;
    std::size_t columns;  // before the stop
    std::size_t letters;
    std::size_t lefts;  // the cursor moved back from the end
    std::vector<std::size_t> widths;
};

void PrintTo(const StopThenSizes& row, std::ostream* out)
{
    *out << row.label;
}

class ResizedAfterAStop
    : public ::testing::TestWithParam<std::tuple<StopThenSizes, testing_support::Resizing>> {};

const std::vector<std::string> shell_lines = {"[1]+  Stopped", "$ echo one; echo two", "one", "two",
                                              "$ fg"};

// The shell's lines, each cut to `width` (npos: whole), then the answer, and nothing else: no
// copy of the line, no stale row.
void expect_below_the_shell(const TerminalModel& terminal, const std::string& answer,
                            std::size_t width)
{
    std::vector<std::string> expected(shell_lines.size());
    std::transform(shell_lines.begin(), shell_lines.end(), expected.begin(),
                   [&](const std::string& line) {
                       std::string kept = line.substr(0, width);
                       kept.erase(kept.find_last_not_of(' ') + 1);  // as the model trims it
                       return kept;
                   });
    expected.push_back(answer);
    const std::vector<std::string> lines = lines_written(terminal);
    const auto count = static_cast<std::ptrdiff_t>(std::min(lines.size(), expected.size()));
    EXPECT_EQ(std::vector<std::string>(lines.end() - count, lines.end()), expected)
        << describe(terminal.screen_rows());
}

TEST_P(ResizedAfterAStop, shows_the_line_once_below_what_the_shell_wrote)
{
    const auto& [row, resizing] = GetParam();
    TerminalModel terminal(row.columns, 400, resizing);
    StoppedLine stopped(terminal, row.letters, row.lefts, shell_lines);
    std::size_t narrowest = row.columns;
    for (const std::size_t width : row.widths) {
        SCOPED_TRACE("at " + std::to_string(width) + " columns");
        EXPECT_TRUE(stopped.resize(width)) << "the terminal was asked";
        narrowest = std::min(narrowest, width);
        // A terminal that cuts its rows keeps of each what the narrowest width left.
        expect_below_the_shell(terminal, stopped.answer(),
                               resizing == testing_support::Resizing::reflows ? std::string::npos
                                                                              : narrowest);
        // The cursor on its letter: the line's rows are the last ones written.
        const std::size_t rows = (stopped.answer().size() + width - 1) / width;
        const std::size_t top = end_of_rows(terminal.screen_rows()) - rows;
        EXPECT_EQ(terminal.cursor(), (testing_support::ModelCursor{top + stopped.cursor() / width,
                                                                   stopped.cursor() % width}))
            << describe(terminal.screen_rows());
        EXPECT_TRUE(terminal.unknown_sequences().empty());
    }
}

// Names of 1 to 5 rows at 80 columns ("Nominativo: " and the letters), the cursor at the start,
// in the middle and at the end.
INSTANTIATE_TEST_SUITE_P(
    sizes, ResizedAfterAStop,
    ::testing::Combine(
        ::testing::Values(
            StopThenSizes{
                "a_name_of_250_left_100_narrower_wider_and_back", 80, 250, 100, {60, 100, 80}},
            StopThenSizes{"a_name_of_70_at_60_then_40_then_100", 60, 70, 0, {40, 100}},
            StopThenSizes{"one_row_at_its_end", 80, 20, 0, {60, 100, 33, 1, 80}},
            StopThenSizes{"one_row_at_its_start", 80, 20, 20, {60, 100, 33, 1, 80}},
            StopThenSizes{"two_rows_in_the_middle", 80, 90, 45, {60, 100, 33, 1, 80}},
            StopThenSizes{"two_rows_at_the_start", 80, 90, 90, {60, 100, 33, 1, 80}},
            StopThenSizes{"three_rows_at_the_end", 80, 180, 0, {60, 100, 33, 1, 80}},
            StopThenSizes{"three_rows_in_the_middle", 80, 180, 90, {60, 100, 33, 1, 80}},
            StopThenSizes{"four_rows_near_the_start", 80, 250, 240, {60, 100, 33, 1, 80}},
            StopThenSizes{"four_rows_in_the_middle", 80, 250, 125, {60, 100, 33, 1, 80}},
            StopThenSizes{"five_rows_at_the_end", 80, 340, 0, {60, 100, 33, 1, 80}},
            StopThenSizes{"five_rows_in_the_middle", 80, 340, 170, {60, 100, 33, 1, 80}},
            StopThenSizes{"five_rows_at_the_start", 80, 340, 340, {60, 100, 33, 1, 80}},
            StopThenSizes{"much_narrower_then_back", 80, 180, 60, {20, 80}},
            StopThenSizes{"one_column_then_back", 80, 90, 30, {1, 80}},
            StopThenSizes{"wider_by_twice", 40, 90, 10, {80, 40}}),
        ::testing::Values(testing_support::Resizing::cuts, testing_support::Resizing::reflows)),
    [](const ::testing::TestParamInfo<std::tuple<StopThenSizes, testing_support::Resizing>>& row) {
        return std::string(std::get<0>(row.param).label) +
               (std::get<1>(row.param) == testing_support::Resizing::cuts ? "_cuts" : "_reflows");
    });

// The same with a wide character in the name, which falls at a row's last column at some of the
// widths, the cursor on it: after each new size the line shows once below the shell's lines,
// and the cursor is on that character.
TEST(ResizedAfterAStop, a_wide_character_keeps_the_cursor_on_it)
{
    const std::string wide = "\xe6\x97\xa5";
    for (const auto resizing :
         {testing_support::Resizing::cuts, testing_support::Resizing::reflows}) {
        SCOPED_TRACE(resizing == testing_support::Resizing::cuts ? "cuts" : "reflows");
        TerminalModel terminal(20, 60, resizing);
        StoppedLine stopped(terminal, "abcdefg" + wide + "hi" + std::string(40, 'x'), 43,
                            shell_lines);
        std::size_t narrowest = 20;
        for (const std::size_t width : std::vector<std::size_t>{30, 19, 21, 7, 2, 20}) {
            SCOPED_TRACE("at " + std::to_string(width) + " columns");
            EXPECT_TRUE(stopped.resize(width));
            narrowest = std::min(narrowest, width);
            expect_below_the_shell(
                terminal, stopped.answer(),
                resizing == testing_support::Resizing::reflows ? std::string::npos : narrowest);
            EXPECT_EQ(terminal.cluster_at(terminal.cursor().row, terminal.cursor().column), wide)
                << describe(terminal.screen_rows());
        }
    }
}

// A terminal that does not answer where its cursor went after a new size: the line is written
// from the nearer of the two rows it may start on, so that, on either kind, nothing the shell
// wrote is erased, and the line's rows at the new width are the last ones shown (a stale row may
// stay above them).
void expect_last_below_the_shell(const std::vector<std::string>& rows, const std::string& answer,
                                 std::size_t width)
{
    const std::size_t end = end_of_rows(rows);
    const std::size_t count = (answer.size() + width - 1) / width;
    const auto fg = static_cast<std::size_t>(
        std::distance(rows.begin(), std::find(rows.begin(), rows.end(), "$ fg")));
    ASSERT_LE(fg + count, end) << "the shell's line stays:\n" << describe(rows);
    std::string shown;
    std::for_each(rows.begin() + static_cast<std::ptrdiff_t>(end - count),
                  rows.begin() + static_cast<std::ptrdiff_t>(end),
                  [&](const std::string& row) { shown += row; });
    EXPECT_EQ(shown, answer) << describe(rows);
}

TEST(ResizedAfterAStop, with_no_answer_erases_nothing_the_shell_wrote)
{
    for (const auto resizing :
         {testing_support::Resizing::cuts, testing_support::Resizing::reflows}) {
        for (const std::size_t width : {std::size_t{60}, std::size_t{100}}) {
            SCOPED_TRACE(std::to_string(width) + " columns, on a terminal that " +
                         (resizing == testing_support::Resizing::cuts ? "cuts" : "reflows"));
            TerminalModel terminal(80, 24, resizing);
            StoppedLine stopped(terminal, 250, 100, {"[1]+  Stopped", "$ fg"});
            EXPECT_TRUE(stopped.resize(width, false));
            expect_last_below_the_shell(terminal.screen_rows(), stopped.answer(), width);
        }
    }
}

// A wait's prompt, which is not edited, is not asked about: after a stop and fg, a new size
// writes it again from the nearer of the rows it may start on, so that on a terminal that
// reflows, which has joined its two rows at the wider size, what the shell wrote stays.
TEST(ResizedAfterAStop, a_waits_prompt_erases_nothing_the_shell_wrote)
{
    for (const auto resizing :
         {testing_support::Resizing::cuts, testing_support::Resizing::reflows}) {
        SCOPED_TRACE(resizing == testing_support::Resizing::cuts ? "cuts" : "reflows");
        TerminalModel terminal(20, 12, resizing);
        Screen screen(terminal, true, true, true);
        screen.clear();
        std::ostream out(&screen.output());
        const std::string prompt = "Premere un tasto per continuare . . . ";
        out << prompt << std::flush;
        terminal.shell_writes("\r\n[1]+  Stopped\r\n$ fg\r\n");
        screen.show_again(ShowAgain::others_wrote);
        terminal.resize(60, 12);
        screen.show_again(ShowAgain::resized);
        EXPECT_TRUE(terminal.position_requests().empty());
        expect_last_below_the_shell(terminal.screen_rows(), "Premere un tasto per continuare . . .",
                                    60);
    }
}

// An answer is one logical line to the terminal, as its own wrapping makes one: each row reached
// from the end of the one above by the terminal's wrap, a wide character that does not fit in a
// row's last column included. A copy from the screen takes the name whole, the next prompt's line
// is a line of its own, and a terminal that reflows shows the name on one row when it is made
// wide enough after the program ends.
struct JoinCase {
    const char* label;
    std::string typed;
    bool one_cluster_at_a_time = false;  // each cluster drawn as it is typed
    std::string at_home{};               // then typed at the start of the line
    std::size_t backspaces = 0;          // then erased at its end
};

void PrintTo(const JoinCase& row, std::ostream* out)
{
    *out << row.label;
}

class JoinedRows
    : public ::testing::TestWithParam<std::tuple<JoinCase, testing_support::Resizing>> {};

// The case's keys typed after "Nominativo: ", each width the drawing asks about answered as the
// model draws it and the line drawn again with it, as the line editor does; then Enter, and the
// next prompt.
void type_and_hand_over(const JoinCase& row, Screen& screen, const TerminalModel& terminal)
{
    EditedLine line;
    std::ostream out(&screen.output());
    screen.clear();
    out << "Nominativo: " << std::flush;
    screen.update().start_line();
    std::size_t answered = 0;
    const auto draw = [&] {
        do {
            screen.update().draw({line.halves(), line.cursor()}, line.take_change());
        } while (answer_requests(screen, terminal, answered));
    };
    const std::size_t piece = row.one_cluster_at_a_time ? 1 : row.typed.size();
    for (std::size_t at = 0; at < row.typed.size();) {
        std::size_t end = at;
        for (std::size_t clusters = 0; clusters < piece && end < row.typed.size(); ++clusters) {
            end = operazioni::text::cluster_end(row.typed, end);
        }
        line.insert(row.typed.substr(at, end - at));
        draw();
        at = end;
    }
    if (!row.at_home.empty()) {
        line.move_home();
        line.insert(row.at_home);
        draw();
        line.move_end();
        draw();
    }
    for (std::size_t erased = 0; erased < row.backspaces; ++erased) {
        line.erase_before();
        draw();
    }
    line.move_end();
    screen.update().finish({line.halves(), line.cursor()}, line.take_change());
    screen.add_answer(std::make_shared<std::string>(line.take_text()));
    out << "N1: " << std::flush;
}

TEST_P(JoinedRows, make_one_logical_line_of_an_answer)
{
    const auto& [row, resizing] = GetParam();
    TerminalModel terminal(20, 10, resizing);
    Screen screen{terminal, true, true, true};
    type_and_hand_over(row, screen, terminal);
    std::string name = row.at_home + row.typed;
    name.resize(name.size() - row.backspaces);  // ASCII at its end where letters are erased

    const std::vector<std::string> lines = terminal.logical_lines();
    ASSERT_GE(lines.size(), 2U) << describe(terminal.screen_rows());
    EXPECT_EQ(lines[0], "Nominativo: " + name) << describe(terminal.screen_rows());
    EXPECT_EQ(lines[1], "N1:") << describe(terminal.screen_rows());
    if (resizing == testing_support::Resizing::reflows) {
        terminal.resize(100, 10);
        const std::vector<std::string> rows = terminal.screen_rows();
        EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 2),
                  (std::vector<std::string>{"Nominativo: " + name, "N1:"}))
            << describe(rows);
    }
    EXPECT_TRUE(terminal.unknown_sequences().empty());
}

// 日 is two columns wide: after "Nominativo: abcdefg" (19 columns of 20) it does not fit.
INSTANTIATE_TEST_SUITE_P(
    answers, JoinedRows,
    ::testing::Combine(
        ::testing::Values(
            JoinCase{"ascii_over_three_rows", std::string(45, 'x')},
            JoinCase{"ascii_typed_one_at_a_time", std::string(45, 'x'), true},
            JoinCase{"a_wide_character_that_does_not_fit", "abcdefg\xe6\x97\xa5hi"},
            JoinCase{"a_wide_character_that_does_not_fit_typed_one_at_a_time",
                     "abcdefg\xe6\x97\xa5hi", true},
            JoinCase{"a_wide_character_ending_on_the_margin", "abcdef\xe6\x97\xa5hi", true},
            JoinCase{"accented_letters_across_the_margin",
                     "\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3"
                     "\xa8\xc3\xa8\xc3\xa8",
                     true},
            JoinCase{"a_combining_mark_on_the_margin", "abcdefge\xcc\x81xyz", true},
            JoinCase{"rows_written_again_after_an_insert_at_the_start",
                     "abcdefg\xe6\x97\xa5hi" + std::string(20, 'y'), false, "\xe6\x97\xa5z"},
            JoinCase{"a_row_given_back_to_the_line_above", std::string(10, 'x'), true, {}, 2},
            JoinCase{"a_full_last_row_given_back", std::string(9, 'x'), true, {}, 1}),
        ::testing::Values(testing_support::Resizing::cuts, testing_support::Resizing::reflows)),
    [](const ::testing::TestParamInfo<std::tuple<JoinCase, testing_support::Resizing>>& row) {
        return std::string(std::get<0>(row.param).label) +
               (std::get<1>(row.param) == testing_support::Resizing::cuts ? "_cuts" : "_reflows");
    });

// Random sessions: text typed and erased anywhere in the line, new sizes, stops with the shell
// writing, Ctrl-L, F7's list below the line and Ctrl-R's search in place of it, and answers
// handed over. After every update, each row that the actual screen
// counts as known is what the terminal shows on that row, and the cursor is where it says.
// Each step is recorded with the bytes the screen wrote in it, for the report of a failure.
class RandomSession {
public:
    explicit RandomSession(unsigned seed)
        : random_(seed), terminal_(20 + pick(40), 5 + pick(10),
                                   seed % 2 == 0 ? testing_support::Resizing::reflows
                                                 : testing_support::Resizing::cuts),
          case_(seed), out_(&screen_.output())
    {
        case_.step(std::string("start on a terminal that ") +
                   (seed % 2 == 0 ? "reflows" : "cuts its rows") + " at " + size() +
                   ": clear, then the prompt \"Nominativo: \"");
        screen_.clear();
        out_ << "Nominativo: " << std::flush;
        screen_.update().start_line();
        record();
    }

    // One step, as a person or the terminal takes it, and the line drawn after it.
    void step()
    {
        terminal_.clear_transcript();
        switch (pick(13)) {
        case 0:
        case 1:
        case 2:
            type(pieces[pick(pieces.size())]);
            break;
        case 3:
            move_left(pick(20));
            break;
        case 4:
            case_.step("Backspace");
            line_.erase_before();
            break;
        case 5:
            terminal_.resize(20 + pick(40), 5 + pick(10));
            case_.step("new size " + size());
            screen_.show_again(ShowAgain::resized);
            break;
        case 6:
            stop_and_continue();
            break;
        case 7:
            case_.step("Ctrl-L");
            screen_.show_again(ShowAgain::asked);
            break;
        case 8:
            edit_words();
            break;
        case 9:
        case 10:
            list_answers();
            break;
        case 11:
            search_back();
            break;
        default:
            hand_over();
            break;
        }
        operazioni::screen::LineText shown{line_.halves(), line_.cursor()};
        if (selected_) {
            shown.list = {answers_, *selected_};
        }
        if (search_) {
            shown.cursor = 0;
            shown.status = *search_;
            shown.status_cursor = search_cursor_;
        }
        // The terminal's answers, as the line editor takes them, and the line drawn after each.
        (void)answer_requests(screen_, terminal_, answered_);
        screen_.update().draw(shown, line_.take_change());
        while (answer_requests(screen_, terminal_, answered_)) {
            screen_.update().draw(shown, line_.take_change());
        }
        record();
    }

    // The report of a failure: the seed, each step with its bytes, and how to replay it.
    [[nodiscard]] std::string report(const std::string& wrong) const { return case_.report(wrong); }

    // What is wrong between the actual screen and the terminal's; empty if nothing.
    [[nodiscard]] std::string disagreement() const
    {
        if (!terminal_.unknown_sequences().empty()) {
            return "unknown sequence " + terminal_.unknown_sequences().front();
        }
        const auto& actual = screen_.update().actual();
        const std::vector<std::string> shown = terminal_.screen_rows();
        if (terminal_.cursor().row < actual.cursor_row()) {
            return "the anchor is above the screen";
        }
        const std::size_t anchor = terminal_.cursor().row - actual.cursor_row();
        for (std::size_t row = 0; row < actual.rows().size(); ++row) {
            std::string bytes = actual.rows()[row].bytes;
            bytes.erase(bytes.find_last_not_of(' ') + 1);
            if (actual.rows()[row].known &&
                (anchor + row >= shown.size() || shown[anchor + row] != bytes)) {
                return "row " + std::to_string(row) + " is not |" + bytes + "|\n" + describe(shown);
            }
        }
        if (actual.cursor_column() && terminal_.cursor().column != *actual.cursor_column()) {
            return "the cursor is in column " + std::to_string(terminal_.cursor().column);
        }
        return {};
    }

private:
    std::size_t pick(std::size_t count)
    {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
    }

    [[nodiscard]] std::string size()
    {
        const auto size = terminal_.size();
        return std::to_string(size.columns) + "x" + std::to_string(size.rows);
    }

    // What the step wrote, and the line it left.
    void record()
    {
        case_.wrote(terminal_.transcript());
        case_.note("line " + literal(line_.text()) + ", cursor at byte " +
                   std::to_string(line_.cursor()));
    }

    void type(const std::string& piece)
    {
        case_.step("type " + literal(piece));
        line_.insert(piece);
    }

    // Readline's keys that change the words around the cursor.
    void edit_words()
    {
        struct WordKey {
            const char* name;
            void (EditedLine::*edit)();
        };
        static constexpr std::array<WordKey, 4> keys{{
            {"Alt-t", &EditedLine::transpose_words},
            {"Alt-u", &EditedLine::upper_case_word},
            {"Alt-l", &EditedLine::lower_case_word},
            {"Alt-c", &EditedLine::capitalize_word},
        }};
        const WordKey& key = keys.at(pick(keys.size()));
        case_.step(key.name);
        (line_.*key.edit)();
    }

    void move_left(std::size_t moves)
    {
        case_.step("Left, " + std::to_string(moves) + " times");
        for (; moves > 0; --moves) {
            line_.move_left();
        }
    }

    // Ctrl-Z: the whole line shown, the shell writes (bytes not the program's), then fg.
    void stop_and_continue()
    {
        const std::string shell_text = "\r\n[1]+  Stopped\r\n$ fg\r\n";
        case_.step("Ctrl-Z, the shell writes " + literal(shell_text) + ", then fg");
        screen_.update().leave({line_.halves(), line_.cursor()}, line_.take_change());
        terminal_.shell_writes(shell_text);
        screen_.show_again(ShowAgain::others_wrote);
    }

    // F7: the list below the line opens with an answer selected, another is selected, or it
    // closes (Esc).
    void list_answers()
    {
        if (answers_.empty()) {
            case_.step("F7, with no answers");
            return;
        }
        search_.reset();
        if (selected_ && pick(3) == 0) {
            case_.step("Esc, the list closes");
            selected_.reset();
            return;
        }
        selected_ = pick(answers_.size());
        case_.step("F7's list, answer " + std::to_string(*selected_ + 1) + " of " +
                   std::to_string(answers_.size()) + " selected");
    }

    // Ctrl-R: a search shown in place of the whole line, its match an answer (or the line, with
    // no answers), the cursor at a cluster of it; or, when one is shown, Esc.
    void search_back()
    {
        if (search_ && pick(2) == 0) {
            case_.step("Esc, the search ends");
            search_.reset();
            return;
        }
        selected_.reset();
        const std::string match =
            answers_.empty() ? line_.text() : *answers_[pick(answers_.size())];
        const std::string prompt = pick(2) == 0 ? "(ricerca)'a': " : "(ricerca fallita)'zz': ";
        const std::size_t clusters = operazioni::text::cluster_count(match);
        search_ = prompt + match;
        search_cursor_ =
            prompt.size() + operazioni::text::cluster_offset(match, pick(clusters + 1));
        case_.step("Ctrl-R, shown as " + literal(*search_) + " with the cursor at byte " +
                   std::to_string(search_cursor_));
    }

    void hand_over()
    {
        selected_.reset();
        search_.reset();
        const char* prompt = (prompts_ + 1) % 3 == 0 ? "Nominativo: " : "N1: ";
        case_.step(std::string("Enter, then the prompt ") + literal(prompt));
        line_.move_end();
        screen_.update().finish({line_.halves(), line_.cursor()}, line_.take_change());
        auto answer = std::make_shared<std::string>(line_.take_text());
        screen_.add_answer(answer);
        if (!answer->empty()) {
            answers_.push_back(std::move(answer));
        }
        ++prompts_;
        out_ << prompt << std::flush;
        screen_.update().start_line();
    }

    inline static const std::vector<std::string> pieces = {
        "a", "bc", "\xc3\xa9", "\xe6\x97\xa5", "xyz", std::string(45, 'q')};

    std::mt19937 random_;
    TerminalModel terminal_;
    RandomCase case_;
    Screen screen_{terminal_, true, true, true};
    std::ostream out_;
    EditedLine line_;
    int prompts_ = 0;
    std::vector<std::shared_ptr<std::string>> answers_;  // handed over, for F7's list
    std::optional<std::size_t> selected_;                // while the list is open
    std::optional<std::string> search_;                  // while Ctrl-R's prompt shows
    std::size_t search_cursor_ = 0;
    std::size_t answered_ = 0;
};

TEST(RandomSessions, the_actual_screen_is_what_the_terminal_shows)
{
    for (const unsigned seed : testing_support::seeds_to_run(testing_support::seeds_from(1, 40))) {
        RandomSession session(seed);
        for (int step = 0; step < 60; ++step) {
            session.step();
            const std::string wrong = session.disagreement();
            ASSERT_TRUE(wrong.empty()) << session.report(wrong);
        }
    }
}

}  // namespace
