// The line editor's drawing, rendered by a terminal emulator that does not reflow its rows when
// the size changes (Debian's python3-pyte, through vt_screen.py): what a program draws after a
// resize must be right by itself, with no help from the terminal.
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
