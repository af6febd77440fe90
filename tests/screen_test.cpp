// The screen in the process, drawn on a terminal model instead of a real terminal: the update
// after a stop, a new size, a fault of the view and Ctrl-L; the way out a signal's handler
// writes; and random sessions in which the actual screen must always be what the terminal shows.
#include "editor/edited_line.h"
#include "random_case.h"
#include "screen/screen.h"
#include "terminal_model.h"
#include "tty/keys_ahead.h"
#include "tty/terminal_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <ostream>
#include <random>
#include <string>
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
    void draw() { screen_.update().draw({line_.text(), line_.cursor()}, line_.take_change()); }
    void type(const std::string& text)
    {
        line_.insert(text);
        draw();
    }
    // Enter: the line is handed over and stays after its prompt.
    void enter()
    {
        line_.move_end();
        screen_.update().finish({line_.text(), line_.cursor()}, line_.take_change());
        screen_.add_answer(std::make_shared<std::string>(line_.take_text()));
    }
    // Ctrl-Z: the whole line shown first, the shell writes, then fg.
    void stop_and_continue(const std::string& shell_text)
    {
        screen_.update().leave({line_.text(), line_.cursor()}, line_.take_change());
        terminal_.shell_writes(shell_text);
        screen_.show_again(ShowAgain::others_wrote);
        draw();
    }
    void resize(std::size_t columns, std::size_t rows)
    {
        terminal_.resize(columns, rows);
        screen_.show_again(ShowAgain::resized);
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
    screen.update().draw({line.text(), line.cursor()}, line.take_change());
    for (std::size_t left = 0; left < GetParam().lefts; ++left) {
        line.move_left();
    }
    screen.update().draw({line.text(), line.cursor()}, line.take_change());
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
    screen.update().draw({line.text(), line.cursor()}, line.take_change());
    for (const LineStep edit : GetParam().edits) {
        edit(line);
        screen.update().draw({line.text(), line.cursor()}, line.take_change());
    }
    line.move_end();
    const std::string answer = line.text();
    const std::size_t before = terminal.bytes_written();
    screen.update().finish({line.text(), line.cursor()}, line.take_change());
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
    TerminalModel terminal(40, 12);
    Screen screen{terminal, true, true, true};
    EditedLine line;
    screen.clear();
    {
        std::ostream out(&screen.output());
        out << "N1: " << std::flush;
    }
    screen.update().start_line();
    line.insert(row.typed);
    for (std::size_t move = 0; move < row.lefts; ++move) {
        line.move_left();
    }
    screen.update().draw({line.text(), line.cursor()}, line.take_change());
    const std::vector<std::string> before = terminal.screen_rows();
    const std::pair cursor_before{terminal.cursor().row, terminal.cursor().column};

    screen.update().draw({line.text(), line.cursor(), status}, line.take_change());
    EXPECT_EQ(rows_run_together(terminal.screen_rows()),
              without_blanks("N1: " + line.text().substr(0, line.cursor()) + status))
        << describe(terminal.screen_rows());
    EXPECT_EQ(std::pair(terminal.cursor().row, terminal.cursor().column), cursor_before);

    screen.update().draw({line.text(), line.cursor()}, line.take_change());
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
        EXPECT_EQ(line.published.answers_owed, static_cast<std::sig_atomic_t>(2 * row.requests));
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

// Random sessions: text typed and erased anywhere in the line, new sizes, stops with the shell
// writing, Ctrl-L, and answers handed over. After every update, each row that the actual screen
// counts as known is what the terminal shows on that row, and the cursor is where it says.
// Each step is recorded with the bytes the screen wrote in it, for the report of a failure.
class RandomSession {
public:
    explicit RandomSession(unsigned seed)
        : random_(seed), terminal_(20 + pick(40), 5 + pick(10)), case_(seed),
          out_(&screen_.output())
    {
        case_.step("start at " + size() + ": clear, then the prompt \"Nominativo: \"");
        screen_.clear();
        out_ << "Nominativo: " << std::flush;
        screen_.update().start_line();
        record();
    }

    // One step, as a person or the terminal takes it, and the line drawn after it.
    void step()
    {
        terminal_.clear_transcript();
        switch (pick(10)) {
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
        default:
            hand_over();
            break;
        }
        screen_.update().draw({line_.text(), line_.cursor()}, line_.take_change());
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
        screen_.update().leave({line_.text(), line_.cursor()}, line_.take_change());
        terminal_.shell_writes(shell_text);
        screen_.show_again(ShowAgain::others_wrote);
    }

    void hand_over()
    {
        const char* prompt = (prompts_ + 1) % 3 == 0 ? "Nominativo: " : "N1: ";
        case_.step(std::string("Enter, then the prompt ") + literal(prompt));
        line_.move_end();
        screen_.update().finish({line_.text(), line_.cursor()}, line_.take_change());
        screen_.add_answer(std::make_shared<std::string>(line_.take_text()));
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
