// The Windows build under Wine, whose cmd supplies the real "cls" and "pause".
//
// Through pipes, the interpreter's wait prompt lands in the same output as the program's text.
// The flush before each interpreter call is what keeps the two in the program's order. On a
// console (a tmux pane), the clear and the wait are seen as a person sees them.
#include "process.h"
#include "tmux_pane.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using testing_support::describe;
using testing_support::describe_wait_status;
using testing_support::poll_until;
using testing_support::ProcessOptions;
using testing_support::read_file;
using testing_support::run_process;
using testing_support::Screen;
using testing_support::TmuxPane;

// The test prefix, quiet, without the .NET and HTML installers or the Wayland driver, and with
// the 64-bit loader and server named, so that no 32-bit Wine is ever picked.
const std::vector<std::string> wine_environment = {WINE_ENVIRONMENT};

ProcessOptions wine_options()
{
    ProcessOptions options;
    options.deadline = std::chrono::minutes(2);  // a fresh prefix takes a while to start
    options.extra_environment = wine_environment;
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

// The .exe's strings as `strings -el` shows those of a version resource: each name, then its
// value on the next line.
std::map<std::string, std::string> version_strings()
{
    const auto strings = run_process({STRINGS_PATH, "-el", WINDOWS_EXE_PATH}, "");
    std::vector<std::string> lines;
    std::istringstream text(strings.out);
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    std::map<std::string, std::string> values;
    for (std::size_t name = 0; name + 1 < lines.size(); ++name) {
        values.emplace(lines[name], lines[name + 1]);
    }
    return values;
}

// The version resource: Windows shows it in the file's Properties, and its version is the
// project's.
TEST(windows, executable_carries_its_version)
{
    const auto dump = run_process({OBJDUMP_PATH, "-p", WINDOWS_EXE_PATH}, "");
    const auto resources = dump.out.find("The .rsrc Resource Directory section");
    ASSERT_NE(resources, std::string::npos) << "no resources in:\n" << dump.out;
    EXPECT_NE(dump.out.find("Entry: ID: 0x000010", resources), std::string::npos)
        << "no version resource (type 16) in:\n"
        << dump.out.substr(resources);

    auto values = version_strings();
    EXPECT_EQ(values["ProductName"], "operazioni");
    EXPECT_EQ(values["FileVersion"], OPERAZIONI_VERSION);
    EXPECT_EQ(values["ProductVersion"], OPERAZIONI_VERSION);
    EXPECT_EQ(values["OriginalFilename"], "operazioni.exe");
    EXPECT_EQ(values["LegalCopyright"], "Copyright (c) 2026 the operazioni developers");
    EXPECT_NE(values["FileDescription"].find("quoziente"), std::string::npos);
}

std::string with_crlf_line_ends(std::string text)
{
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) {
        text.insert(at, "\r");
    }
    return text;
}

// The .zip that is shipped: the program, its Italian text and its license, the two texts with
// the CRLF line ends of Windows.
TEST(windows, zip_holds_the_program_and_its_texts)
{
    const auto folder = std::filesystem::temp_directory_path() / "operazioni-zip-test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string config = std::string(WINDOWS_BUILD_PATH) + "/CPackConfig.cmake";
    const auto pack =
        run_process({CPACK_COMMAND_PATH, "-G", "ZIP", "--config", config, "-B", folder.string()},
                    "", testing_support::heavy_tool_options());
    ASSERT_EQ(describe_wait_status(pack.wait_status), "exit 0") << pack.out << pack.err;
    const auto zip = folder / ("operazioni-" OPERAZIONI_VERSION "-win64.zip");
    const auto unpack = run_process({"sh", "-c", R"(cd "$1" && "$2" -E tar xf "$3")", "sh",
                                     folder.string(), CMAKE_COMMAND_PATH, zip.string()},
                                    "");
    ASSERT_EQ(describe_wait_status(unpack.wait_status), "exit 0") << unpack.err;

    const auto unpacked = folder / ("operazioni-" OPERAZIONI_VERSION "-win64");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(unpacked)) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"LEGGIMI.txt", "LICENSE.txt", "operazioni.exe"}));
    EXPECT_TRUE(read_file(unpacked / "LICENSE.txt") == with_crlf_line_ends(read_file(LICENSE_PATH)))
        << "LICENSE.txt is not LICENSE with CRLF line ends";
    const std::string readme = read_file(unpacked / "LEGGIMI.txt");
    EXPECT_FALSE(readme.empty());
    EXPECT_TRUE(readme == with_crlf_line_ends(without_carriage_returns(readme)))
        << "LEGGIMI.txt has a line end without CR";
    std::filesystem::remove_all(folder);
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

// Windows users ask for help with /?; like --help and --version it answers without a pass, so no
// interpreter wait shows, and anything else is refused with status 2: there an option may also
// start with '/', as /? does.
struct ArgumentCase {
    const char* argument;
    const char* status;
    std::string_view out_starts;
    std::string_view err_starts;
};

void expect_answer(const ArgumentCase& row)
{
    const auto run =
        run_process({WINE_PATH, WINDOWS_EXE_PATH, row.argument}, "Mario\n7\n2\n", wine_options());
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(describe_wait_status(run.wait_status), row.status);
    const std::string out = without_carriage_returns(run.out);
    EXPECT_TRUE(out.starts_with(row.out_starts)) << out;
    EXPECT_EQ(out.empty(), row.out_starts.empty()) << out;
    EXPECT_TRUE(without_carriage_returns(run.err).starts_with(row.err_starts)) << run.err;
}

TEST(windows, arguments_are_answered_without_a_pass)
{
    const std::vector<ArgumentCase> cases = {
        {"/?", "exit 0", "Uso: operazioni [--help | --version]\n", ""},
        {"--help", "exit 0", "Uso: operazioni [--help | --version]\n", ""},
        {"--version", "exit 0", "operazioni " OPERAZIONI_VERSION "\n", ""},
        {"--vers", "exit 0", "operazioni " OPERAZIONI_VERSION "\n", ""},
        {"/h", "exit 2", "", "operazioni: opzione non valida: '/h'\nUsare \"operazioni --help\""},
        {"Mario", "exit 2", "",
         "operazioni: operando in eccesso: 'Mario'\nUsare \"operazioni --help\""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.argument);
        expect_answer(row);
    }
}

// Wine draws its console on the pane from its own buffer, and leaves out trailing blanks.
std::string without_trailing_blanks(std::string line)
{
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

// The .exe in a pane of 80x24 already full of old lines, under Wine's console.
class WindowsConsole : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TmuxPane::tmux_installed()) {
            GTEST_SKIP() << "tmux is not installed";
        }
        wait_ = without_trailing_blanks(without_carriage_returns(interpreter_wait_prompt()));
        ASSERT_FALSE(wait_.empty());
        directory_ = testing_support::make_temporary_directory("operazioni-wine");
        // The shell fills the pane with old lines, then gives way to Wine.
        const std::string fill_then_run =
            "i=1; while [ $i -le 30 ]; do echo riga rimasta $i; i=$((i+1)); done; exec \"$@\"";
        std::vector<std::string> command{"sh", "-c", fill_then_run, "sh", "env"};
        command.insert(command.end(), wine_environment.begin(), wine_environment.end());
        command.insert(command.end(), {WINE_PATH, WINDOWS_EXE_PATH});
        pane_.emplace(directory_, command);
        // Wine's first start in a terminal is slow; only this wait allows for it.
        expect_screen({"Nominativo:"}, std::chrono::minutes(2));
    }

    void TearDown() override
    {
        pane_.reset();
        if (!directory_.empty()) {
            testing_support::remove_directory(directory_);
        }
    }

    Screen screen() const
    {
        Screen lines = pane_->screen();
        for (auto& line : lines) {
            line = without_trailing_blanks(line);
        }
        return lines;
    }

    // The pane shows exactly these lines from its top-left: the console was emptied first.
    void expect_screen(const Screen& expected,
                       std::chrono::milliseconds deadline = testing_support::pane_deadline) const
    {
        const bool shown = poll_until([&] { return screen() == expected; }, deadline);
        ASSERT_TRUE(shown) << "expected:\n"
                           << describe(expected) << "shown:\n"
                           << describe(screen());
    }

    // Nothing moves, and the program goes on running, while no key is pressed.
    void expect_holds() const
    {
        const Screen before = screen();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // cppcheck-suppress knownConditionTrueFalse ; screen() reads the live pane anew
        EXPECT_EQ(screen(), before);
        EXPECT_FALSE(pane_->ended_status().has_value()) << "the program did not wait";
    }

    std::string wait_;
    std::filesystem::path directory_;
    std::optional<TmuxPane> pane_;
};

TEST_F(WindowsConsole, each_screen_starts_emptied_and_holds_for_a_key)
{
    EXPECT_EQ(pane_->value("#{cursor_x},#{cursor_y}"), "12,0");
    pane_->type_text("Mario\r");
    expect_screen({"Nominativo: Mario", "N1:"});
    pane_->type_text("7\r");
    expect_screen({"Nominativo: Mario", "N1: 7", "N2:"});
    pane_->type_text("2\r");
    expect_screen({"Nominativo: Mario", "N1: 7", "N2: 2", wait_});
    expect_holds();
    pane_->type_text("x");
    expect_screen({"Elaborazione in corso", wait_});
    expect_holds();
    pane_->type_text("x");
    expect_screen({"Somma: 9", "Differenza: 5", "Prodotto: 14", "Quoziente: 3.5", wait_});
    expect_holds();
    pane_->type_text("x");
    std::optional<std::string> status;
    EXPECT_TRUE(poll_until([&] { return (status = pane_->ended_status()).has_value(); }));
    EXPECT_EQ(status.value_or("still running"), "exit 0");
}

}  // namespace
