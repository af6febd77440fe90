// The line editor's drawing, rendered by a terminal emulator that does not reflow its rows when
// the size changes (Debian's python3-pyte, through vt_screen.py): what a program draws after a
// resize must be right by itself, with no help from the terminal. And the same emulator live
// (live_vt.py), answering the program's width requests as xterm would: a joined emoji sequence
// takes six columns there, and the line must follow.
#include "process.h"
#include "pty_program.h"

#include <gtest/gtest.h>

#include <chrono>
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

// The program in a live terminal that answers cursor position requests and draws each emoji of
// a joined sequence apart (live_vt.py, with pyte): the steps, as live_vt.py takes them, and the
// screens that their "show" steps print, each as its rows and then "cursor X Y".
std::vector<std::vector<std::string>> live_screens(int columns, const std::string& steps)
{
    const auto rendered = run_process({"/usr/bin/python3", LIVE_VT_PATH, std::to_string(columns),
                                       std::to_string(rows), OPERAZIONI_PATH},
                                      steps);
    std::vector<std::vector<std::string>> screens(1);
    std::string line;
    for (const char c : rendered.out) {
        if (c != '\n') {
            line += c;
        } else if (line == "--") {
            screens.emplace_back();
            line.clear();
        } else {
            screens.back().push_back(line);
            line.clear();
        }
    }
    screens.pop_back();
    return screens;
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
