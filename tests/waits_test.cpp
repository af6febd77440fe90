// The waits on a real terminal (tmux): each screen starts cleared and holds until one key comes,
// keys typed ahead are kept for the waits, a terminal that cannot clear gets no escape byte and
// still waits, a resize during a wait shows the whole screen again, and --help leaves the screen
// as it was.
#include "process.h"
#include "terminal_pass.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace {

using testing_support::expect_nothing_left;
using testing_support::first_screen_asking;
using testing_support::first_screen_done;
using testing_support::key_prompt;
using testing_support::poll_until;
using testing_support::ResizedPane;
using testing_support::row_name;
using testing_support::Screen;
using testing_support::second_screen;
using testing_support::TerminalPass;
using testing_support::third_screen;
using testing_support::TmuxPane;

TEST_F(TerminalPass, each_screen_starts_cleared_and_holds_for_a_key)
{
    EXPECT_EQ(pane_value("#{cursor_x},#{cursor_y}"), "12,0");
    enter_data();
    expect_holds();
    take_the_last_two_screens();
    expect_settings_as_before();
}

TEST_F(TerminalPass, keys_typed_ahead_of_a_wait_are_kept_for_it)
{
    type_text("Mario\r7\r2\rab");
    wait_for_screen(third_screen);
    expect_holds();
    type_text("c");
    EXPECT_EQ(wait_for_status(), "exit 0");
    expect_settings_as_before();
}

// Asked for its usage on a terminal, the program writes it below what is already there: no clear,
// no escape byte, and the terminal's settings as they were.
struct UsageOnTerminal {
    std::string status;
    Screen first_rows;
    std::string output;
    std::string settings_before;
    std::string settings_after;
    std::vector<std::string> left_running;  // once the pane was closed
};

UsageOnTerminal show_usage_on_terminal(const std::filesystem::path& directory)
{
    // The pane stays alive after, so that nothing tmux writes for a dead pane moves the rows.
    const std::string script =
        R"(echo riga rimasta; stty -a > "$1/before"; "$0" --help; status=$?; )"
        R"(stty -a > "$1/after"; echo "exit $status" > "$1/status.partial"; )"
        R"(mv "$1/status.partial" "$1/status"; exec sleep 60)";
    TmuxPane pane(directory, {"sh", "-c", script, OPERAZIONI_PATH, directory.string()});
    UsageOnTerminal seen;
    if (!poll_until([&] { return std::filesystem::exists(directory / "status"); })) {
        seen.left_running = pane.close();
        return seen;
    }
    seen.status = testing_support::read_file(directory / "status");
    seen.first_rows = pane.screen();
    seen.first_rows.resize(2);
    seen.output = pane.output();
    seen.settings_before = testing_support::read_file(directory / "before");
    seen.settings_after = testing_support::read_file(directory / "after");
    seen.left_running = pane.close();
    return seen;
}

TEST(TerminalUsage, help_leaves_the_screen_and_the_settings_as_they_were)
{
    if (!TmuxPane::tmux_installed()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    const auto directory = testing_support::make_temporary_directory("operazioni-help");
    const UsageOnTerminal seen = show_usage_on_terminal(directory);
    testing_support::remove_directory(directory);
    EXPECT_EQ(seen.status, "exit 0\n");
    EXPECT_EQ(seen.first_rows, (Screen{"riga rimasta", "Uso: operazioni [--help | --version]"}));
    EXPECT_EQ(seen.output.find('\x1b'), std::string::npos);
    EXPECT_FALSE(seen.settings_before.empty());
    EXPECT_EQ(seen.settings_after, seen.settings_before);
    expect_nothing_left(seen.left_running);
}

// A terminal that cannot clear (TERM unset, empty or dumb): the program writes no escape byte at
// all, so the old lines stay and each screen follows the last, and every wait still holds.
struct TerminalTypeCase {
    const char* label;
    std::vector<std::string> environment;  // as env(1) takes it
};

void PrintTo(const TerminalTypeCase& type, std::ostream* out)
{
    *out << type.label;
}

const Screen lines_left_from_before = {"una riga rimasta da prima", "un'altra riga rimasta"};

class TerminalThatCannotClear : public TerminalPass,
                                public ::testing::WithParamInterface<TerminalTypeCase> {
protected:
    std::vector<std::string> pane_command() const override
    {
        std::vector<std::string> command{"env"};
        command.insert(command.end(), GetParam().environment.begin(), GetParam().environment.end());
        command.insert(command.end(), {PANE_RUNNER_PATH, directory_.string(), OPERAZIONI_PATH});
        return command;
    }

    Screen first_screen() const override
    {
        return concatenate({lines_left_from_before, first_screen_asking});
    }

    static Screen concatenate(std::initializer_list<Screen> parts)
    {
        Screen lines;
        for (const auto& part : parts) {
            lines.insert(lines.end(), part.begin(), part.end());
        }
        return lines;
    }
};

TEST_P(TerminalThatCannotClear, writes_no_escape_byte_and_still_waits)
{
    type_text("Mario\r");
    wait_for_screen(concatenate({lines_left_from_before, {"Nominativo: Mario", "N1: "}}));
    type_text("7\r");
    wait_for_screen(concatenate({lines_left_from_before, {"Nominativo: Mario", "N1: 7", "N2: "}}));
    type_text("2\r");
    Screen shown = concatenate({lines_left_from_before, first_screen_done});
    wait_for_screen(shown);
    expect_holds();
    for (const Screen& next : {second_screen, third_screen}) {
        type_text("x");
        shown = concatenate({shown, next});
        wait_for_screen(shown);
        expect_holds();
    }
    type_text("x");
    EXPECT_EQ(wait_for_status(), "exit 0");
    expect_settings_as_before();

    const std::string written = "una riga rimasta da prima\r\nun'altra riga rimasta\r\n"
                                "Nominativo: Mario\r\nN1: 7\r\nN2: 2\r\n" +
                                key_prompt + "\r\nElaborazione in corso \r\n" + key_prompt +
                                "\r\nSomma: 9\r\nDifferenza: 5\r\nProdotto: 14\r\nQuoziente: "
                                "3.5\r\n" +
                                key_prompt + "\r\n";
    // The program's last bytes may reach the output file a moment after it has ended.
    (void)poll_until([&] { return pane_->output().size() >= written.size(); });
    const std::string output = pane_->output();
    EXPECT_EQ(output.find('\x1b'), std::string::npos);
    EXPECT_EQ(output, written);
}

INSTANTIATE_TEST_SUITE_P(terminal_types, TerminalThatCannotClear,
                         ::testing::Values(TerminalTypeCase{"dumb", {"TERM=dumb"}},
                                           TerminalTypeCase{"empty", {"TERM="}},
                                           TerminalTypeCase{"unset", {"-u", "TERM"}}),
                         row_name<TerminalTypeCase>);

// The waits see a new size and a return to the foreground: the whole screen shows again, and
// the prompt after fg.
TEST_F(ResizedPane, a_wait_shows_the_whole_screen_again_at_each_size)
{
    enter_data();
    type_text("x");
    wait_for_screen(second_screen);
    type_text("x");
    wait_for_screen(third_screen);
    pane_->resize(10, 24);
    wait_for_screen_and_cursor({"Somma: 9", "Differenza", ": 5", "Prodotto:", "14", "Quoziente:",
                                " 3.5", "Premere un", " tasto per", " continuar", "e . . ."},
                               "8,10");
    pane_->resize(40, 24);
    wait_for_screen_and_cursor(comparable(third_screen), "38,4");
    type_text("x");
    EXPECT_EQ(wait_for_status(), "exit 0");
}

}  // namespace
