// The Windows build under Wine, whose cmd supplies the real "cls" and "pause".
//
// Through pipes, the interpreter's wait prompt lands in the same output as the program's text.
// The flush before each interpreter call is what keeps the two in the program's order.
#include "process.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::describe_wait_status;
using testing_support::ProcessOptions;
using testing_support::run_process;

ProcessOptions wine_options()
{
    ProcessOptions options;
    options.deadline = std::chrono::minutes(2);  // a fresh prefix takes a while to start
    options.extra_environment = {"WINEPREFIX=" WINE_PREFIX_PATH, "WINEDEBUG=-all",
                                 "WINEDLLOVERRIDES=mscoree,mshtml="};
    return options;
}

std::string without_carriage_returns(std::string text)
{
    std::erase(text, '\r');
    return text;
}

// The interpreter's own wait prompt, as this Wine spells it when there is no key to read.
std::string interpreter_wait_prompt()
{
    const auto run = run_process({WINE_PATH, "cmd", "/c", "pause"}, "", wine_options());
    return without_carriage_returns(run.out);
}

TEST(windows, executable_needs_only_system_libraries)
{
    const auto dump = run_process({OBJDUMP_PATH, "-p", WINDOWS_EXE_PATH}, "");
    ASSERT_EQ(describe_wait_status(dump.wait_status), "exit 0") << dump.err;
    const std::set<std::string> system_libraries = {"KERNEL32.dll", "msvcrt.dll"};
    std::istringstream lines(dump.out);
    int imports = 0;
    for (std::string line; std::getline(lines, line);) {
        const auto label = line.find("DLL Name: ");
        if (label != std::string::npos) {
            ++imports;
            EXPECT_TRUE(system_libraries.contains(line.substr(label + 10))) << line;
        }
    }
    EXPECT_GT(imports, 0) << "no import table found in:\n" << dump.out;
}

struct Case {
    const char* label;
    const char* input;
    const char* results;
};

TEST(windows, each_screen_is_followed_by_one_interpreter_wait)
{
    const std::string wait = interpreter_wait_prompt();
    ASSERT_FALSE(wait.empty());
    const std::vector<Case> cases = {
        {"whole_pass", "Mario\n7\n2\n", "Somma: 9\nDifferenza: 5\nProdotto: 14\nQuoziente: 3.5\n"},
        {"wrap_around_and_exponent", "Anna\n2147483647\n1\n",
         "Somma: -2147483648\nDifferenza: 2147483646\nProdotto: 2147483647\n"
         "Quoziente: 2.14748e+09\n"},
        {"zero_over_zero", "Anna\n0\n0\n",
         "Somma: 0\nDifferenza: 0\nProdotto: 0\nQuoziente: nan\n"},
        {"two_word_name", "Mario Rossi\n7\n2\n",
         "Somma: 0\nDifferenza: 0\nProdotto: 0\nQuoziente: nan\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        const auto run = run_process({WINE_PATH, WINDOWS_EXE_PATH}, row.input, wine_options());
        ASSERT_FALSE(run.timed_out);
        EXPECT_EQ(without_carriage_returns(run.out), "Nominativo: N1: N2: " + wait +
                                                         "Elaborazione in corso \n" + wait +
                                                         row.results + wait);
        EXPECT_EQ(describe_wait_status(run.wait_status), "exit 0") << run.err;
    }
}

}  // namespace
