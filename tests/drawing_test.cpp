// The line editor's drawing, rendered by a terminal emulator that does not reflow its rows when
// the size changes (Debian's python3-pyte, through vt_screen.py): what a program draws after a
// resize must be right by itself, with no help from the terminal. And the same emulator live
// (live_vt.py), answering the program's width requests as xterm would: a joined emoji sequence
// takes six columns there, and the line must follow, whether the answers come at once, late,
// split in two, after a key, at the margin or never.
#include "editor/edited_line.h"
#include "process.h"
#include "pty_program.h"
#include "random_case.h"
#include "screen/cluster_widths.h"
#include "screen/line_layout.h"
#include "text/unicode.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_support::PtyProgram;
using testing_support::run_process;

constexpr int rows = 24;

bool pyte_installed()
{
    return run_process({"/usr/bin/python3", "-c", "import pyte"}, "").wait_status == 0;
}

std::string hex(std::string_view bytes)
{
    static constexpr std::string_view digits = "0123456789abcdef";
    std::string text;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        text += digits[value >> 4U];
        text += digits[value & 0xFU];
    }
    return text;
}

// The program on a pty, with what it wrote cut wherever the terminal changed size.
class SizedProgram {
public:
    explicit SizedProgram(int columns)
        : program_({OPERAZIONI_PATH}, rows, columns),
          script_("size " + std::to_string(columns) + " " + std::to_string(rows) + "\n")
    {
    }

    PtyProgram& program() { return program_; }

    // Lets the program finish what it draws, then gives the emulator all it wrote until now.
    void settle()
    {
        program_.read_for(300ms);
        script_ += "data " + hex(std::string_view(program_.transcript()).substr(fed_)) + "\n";
        fed_ = program_.transcript().size();
    }

    void resize(int columns)
    {
        settle();
        program_.resize(rows, columns);
        script_ += "size " + std::to_string(columns) + " " + std::to_string(rows) + "\n";
    }

    // The emulator's screen: its rows, then "cursor X Y".
    std::vector<std::string> screen()
    {
        settle();
        const auto rendered = run_process({"/usr/bin/python3", VT_SCREEN_PATH}, script_);
        std::vector<std::string> lines;
        std::string line;
        for (const char c : rendered.out) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        return lines;
    }

private:
    PtyProgram program_;
    std::string script_;
    std::size_t fed_ = 0;
};

const std::string digits_30 = "123456789012345678901234567890";

TEST(NonReflowingTerminal, shrink_and_widen_mid_edit_show_the_prompt_and_the_line_once)
{
    if (!pyte_installed()) {
        GTEST_SKIP() << "python3-pyte is not installed";
    }
    SizedProgram sized(40);
    auto& program = sized.program();
    ASSERT_TRUE(program.read_until_contains("Nominativo: "));
    program.type("Mario\r");
    ASSERT_TRUE(program.read_until_contains("N1: "));
    program.type(digits_30);
    sized.resize(20);
    program.type("X\x1b[D\x1b[D");
    EXPECT_EQ(sized.screen(), (std::vector<std::string>{"Nominativo: Mario", "N1: 1234567890123456",
                                                        "78901234567890X", "cursor 13 2"}));
    sized.resize(60);
    EXPECT_EQ(sized.screen(), (std::vector<std::string>{"Nominativo: Mario",
                                                        "N1: " + digits_30 + "X", "cursor 33 1"}));
    program.type("\x01Y");  // Ctrl-A, then a letter at the start
    EXPECT_EQ(sized.screen(), (std::vector<std::string>{"Nominativo: Mario",
                                                        "N1: Y" + digits_30 + "X", "cursor 5 1"}));
}

// Bytes that join into a C1 control once the letter between them is erased: pyte obeys C1
// controls, so U+009B written as it is would start CSI 1;1H and move the cursor home. It shows as
// its bytes, in as many columns as the line counts, and the cursor stays on its character.
TEST(NonReflowingTerminal, bytes_that_join_into_a_c1_control_show_as_text)
{
    if (!pyte_installed()) {
        GTEST_SKIP() << "python3-pyte is not installed";
    }
    SizedProgram sized(40);
    auto& program = sized.program();
    ASSERT_TRUE(program.read_until_contains("Nominativo: "));
    program.type("ab\xc2x\x9b"
                 "1;1H");
    sized.settle();
    program.type("\x1b[D\x1b[D\x1b[D\x1b[D\x1b[D\x7f");  // Left five times, Backspace
    EXPECT_EQ(sized.screen(),
              (std::vector<std::string>{R"(Nominativo: ab\xc2\x9b1;1H)", "cursor 14 0"}));
}

}  // namespace

namespace {

// A terminal that draws a cluster wider than the program counts it (pyte gives the two emoji of
// a thumbs up with a skin tone two columns each): the difference stays inside the cluster's own
// row, whose end is cut at the margin (its last column holds the last character written there),
// and redrawing never copies the line onto the rows above or below.
TEST(NonReflowingTerminal, a_width_disagreement_stays_in_its_own_row)
{
    if (!pyte_installed()) {
        GTEST_SKIP() << "python3-pyte is not installed";
    }
    SizedProgram sized(20);
    auto& program = sized.program();
    ASSERT_TRUE(program.read_until_contains("Nominativo: "));
    program.type("\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd");  // U+1F44D U+1F3FD
    sized.settle();
    program.type("abcd");
    sized.settle();
    program.type("ef");
    sized.settle();
    program.type("\x01");  // Ctrl-A
    const auto shown = sized.screen();
    EXPECT_EQ(shown, (std::vector<std::string>{"Nominativo: \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"
                                               "abcf",
                                               "cursor 12 0"}));
    program.type("g");
    EXPECT_EQ(sized.screen(),
              (std::vector<std::string>{"Nominativo: g\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"
                                        "abe",
                                        "f", "cursor 13 0"}));
}

}  // namespace

namespace {

// What a live run printed: the screens of its "show" steps, and the bytes the program wrote as
// its "written" steps printed them, in order.
struct LiveRun {
    std::vector<std::vector<std::string>> screens;
    std::vector<std::string> written;
};

std::string from_hex(std::string_view digits)
{
    const auto value = [](char digit) {
        return static_cast<unsigned>(digit <= '9' ? digit - '0' : digit - 'a' + 10);
    };
    std::string bytes;
    for (std::size_t at = 0; at + 1 < digits.size(); at += 2) {
        bytes += static_cast<char>((value(digits[at]) << 4U) | value(digits[at + 1]));
    }
    return bytes;
}

// The program in a live terminal that answers cursor position requests and draws each emoji of
// a joined sequence apart (live_vt.py, with pyte): the steps, as live_vt.py takes them, and what
// they printed; each screen is its rows and then "cursor X Y".
// `command` runs instead of the program alone: the program under pane_runner, say.
LiveRun live_run(int columns, const std::string& steps,
                 const std::vector<std::string>& command = {OPERAZIONI_PATH})
{
    std::vector<std::string> arguments{"/usr/bin/python3", LIVE_VT_PATH, std::to_string(columns),
                                       std::to_string(rows)};
    arguments.insert(arguments.end(), command.begin(), command.end());
    const auto rendered = run_process(arguments, steps);
    LiveRun run{{{}}, {}};
    std::string line;
    for (const char c : rendered.out) {
        if (c != '\n') {
            line += c;
        } else if (line == "--") {
            run.screens.emplace_back();
            line.clear();
        } else if (line.starts_with("written ")) {
            run.written.push_back(from_hex(std::string_view(line).substr(8)));
            line.clear();
        } else {
            run.screens.back().push_back(line);
            line.clear();
        }
    }
    run.screens.pop_back();
    return run;
}

std::vector<std::vector<std::string>> live_screens(int columns, const std::string& steps,
                                                   const std::vector<std::string>& command = {
                                                       OPERAZIONI_PATH})
{
    return live_run(columns, steps, command).screens;
}

std::string keys(std::string_view bytes)
{
    return "keys " + hex(bytes) + "\nsettle\n";
}

// The first step of each run: the first prompt has shown, so the program reads its keys.
const std::string first_prompt = "wait " + hex("Nominativo: ") + "\n";

const std::string family =  // man, woman, girl, joined: 2 columns in tmux, 6 here
    "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7";
// The family as pyte shows it: each emoji in its own cells, the joiners dropped.
const std::string family_apart = "\xf0\x9f\x91\xa8\xf0\x9f\x91\xa9\xf0\x9f\x91\xa7";

// The terminal's own width for the family is asked once, and the line is drawn by it: the
// cursor lands on the character it is on in the line, and what is handed over is what shows.
TEST(MeasuringTerminal, emoji_sequence_drawn_at_the_terminals_width)
{
    if (!pyte_installed()) {
        GTEST_SKIP() << "python3-pyte is not installed";
    }
    const auto screens = live_screens(
        40, first_prompt + keys("Mario") + "requests\n" + keys("\x15") + keys(family + "ab 5") +
                keys("\x01") + keys("\x05") + keys("cd") + "show\nrequests\n" + keys("\r") +
                "show\n" + keys("x") + keys("x") + "show\n" + keys("x"));
    ASSERT_EQ(screens.size(), 3U);
    EXPECT_EQ(screens[0],
              (std::vector<std::string>{"requests 0", "Nominativo: " + family_apart + "ab 5cd",
                                        "cursor 24 0"}));
    EXPECT_EQ(screens[1], (std::vector<std::string>{
                              "requests 1", "Nominativo: " + family_apart + "ab 5cd",
                              "N1: N2: Premere un tasto per continuare", ". . .", "cursor 6 2"}));
    // The name was the family and "ab"; N1 read 5, N2 failed on "cd".
    EXPECT_EQ(screens[2], (std::vector<std::string>{
                              "Somma: 5", "Differenza: 5", "Prodotto: 0", "Quoziente: inf",
                              "Premere un tasto per continuare . . .", "cursor 38 4"}));
}

TEST(MeasuringTerminal, left_from_the_end_stops_after_the_emoji_sequence)
{
    if (!pyte_installed()) {
        GTEST_SKIP() << "python3-pyte is not installed";
    }
    const auto screens =
        live_screens(40, first_prompt + keys(family + "abc") + "show\n" + keys("\x1b[D") +
                             keys("\x1b[D") + keys("\x1b[D") + "show\n" + keys("X") + "show\n");
    ASSERT_EQ(screens.size(), 3U);
    EXPECT_EQ(screens[0],
              (std::vector<std::string>{"Nominativo: " + family_apart + "abc", "cursor 21 0"}));
    EXPECT_EQ(screens[1],
              (std::vector<std::string>{"Nominativo: " + family_apart + "abc", "cursor 18 0"}));
    EXPECT_EQ(screens[2],
              (std::vector<std::string>{"Nominativo: " + family_apart + "Xabc", "cursor 19 0"}));
}

// Measured wider than the Unicode data says, the family no longer leaves room for what follows it
// on its row: the rows are cut again where the terminal's width puts the break.
TEST(MeasuringTerminal, a_measured_width_moves_the_break_between_rows)
{
    if (!pyte_installed()) {
        GTEST_SKIP() << "python3-pyte is not installed";
    }
    const auto screens = live_screens(20, first_prompt + keys("ab" + family + "cdef") + "show\n");
    ASSERT_EQ(screens.size(), 1U);
    EXPECT_EQ(screens[0],
              (std::vector<std::string>{"Nominativo: ab" + family_apart, "cdef", "cursor 4 1"}));
}

}  // namespace

namespace {

// How the live terminal answers: at once, late, split in two reads far apart, or with a key typed
// just before each answer, in the same read.
struct AnswerTiming {
    const char* name;
    std::string steps;        // live_vt.py steps that set the answers up
    std::string before_each;  // the key typed before each answer: it lands in the line
};

class AnswersWheneverTheyCome : public testing::TestWithParam<AnswerTiming> {};

// A late answer corrects the layout and moves the cursor where the next key lands, and keys
// typed before it keep their order; an answer split across reads is never keys.
TEST_P(AnswersWheneverTheyCome, the_cursor_lands_where_the_next_key_goes)
{
    if (!pyte_installed()) {
        GTEST_SKIP() << "python3-pyte is not installed";
    }
    const AnswerTiming& timing = GetParam();
    const std::string left = keys("\x1b[D");
    const auto screens =
        live_screens(40, first_prompt + timing.steps + keys(family) + keys("abc") + "show\n" +
                             left + left + left + keys("X") + "show\n" + keys("\r") + "show\n");
    ASSERT_EQ(screens.size(), 3U);
    const std::string line = family_apart + timing.before_each;
    const std::size_t at = 12 + 6 + timing.before_each.size();
    EXPECT_EQ(screens[0], (std::vector<std::string>{"Nominativo: " + line + "abc",
                                                    "cursor " + std::to_string(at + 3) + " 0"}));
    EXPECT_EQ(screens[1], (std::vector<std::string>{"Nominativo: " + line + "Xabc",
                                                    "cursor " + std::to_string(at + 1) + " 0"}));
    EXPECT_EQ(screens[2],
              (std::vector<std::string>{"Nominativo: " + line + "Xabc", "N1:", "cursor 4 1"}));
}

INSTANTIATE_TEST_SUITE_P(
    timings, AnswersWheneverTheyCome,
    testing::Values(AnswerTiming{"at_once", "", ""},
                    AnswerTiming{"after_400_ms", "delay 400\n", ""},
                    AnswerTiming{"split_300_ms_apart", "delay 300\nsplit 300\n", ""},
                    AnswerTiming{"after_a_key", "before " + hex("y") + "\n", "y"}),
    [](const testing::TestParamInfo<AnswerTiming>& timing) {
        return std::string(timing.param.name);
    });

// Enter before a late, split answer: the answer's pieces come at the next prompts and the wait,
// and are no keys there: the wait holds.
TEST(MeasuringTerminal, a_split_answer_after_enter_is_no_key)
{
    if (!pyte_installed()) {
        GTEST_SKIP() << "python3-pyte is not installed";
    }
    const auto screens = live_screens(40, first_prompt + "delay 300\nsplit 300\n" + "keys " +
                                              hex(family) + "\n" + "wait " + hex("\x1b[6n") + "\n" +
                                              keys("\r7\r2\r") + "settle\nsettle\nshow\n");
    ASSERT_EQ(screens.size(), 1U);
    EXPECT_EQ(screens[0],
              (std::vector<std::string>{"Nominativo: " + family_apart, "N1: 7", "N2: 2",
                                        "Premere un tasto per continuare . . .", "cursor 38 3"}));
}

// In 7 columns the family reaches the margin, where its answer is cut short: that answer is not
// kept, and the family is measured where it has room, at the next prompt in 30 columns.
TEST(MeasuringTerminal, an_answer_at_the_margin_is_not_kept)
{
    if (!pyte_installed()) {
        GTEST_SKIP() << "python3-pyte is not installed";
    }
    const std::string left = keys("\x1b[D");
    const auto screens =
        live_screens(7, first_prompt + keys(family) + keys("x") + keys("\r") + "size 30\n" +
                            keys(family + "yz") + left + left + left + keys("\x1b[C") + "show\n");
    ASSERT_EQ(screens.size(), 1U);
    ASSERT_FALSE(screens[0].empty());
    EXPECT_EQ(screens[0].back(), "cursor 10 " + std::to_string(screens[0].size() - 2));
    EXPECT_EQ(screens[0][screens[0].size() - 2], "N1: " + family_apart + "yz");
}

// A signal while a request waits for its answer: the screen is as drawn, the prompt whole.
class SignalDuringMeasurement : public testing::TestWithParam<const char*> {};

TEST_P(SignalDuringMeasurement, leaves_the_line_as_drawn)
{
    if (!pyte_installed()) {
        GTEST_SKIP() << "python3-pyte is not installed";
    }
    const std::string e_grave = "\xc3\xa8";
    const auto screens =
        live_screens(40, first_prompt + "silent\nkeys " + hex(e_grave) + "\nwait " +
                             hex("\x1b[6n") + "\nsignal " + GetParam() + "\nshow\n");
    ASSERT_EQ(screens.size(), 1U);
    ASSERT_FALSE(screens[0].empty());
    EXPECT_EQ(screens[0].front(), "Nominativo: " + e_grave);
}

INSTANTIATE_TEST_SUITE_P(signals, SignalDuringMeasurement, testing::Values("TERM", "TSTP"));

// Each probe, as the prompt's row was when its request came: the prompt, then the line so far.
void expect_probes_after_the_prompt(const std::vector<std::string>& lines, std::size_t count)
{
    std::vector<std::string> probes;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(probes),
                 [](const std::string& line) { return line.starts_with("probe "); });
    EXPECT_EQ(probes.size(), count);
    for (const std::string& probe : probes) {
        EXPECT_TRUE(probe.starts_with("probe Nominativo: A\xc3\xa8")) << probe;
    }
}

// Nothing but the line is written to measure it: at each request the prompt's row shows the
// prompt and the line so far, and the cursor then goes where the keys land.
TEST(MeasuringTerminal, a_request_follows_the_cluster_in_its_place)
{
    if (!pyte_installed()) {
        GTEST_SKIP() << "python3-pyte is not installed";
    }
    const std::string typed = "A\xc3\xa8\xc3\xa0\xc3\xb2\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"
                              "B" +
                              family +
                              "C\xf0\x9f\x87\xae\xf0\x9f\x87\xb9"
                              "D\xe6\xbc\xa2\xe5\xad\x97"
                              "E";
    const std::string left = keys("\x1b[D");
    const auto screens =
        live_screens(80, first_prompt + keys(typed) + "show\nprobes\n" + keys("\x05") + left +
                             left + left + "show\n" + keys("\x7f") + "show\n");
    ASSERT_EQ(screens.size(), 3U);
    expect_probes_after_the_prompt(screens[1], 6);  // è, à, ò, thumbs up, family, flag
    // Widths here: the accented letters 1, thumbs up with its tone 4, the family 6, the flag 2,
    // each ideograph 2.
    const std::string before_d =
        "Nominativo: A\xc3\xa8\xc3\xa0\xc3\xb2\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"
        "B" +
        family_apart + "C\xf0\x9f\x87\xae\xf0\x9f\x87\xb9";
    const std::string after_d = "\xe6\xbc\xa2\xe5\xad\x97"
                                "E";
    EXPECT_EQ(screens[0], (std::vector<std::string>{before_d + "D" + after_d, "cursor 36 0"}));
    EXPECT_EQ(screens[1].back(), "cursor 31 0");  // on the first ideograph, right after D
    EXPECT_EQ(screens[2], (std::vector<std::string>{before_d + after_d, "cursor 30 0"}));
}

// Thirty joined pairs that pyte draws in four columns each, no two the same, pasted at 40 columns:
// the drawing after the paste asks about all of them, in one burst written before any answer
// comes back (each comes 1.5 s after its request), the pairs that reach the margin included;
// once the answers are in, nothing more is asked and the line shows at pyte's widths.
TEST(MeasuringTerminal, a_screenful_of_sequences_is_asked_in_one_burst)
{
    if (!pyte_installed()) {
        GTEST_SKIP() << "python3-pyte is not installed";
    }
    const std::string man = "\xf0\x9f\x91\xa8";
    std::string pasted;
    std::vector<std::string> expected{"requests 30", "bursts 1", "Nominativo: "};
    std::size_t columns = 12;
    for (unsigned char last = 0x80; last < 0x80 + 30; ++last) {  // U+1F400 on: animals
        const std::string animal = std::string("\xf0\x9f\x90") + static_cast<char>(last);
        pasted += man + "\xe2\x80\x8d" + animal;
        if (columns + 4 > 40) {
            expected.emplace_back();
            columns = 0;
        }
        expected.back() += man + animal;
        columns += 4;
    }
    expected.push_back("cursor " + std::to_string(columns) + " " +
                       std::to_string(expected.size() - 3));
    const auto screens = live_screens(40, first_prompt + "delay 1500\npaste " + hex(pasted) +
                                              "\nsettle\nrequests\nbursts\nshow\n");
    ASSERT_EQ(screens.size(), 1U);
    EXPECT_EQ(screens[0], expected);
}

// A cluster is measured once it is whole: a paste that stops after a joiner goes on adding to
// the same cluster, so only the family whole is asked about.
TEST(MeasuringTerminal, a_cluster_is_asked_about_once_whole)
{
    if (!pyte_installed()) {
        GTEST_SKIP() << "python3-pyte is not installed";
    }
    const std::string man_and_joiner = "\xf0\x9f\x91\xa8\xe2\x80\x8d";
    const auto screens =
        live_screens(40, first_prompt + keys(man_and_joiner) +
                             keys(family.substr(man_and_joiner.size())) + "requests\nshow\n");
    ASSERT_EQ(screens.size(), 1U);
    EXPECT_EQ(screens[0], (std::vector<std::string>{"requests 1", "Nominativo: " + family_apart,
                                                    "cursor 18 0"}));
}

}  // namespace

namespace {

using operazioni::editor::EditedLine;
using operazioni::screen::ClusterWidths;
using operazioni::screen::LineLayout;

// What a fresh layout of `prompt` and `text` shows in pyte at `width`: each row's bytes as the
// cells give them back (pyte drops the joiners of an emoji sequence), without the empty row that
// follows a full last one; and the cell of the cluster at `cursor`, below `above` rows.
struct Afresh {
    std::vector<std::string> rows;
    std::string cursor;
};

Afresh laid_out_afresh(const std::string& prompt, const std::string& text, std::size_t cursor,
                       std::size_t width, ClusterWidths& widths, std::size_t above = 0)
{
    LineLayout layout(prompt, width, widths);
    const auto cell = layout.cell_of(text, cursor);
    Afresh shown{{},
                 "cursor " + std::to_string(cell.column) + " " + std::to_string(above + cell.row)};
    const std::size_t count = layout.all_rows(text);
    for (std::size_t row = 0; row < count; ++row) {
        std::string bytes = layout.row_bytes(text, row);
        for (std::size_t joiner = bytes.find("\xe2\x80\x8d"); joiner != std::string::npos;
             joiner = bytes.find("\xe2\x80\x8d")) {
            bytes.erase(joiner, 3);
        }
        bytes.erase(bytes.find_last_not_of(' ') + 1);
        // pyte keeps a letter and its mark as their composed form, where there is one.
        // utf8proc takes and gives its text as bytes of its own type.
        const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> composed(
            // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
            utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(bytes.c_str())), &std::free);
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
        shown.rows.emplace_back(composed ? reinterpret_cast<const char*>(composed.get()) : bytes);
    }
    if (shown.rows.size() > 1 && shown.rows.back().empty()) {
        shown.rows.pop_back();
    }
    return shown;
}

// Seeded random sessions in the live terminal: pieces that join into clusters (a letter and its
// mark, an emoji sequence that pyte draws six columns wide and whose width the program asks),
// moves, erases, yanks and new sizes, each as a person would type them. After them the screen is
// a fresh layout of the text at the last width, and so is the answer once recalled at N1: the
// line handed over is the text typed.
// One step of a seeded session: its name for a person, the line live_vt.py takes for it, and
// the line model's text and cursor after it.
struct SessionStep {
    std::string name;
    std::string script;
    std::string after;
};

// One seeded session: its steps, the line they leave (as the line model has it) and the
// terminal's last width.
struct RandomSession {
    std::vector<SessionStep> steps = {
        {"start at 40x24: the prompt \"Nominativo: \" shows", first_prompt, ""}};
    EditedLine line;
    std::size_t width = 40;

    void add(std::string name, std::string script)
    {
        steps.push_back({std::move(name), std::move(script),
                         "line " + testing_support::literal(line.text()) + ", cursor at byte " +
                             std::to_string(line.cursor())});
    }
};

RandomSession random_session(unsigned seed)
{
    const std::vector<std::string> pieces = {"a",        "bc",       " ",    "\xe6\x97\xa5",    "e",
                                             "\xcc\x81", "\xc3\xa8", family, "\xf0\x9f\x91\x8d"};
    struct EditKey {
        const char* name;
        std::string bytes;
        void (EditedLine::*edit)();
    };
    const std::vector<EditKey> edit_keys = {
        {"Left", "\x1b[D", &EditedLine::move_left},
        {"Right", "\x1b[C", &EditedLine::move_right},
        {"Ctrl-A", "\x01", &EditedLine::move_home},
        {"Ctrl-E", "\x05", &EditedLine::move_end},
        {"Backspace", "\x7f", &EditedLine::erase_before},
        {"Delete", "\x1b[3~", &EditedLine::erase_under},
        {"Ctrl-W", "\x17", &EditedLine::erase_word_before},
        {"Ctrl-K", "\x0b", &EditedLine::erase_to_end},
        {"Ctrl-Y", "\x19", &EditedLine::yank},
    };
    std::mt19937 random(seed);
    const auto pick = [&](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    RandomSession session;
    for (int step = 0; step < 30; ++step) {
        const std::size_t choice = pick(10);
        if (choice < 5) {
            const std::string& piece = pieces[pick(pieces.size())];
            session.line.insert(piece);
            session.add("type " + testing_support::literal(piece), keys(piece));
        } else if (choice < 9) {
            const EditKey& key = edit_keys[pick(edit_keys.size())];
            (session.line.*key.edit)();
            session.add(key.name + (" " + testing_support::literal(key.bytes)), keys(key.bytes));
        } else {
            session.width = 20 + pick(40);
            session.add("new size " + std::to_string(session.width) + "x" + std::to_string(rows),
                        "size " + std::to_string(session.width) + "\nsettle\n");
        }
    }
    return session;
}

// The widths pyte draws, as the program asks them: the family, with or without a mark on it, in
// six columns, each emoji apart.
void ask_as_pyte_answers(const std::string& text, ClusterWidths& widths)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = operazioni::text::cluster_end(text, at);
        const std::string cluster = text.substr(at, end - at);
        if (cluster.starts_with(family) && widths.worth_asking(cluster, 0, 80)) {
            // Answered before the next is asked: one ticket serves them all.
            widths.asked(operazioni::tty::Ticket{1}, cluster, 0, 80);
            EXPECT_TRUE(widths.take_answer(operazioni::tty::Ticket{1}, 7));
        }
        at = end;
    }
}

// The session in the live terminal at 40 columns, each step followed by "written": each step
// goes into `record` with the line model's text after it and the bytes the program wrote in it.
LiveRun run_recorded(const RandomSession& session, testing_support::RandomCase& record)
{
    std::string script;
    for (const SessionStep& step : session.steps) {
        script += step.script + "written\n";
    }
    LiveRun run = live_run(40, script);
    for (std::size_t at = 0; at < session.steps.size(); ++at) {
        record.step(session.steps[at].name);
        record.note(session.steps[at].after);
        if (at < run.written.size()) {
            record.wrote(run.written[at]);
        }
    }
    return run;
}

TEST(MeasuringTerminal, random_edits_and_sizes_end_as_a_fresh_layout_of_the_text)
{
    if (!pyte_installed()) {
        GTEST_SKIP() << "python3-pyte is not installed";
    }
    for (const unsigned seed : testing_support::seeds_to_run({7U, 11U})) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomSession session = random_session(seed);
        const std::string& text = session.line.text();
        ClusterWidths widths;
        ask_as_pyte_answers(text, widths);
        session.add("the screen shown", "show\n");
        session.add("Enter, Up (the name recalled at N1), the screen shown",
                    keys("\r") + keys("\x1b[A") + "show\n");
        testing_support::RandomCase record(seed);
        const LiveRun run = run_recorded(session, record);
        const auto& screens = run.screens;
        ASSERT_EQ(screens.size(), 2U) << record.report("two screens were not shown");
        const Afresh edited =
            laid_out_afresh("Nominativo: ", text, session.line.cursor(), session.width, widths);
        std::vector<std::string> expected = edited.rows;
        expected.push_back(edited.cursor);
        EXPECT_EQ(screens[0], expected)
            << record.report("the screen is not a fresh layout of the line");
        const Afresh name =
            laid_out_afresh("Nominativo: ", text, text.size(), session.width, widths);
        const Afresh recalled =
            laid_out_afresh("N1: ", text, text.size(), session.width, widths, name.rows.size());
        expected = name.rows;
        expected.insert(expected.end(), recalled.rows.begin(), recalled.rows.end());
        expected.push_back(recalled.cursor);
        // The steps once in the output: after the report above, only the seed again.
        EXPECT_EQ(screens[1], expected)
            << (HasFailure()
                    ? "seed " + std::to_string(seed) + ": its steps are above"
                    : record.report("the name and its recall are not fresh layouts of the line"));
    }
}

}  // namespace

namespace {

// The "marking" lines of a live run, in order: whether bracketed paste was on at each.
std::vector<std::string> markings(const std::vector<std::string>& lines)
{
    std::vector<std::string> found;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                 [](const std::string& line) { return line.starts_with("marking "); });
    return found;
}

const std::string marking = "marking\n";

// Bracketed paste is on at each prompt, and off in each wait and once the pass is over.
TEST(MarkedPastes, on_at_each_prompt_off_in_each_wait_and_at_the_end)
{
    if (!pyte_installed()) {
        GTEST_SKIP() << "python3-pyte is not installed";
    }
    const auto screens =
        live_screens(40, first_prompt + marking + keys("Mario\r") + marking + keys("7\r") +
                             marking + keys("2\r") + marking + keys("x") + marking + keys("x") +
                             marking + keys("x") + "settle\n" + marking + "show\n");
    ASSERT_EQ(screens.size(), 1U);
    EXPECT_EQ(markings(screens[0]),
              (std::vector<std::string>{"marking on", "marking on", "marking on", "marking off",
                                        "marking off", "marking off", "marking off"}));
}

// A signal that ends or stops the program while a line is edited turns bracketed paste off
// first; after `fg` the line being edited has it on again.
struct LeavingWhileEditing {
    const char* name;
    bool under_runner;      // a job-control shell around the program, so that Ctrl-Z stops it
    std::string leave;      // the steps that end or stop the program
    std::string come_back;  // the steps that bring it back, if any
};

void PrintTo(const LeavingWhileEditing& leaving, std::ostream* out)
{
    *out << leaving.name;
}

class MarkingWhenLeaving : public testing::TestWithParam<LeavingWhileEditing> {};

TEST_P(MarkingWhenLeaving, is_off_before_the_shell_reads)
{
    if (!pyte_installed()) {
        GTEST_SKIP() << "python3-pyte is not installed";
    }
    const LeavingWhileEditing& leaving = GetParam();
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() /
        ("operazioni_marking_" + std::string(leaving.name) + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    std::vector<std::string> command{OPERAZIONI_PATH};
    if (leaving.under_runner) {
        command.insert(command.begin(), {PANE_RUNNER_PATH, directory.string()});
    }
    const std::string back = leaving.come_back.empty() ? "" : leaving.come_back + marking;
    const auto screens = live_screens(
        40, first_prompt + keys("Mar") + marking + leaving.leave + marking + back + "show\n",
        command);
    std::filesystem::remove_all(directory);
    ASSERT_EQ(screens.size(), 1U);
    std::vector<std::string> expected{"marking on", "marking off"};
    if (!leaving.come_back.empty()) {
        expected.emplace_back("marking on");
    }
    EXPECT_EQ(markings(screens[0]), expected);
}

INSTANTIATE_TEST_SUITE_P(
    signals, MarkingWhenLeaving,
    testing::Values(LeavingWhileEditing{"ctrl_c", false, keys("\x03"), ""},
                    LeavingWhileEditing{"sigterm", false, "signal TERM\nsettle\n", ""},
                    LeavingWhileEditing{"sighup", false, "signal HUP\nsettle\n", ""},
                    LeavingWhileEditing{"ctrl_z_then_fg", true, keys("\x1a"),
                                        "signal USR1\nsettle\n"}),
    [](const testing::TestParamInfo<LeavingWhileEditing>& leaving) {
        return std::string(leaving.param.name);
    });

// What a marked paste holds is text: an arrow's bytes, Ctrl-U and Esc edit nothing, and the
// keys typed after it edit again.
TEST(MarkedPastes, escape_keys_and_controls_in_a_paste_edit_nothing)
{
    if (!pyte_installed()) {
        GTEST_SKIP() << "python3-pyte is not installed";
    }
    const auto screens =
        live_screens(40, first_prompt + keys("Ma") + "paste " + hex("r\x1b[Di\x15o\x1b") +
                             "\nsettle\nshow\n" + keys("\x1b[D") + keys("X") + "show\n");
    ASSERT_EQ(screens.size(), 2U);
    EXPECT_EQ(screens[0], (std::vector<std::string>{"Nominativo: Mar[Dio", "cursor 19 0"}));
    EXPECT_EQ(screens[1], (std::vector<std::string>{"Nominativo: Mar[DiXo", "cursor 19 0"}));
}

// One marked paste of three lines answers the three prompts in turn.
TEST(MarkedPastes, three_lines_answer_the_three_prompts)
{
    if (!pyte_installed()) {
        GTEST_SKIP() << "python3-pyte is not installed";
    }
    const auto screens =
        live_screens(40, first_prompt + "paste " + hex("Mario\r7\r2\r") + "\nsettle\nshow\n" +
                             keys("x") + keys("x") + "show\n");
    ASSERT_EQ(screens.size(), 2U);
    EXPECT_EQ(screens[0],
              (std::vector<std::string>{"Nominativo: Mario", "N1: 7", "N2: 2",
                                        "Premere un tasto per continuare . . .", "cursor 38 3"}));
    EXPECT_EQ(screens[1], (std::vector<std::string>{
                              "Somma: 9", "Differenza: 5", "Prodotto: 14", "Quoziente: 3.5",
                              "Premere un tasto per continuare . . .", "cursor 38 4"}));
}

// Nothing is asked of the terminal while a paste is coming: the family is measured once the
// paste has ended, and the line is then drawn at the terminal's width.
TEST(MarkedPastes, widths_are_asked_once_the_paste_has_ended)
{
    if (!pyte_installed()) {
        GTEST_SKIP() << "python3-pyte is not installed";
    }
    const auto screens = live_screens(40, first_prompt + "open " + hex(family + "abc") +
                                              "\nsettle\nrequests\nclose\nsettle\nrequests\n"
                                              "show\n");
    ASSERT_EQ(screens.size(), 1U);
    EXPECT_EQ(screens[0],
              (std::vector<std::string>{"requests 0", "requests 1",
                                        "Nominativo: " + family_apart + "abc", "cursor 21 0"}));
}

}  // namespace
