// The real program on a pseudo-terminal, rendered by a real terminal emulator (tmux).
//
// Each test starts its own tmux pane of 80x24 and runs the program there: through pane_runner (a
// small stand-in for a job-control shell), or, where a test says so, as the pane's own command.
// Every wait has a deadline, so a hang fails instead of stalling.
#include "process.h"
#include "tmux_pane.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_support::describe;
using testing_support::poll_until;
using testing_support::run_process;
using testing_support::Screen;
using testing_support::TmuxPane;

// How long a wait must hold with no key before we believe it waits for one.
constexpr auto hold_time = 300ms;

const std::string key_prompt = "Premere un tasto per continuare . . . ";
const Screen first_screen_asking = {"Nominativo: "};
const Screen first_screen_done = {"Nominativo: Mario", "N1: 7", "N2: 2", key_prompt};
const Screen second_screen = {"Elaborazione in corso ", key_prompt};
const Screen third_screen = {"Somma: 9", "Differenza: 5", "Prodotto: 14", "Quoziente: 3.5",
                             key_prompt};

class TerminalPass : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TmuxPane::tmux_installed()) {
            GTEST_SKIP() << "tmux is not installed";
        }
        directory_ = testing_support::make_temporary_directory("operazioni");
        pane_.emplace(directory_, pane_command(), pane_columns());
        wait_for_screen(first_screen());
    }

    void TearDown() override
    {
        pane_.reset();
        if (!directory_.empty()) {
            testing_support::remove_directory(directory_);
        }
    }

    virtual Screen first_screen() const { return first_screen_asking; }
    virtual int pane_columns() const { return 80; }

    // What of a screen a test compares: all of it, trailing blanks included.
    virtual Screen comparable(Screen lines) const { return lines; }

    // What the pane runs: the program under pane_runner, unless a test says otherwise.
    virtual std::vector<std::string> pane_command() const
    {
        return {PANE_RUNNER_PATH, directory_.string(), OPERAZIONI_PATH};
    }

    bool under_runner() const
    {
        const auto command = pane_command();
        return std::find(command.begin(), command.end(), PANE_RUNNER_PATH) != command.end();
    }

    void send_keys(const std::vector<std::string>& keys) const { pane_->send_keys(keys); }
    void type_text(const std::string& text) const { pane_->type_text(text); }
    Screen screen() const { return pane_->screen(); }
    std::string pane_value(const std::string& format) const { return pane_->value(format); }

    std::optional<std::string> runner_file(const std::string& name) const
    {
        std::ifstream file(directory_ / name);
        if (!file) {
            return std::nullopt;
        }
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    // The screen shows exactly these lines from the top-left, with nothing above it in the
    // scrollback: the program cleared before it wrote.
    void wait_for_screen(const Screen& expected) const
    {
        const bool shown = poll_until([&] { return comparable(screen()) == comparable(expected); });
        ASSERT_TRUE(shown) << "expected:\n"
                           << describe(expected) << "shown:\n"
                           << describe(screen());
        EXPECT_EQ(pane_value("#{history_size}"), "0") << "the scrollback was not cleared";
    }

    // "exit N" or "signal N" once the program has ended, as the runner or tmux saw it.
    std::optional<std::string> ended_status() const
    {
        return under_runner() ? runner_file("status") : pane_->ended_status();
    }

    // Nothing moves while no key is pressed.
    void expect_holds() const
    {
        const Screen before = screen();
        std::this_thread::sleep_for(hold_time);
        // cppcheck-suppress knownConditionTrueFalse ; screen() reads the live pane anew
        EXPECT_EQ(screen(), before);
        EXPECT_FALSE(ended_status().has_value()) << "the program did not wait";
    }

    std::string wait_for_status() const
    {
        std::optional<std::string> status;
        const bool ended = poll_until([&] { return (status = ended_status()).has_value(); });
        EXPECT_TRUE(ended) << "the program did not end";
        return status.value_or("still running");
    }

    // The pane's terminal settings now, as `stty -a` shows them.
    std::string terminal_settings() const
    {
        return run_process({"stty", "-a", "-F", pane_value("#{pane_tty}")}, "").out;
    }

    void expect_settings_as_before() const
    {
        EXPECT_EQ(runner_file("stty_after"), runner_file("stty_before"));
    }

    // From the first wait to the end: one key for each wait, each screen holding until it comes.
    void take_the_last_two_screens() const
    {
        type_text("x");
        wait_for_screen(second_screen);
        expect_holds();
        type_text("x");
        wait_for_screen(third_screen);
        expect_holds();
        type_text("x");
        EXPECT_EQ(wait_for_status(), "exit 0");
    }

    pid_t program_pid() const
    {
        std::optional<std::string> pid;
        EXPECT_TRUE(poll_until([&] { return (pid = runner_file("pid")).has_value(); }));
        return static_cast<pid_t>(std::stol(pid.value_or("0")));
    }

    // Answers one prompt at a time, as a person does; typing ahead would mix echo and prompts.
    void enter_data() const
    {
        type_text("Mario\r");
        wait_for_screen({"Nominativo: Mario", "N1: "});
        type_text("7\r");
        wait_for_screen({"Nominativo: Mario", "N1: 7", "N2: "});
        type_text("2\r");
        wait_for_screen(first_screen_done);
    }

    std::filesystem::path directory_;
    std::optional<TmuxPane> pane_;
};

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
};

UsageOnTerminal show_usage_on_terminal(const std::filesystem::path& directory)
{
    // The pane stays alive after, so that nothing tmux writes for a dead pane moves the rows.
    const std::string script =
        R"(echo riga rimasta; stty -a > "$1/before"; "$0" --help; status=$?; )"
        R"(stty -a > "$1/after"; echo "exit $status" > "$1/status.partial"; )"
        R"(mv "$1/status.partial" "$1/status"; exec sleep 60)";
    const TmuxPane pane(directory, {"sh", "-c", script, OPERAZIONI_PATH, directory.string()});
    UsageOnTerminal seen;
    if (!poll_until([&] { return std::filesystem::exists(directory / "status"); })) {
        return seen;
    }
    seen.status = testing_support::read_file(directory / "status");
    seen.first_rows = pane.screen();
    seen.first_rows.resize(2);
    seen.output = pane.output();
    seen.settings_before = testing_support::read_file(directory / "before");
    seen.settings_after = testing_support::read_file(directory / "after");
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
}

// Stopped during the first wait, the program must give the terminal back; continued in the
// foreground, as `fg` does, it must take single keys again, and end with the terminal as it found
// it. The runner takes the terminal back at each stop, as a shell does.
class StoppedPass : public TerminalPass {
protected:
    void expect_stopped(int stops) const
    {
        const bool stopped =
            poll_until([&] { return runner_file("stopped") == std::to_string(stops); });
        ASSERT_TRUE(stopped) << "the program did not stop";
    }

    void set_terminal(const std::vector<std::string>& settings) const
    {
        std::vector<std::string> argv{"stty", "-F", pane_value("#{pane_tty}")};
        argv.insert(argv.end(), settings.begin(), settings.end());
        run_process(argv, "");
    }

    // `fg`: the runner gives the terminal back to the job and continues it.
    void bring_to_foreground() const
    {
        kill(static_cast<pid_t>(std::stol(runner_file("runner_pid").value_or("0"))), SIGUSR1);
    }

    void resume_and_finish() const
    {
        bring_to_foreground();
        type_text("x");
        wait_for_screen(second_screen);
        expect_holds();
        type_text("x");
        wait_for_screen(third_screen);
        type_text("x");
        EXPECT_EQ(wait_for_status(), "exit 0");
        expect_settings_as_before();
    }
};

TEST_F(StoppedPass, ctrl_z_puts_the_terminal_back_while_stopped)
{
    enter_data();
    send_keys({"C-z"});
    expect_stopped(1);
    EXPECT_EQ(terminal_settings(), runner_file("stty_before"));
    resume_and_finish();
}

TEST_F(StoppedPass, sigstop_and_a_shell_resetting_the_terminal)
{
    enter_data();
    kill(program_pid(), SIGSTOP);  // cannot be caught: the terminal stays in the wait's mode
    expect_stopped(1);
    set_terminal({"icanon", "echo"});  // as a shell does when it takes the terminal
    resume_and_finish();
}

// `kill %1` on a stopped job: bash sends SIGTERM, then SIGCONT, while it keeps the terminal.
// The job must end at once, and, being in the background, leave the shell's settings alone.
TEST_F(StoppedPass, killed_while_stopped_in_the_background)
{
    enter_data();
    const pid_t pid = program_pid();
    send_keys({"C-z"});
    expect_stopped(1);
    set_terminal({"-echoctl"});  // the shell's own settings, unlike the program's
    const std::string shell_settings = terminal_settings();
    kill(-pid, SIGTERM);
    kill(-pid, SIGCONT);
    EXPECT_EQ(wait_for_status(), "signal " + std::to_string(SIGTERM));
    EXPECT_EQ(runner_file("stty_after"), shell_settings);
    EXPECT_FALSE(runner_file("stopped") != "1") << "the job stopped again";
}

// The program straight under the shell that leads the pane's session, with no job control: it
// runs in the session leader's process group, which is orphaned (as with `ssh -t host
// operazioni` or `xterm -e operazioni`), so the kernel discards the stop signals sent to it. A
// Ctrl-Z must then change nothing at all.
class OrphanedPass : public TerminalPass {
protected:
    std::vector<std::string> pane_command() const override { return {OPERAZIONI_PATH}; }
};

TEST_F(OrphanedPass, ctrl_z_that_cannot_stop_changes_nothing)
{
    enter_data();
    const std::string wait_settings = terminal_settings();
    send_keys({"C-z"});
    std::this_thread::sleep_for(hold_time);
    EXPECT_EQ(terminal_settings(), wait_settings);
    take_the_last_two_screens();
}

// A signal ignored when the program starts stays ignored during a wait.
class IgnoredSignalPass : public TerminalPass {
protected:
    std::vector<std::string> pane_command() const override
    {
        return {PANE_RUNNER_PATH, directory_.string(), OPERAZIONI_PATH, std::to_string(SIGUSR1)};
    }
};

TEST_F(IgnoredSignalPass, does_not_end_the_wait)
{
    enter_data();
    kill(program_pid(), SIGUSR1);
    expect_holds();
    type_text("x");
    wait_for_screen(second_screen);
    type_text("x");
    wait_for_screen(third_screen);
    type_text("x");
    EXPECT_EQ(wait_for_status(), "exit 0");
    expect_settings_as_before();
}

// A terminal sending Latin-1: à is the single byte E0, which a UTF-8 reader takes for the lead
// of a three-byte character. Typed quickly with a and b, it is still three keys for three waits.
TEST_F(TerminalPass, latin1_letter_is_one_key_and_the_next_bytes_are_the_next_keys)
{
    enter_data();
    send_keys({"-H", "e0", "61", "62"});
    EXPECT_EQ(wait_for_status(), "exit 0");
    expect_settings_as_before();
}

// Names each instance of a parameterised test after the label of its row.
template <typename Row> std::string row_name(const ::testing::TestParamInfo<Row>& row)
{
    return row.param.label;
}

// Keys that send several bytes, and keys that send one: each is one key press.
struct KeyCase {
    const char* label;
    std::vector<std::string> keys;  // as send-keys takes them
};

void PrintTo(const KeyCase& key, std::ostream* out)
{
    *out << key.label;
}

class OneKeyPress : public TerminalPass, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(OneKeyPress, satisfies_exactly_one_wait)
{
    enter_data();
    send_keys(GetParam().keys);
    wait_for_screen(second_screen);
    expect_holds();
    type_text("x");
    wait_for_screen(third_screen);
    expect_holds();
}

INSTANTIATE_TEST_SUITE_P(
    keys, OneKeyPress,
    ::testing::Values(KeyCase{"arrow_up", {"Up"}}, KeyCase{"home", {"Home"}},
                      KeyCase{"function_key_f1", {"F1"}}, KeyCase{"function_key_f5", {"F5"}},
                      KeyCase{"alt_x", {"M-x"}}, KeyCase{"escape_alone", {"Escape"}},
                      KeyCase{"accented_letter", {"-l", "\xc3\xa8"}}, KeyCase{"enter", {"Enter"}},
                      KeyCase{"meta_up_as_rxvt_sends_it", {"-H", "1b", "1b", "5b", "41"}},
                      KeyCase{"latin1_letter", {"-H", "e0"}}, KeyCase{"space", {"Space"}}),
    row_name<KeyCase>);

// Signals that end the program during a wait, typed or sent by anyone: every catchable signal
// whose default action ends a process. The terminal is put back first, and the program then dies
// of that same signal.
struct SignalCase {
    const char* label;
    int signal_number;
    const char* key;  // typed at the terminal, or nullptr to send the signal with kill
};

void PrintTo(const SignalCase& signal, std::ostream* out)
{
    *out << signal.label;
}

class EndingSignal : public TerminalPass, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(EndingSignal, restores_the_terminal_and_ends_by_that_signal)
{
    enter_data();
    const pid_t pid = program_pid();
    if (GetParam().key != nullptr) {
        send_keys({GetParam().key});
    } else {
        kill(pid, GetParam().signal_number);
    }
    EXPECT_EQ(wait_for_status(), "signal " + std::to_string(GetParam().signal_number));
    expect_settings_as_before();
}

INSTANTIATE_TEST_SUITE_P(signals, EndingSignal,
                         ::testing::Values(SignalCase{"ctrl_c", SIGINT, "C-c"},
                                           SignalCase{"ctrl_backslash", SIGQUIT, "C-\\"},
                                           SignalCase{"sigterm", SIGTERM, nullptr},
                                           SignalCase{"sighup", SIGHUP, nullptr},
                                           SignalCase{"sigusr1", SIGUSR1, nullptr},
                                           SignalCase{"sigalrm", SIGALRM, nullptr},
                                           SignalCase{"sigpipe", SIGPIPE, nullptr},
                                           SignalCase{"sigvtalrm", SIGVTALRM, nullptr},
                                           SignalCase{"sigxcpu", SIGXCPU, nullptr},
                                           SignalCase{"first_realtime", SIGRTMIN, nullptr}),
                         row_name<SignalCase>);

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

    const std::string output = pane_->output();
    EXPECT_EQ(output.find('\x1b'), std::string::npos);
    EXPECT_EQ(output, "una riga rimasta da prima\r\nun'altra riga rimasta\r\n"
                      "Nominativo: Mario\r\nN1: 7\r\nN2: 2\r\n" +
                          key_prompt + "\r\nElaborazione in corso \r\n" + key_prompt +
                          "\r\nSomma: 9\r\nDifferenza: 5\r\nProdotto: 14\r\nQuoziente: 3.5\r\n" +
                          key_prompt + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(terminal_types, TerminalThatCannotClear,
                         ::testing::Values(TerminalTypeCase{"dumb", {"TERM=dumb"}},
                                           TerminalTypeCase{"empty", {"TERM="}},
                                           TerminalTypeCase{"unset", {"-u", "TERM"}}),
                         row_name<TerminalTypeCase>);

// Answers edited before Enter, on a terminal that can be driven: the screen shows the edited
// line with no escape bytes, and the reads get exactly what the screen shows.
class EditedAnswers : public StoppedPass {
protected:
    // A cell the editor erased stays a blank cell for tmux; on the screen, it is nothing.
    Screen comparable(Screen lines) const override
    {
        for (auto& line : lines) {
            line.erase(line.find_last_not_of(' ') + 1);
        }
        return lines;
    }

    // The screen, compared as above, and the cursor at "x,y".
    void wait_for_screen_and_cursor(const Screen& expected, const std::string& cursor) const
    {
        const bool shown = poll_until([&] {
            return comparable(screen()) == comparable(expected) &&
                   pane_value("#{cursor_x},#{cursor_y}") == cursor;
        });
        ASSERT_TRUE(shown) << "expected:\n"
                           << describe(expected) << "at " << cursor << "\nshown:\n"
                           << describe(screen()) << "at " << pane_value("#{cursor_x},#{cursor_y}");
    }

    void finish_with(const Screen& results) const
    {
        type_text("x");
        wait_for_screen(second_screen);
        type_text("x");
        wait_for_screen(results);
        type_text("x");
        EXPECT_EQ(wait_for_status(), "exit 0");
        expect_settings_as_before();
    }
};

TEST_F(EditedAnswers, left_right_home_delete_and_backspace)
{
    type_text("Mrio");
    send_keys({"Home", "Right"});
    type_text("a\r");
    wait_for_screen({"Nominativo: Mario", "N1: "});
    type_text("172");
    send_keys({"Left", "BSpace"});
    type_text("\r");
    wait_for_screen({"Nominativo: Mario", "N1: 12", "N2: "});
    type_text("92");
    send_keys({"Home", "DC", "End"});
    type_text("\r");
    wait_for_screen({"Nominativo: Mario", "N1: 12", "N2: 2", key_prompt});
    finish_with({"Somma: 14", "Differenza: 10", "Prodotto: 24", "Quoziente: 6", key_prompt});
}

TEST_F(EditedAnswers, line_wider_than_the_pane)
{
    type_text(std::string(100, 'a'));
    send_keys({"Home"});
    type_text("Z");
    send_keys({"End", "BSpace"});
    send_keys({"-N", "40", "Left"});
    type_text("Y");  // on the first row, while the line goes on in the second
    const std::string first_row =
        "Nominativo: Z" + std::string(59, 'a') + "Y" + std::string(7, 'a');
    wait_for_screen({first_row, std::string(33, 'a')});
    type_text("\r");
    wait_for_screen({first_row, std::string(33, 'a'), "N1: "});
    type_text("7\r2\r");
    wait_for_screen({first_row, std::string(33, 'a'), "N1: 7", "N2: 2", key_prompt});
    finish_with(third_screen);
}

TEST_F(EditedAnswers, utf8_name_edited_in_its_middle)
{
    type_text("Niccol\xc3\xb2");  // Niccolò: the last character is two bytes, one column
    send_keys({"-N", "3", "Left"});
    send_keys({"BSpace"});
    type_text("\r");
    wait_for_screen({"Nominativo: Nicol\xc3\xb2", "N1: "});
    type_text("7\r2\r");
    wait_for_screen({"Nominativo: Nicol\xc3\xb2", "N1: 7", "N2: 2", key_prompt});
    finish_with(third_screen);
}

TEST_F(EditedAnswers, ctrl_c_ends_the_program_by_sigint)
{
    type_text("Mar");
    wait_for_screen({"Nominativo: Mar"});
    send_keys({"C-c"});
    EXPECT_EQ(wait_for_status(), "signal " + std::to_string(SIGINT));
    expect_settings_as_before();
}

TEST_F(EditedAnswers, ctrl_d_on_an_empty_line_ends_the_input)
{
    send_keys({"C-d"});
    wait_for_screen({"Nominativo: N1: N2: " + key_prompt});
    finish_with({"Somma: 0", "Differenza: 0", "Prodotto: 0", "Quoziente: nan", key_prompt});
}

TEST_F(EditedAnswers, three_answers_pasted_on_one_line)
{
    type_text("Mario 7 2\r");
    wait_for_screen({"Nominativo: Mario 7 2", "N1: N2: " + key_prompt});
    finish_with(third_screen);
}

TEST_F(EditedAnswers, answers_typed_ahead_show_as_if_typed_at_each_prompt)
{
    type_text("Mario\r7\r2\r");
    wait_for_screen(first_screen_done);
    finish_with(third_screen);
}

TEST_F(EditedAnswers, ctrl_z_and_fg_show_the_prompt_and_the_line_again)
{
    type_text("Mar");
    wait_for_screen({"Nominativo: Mar"});
    send_keys({"C-z"});
    expect_stopped(1);
    EXPECT_EQ(terminal_settings(), runner_file("stty_before"));
    bring_to_foreground();
    wait_for_screen({"Nominativo: Mar", "[1]+  Fermato", "operazioni", "Nominativo: Mar"});
    type_text("io\r7\r2\r");
    wait_for_screen({"Nominativo: Mar", "[1]+  Fermato", "operazioni", "Nominativo: Mario", "N1: 7",
                     "N2: 2", key_prompt});
    finish_with(third_screen);
}

// In a pane as wide as the prompt, the line starts on the row below it; after Ctrl-Z and `fg`
// the prompt must be shown again whole, not erased by the line that follows it.
TEST_F(EditedAnswers, prompt_as_wide_as_the_pane_is_shown_again_after_fg)
{
    pane_->resize(12, 24);
    type_text("Mar");
    wait_for_screen({"Nominativo: ", "Mar"});
    send_keys({"C-z"});
    expect_stopped(1);
    bring_to_foreground();
    ASSERT_TRUE(poll_until([&] {
        const Screen lines = comparable(screen());
        return lines.size() >= 2 && lines.back() == "Mar" &&
               lines[lines.size() - 2] == "Nominativo:";
    })) << describe(screen());
    type_text("io\r7\r2\r");
    ASSERT_TRUE(poll_until([&] { return pane_->output().find("N2: 2") != std::string::npos; }));
    type_text("xxx");
    EXPECT_EQ(wait_for_status(), "exit 0");
}

}  // namespace

namespace {

// Under setsid the program has no controlling terminal, so no job control applies to it: the
// editor must still hold the terminal in key mode (one echo, its own), and each wait one key.
class WithoutControllingTerminal : public EditedAnswers {
protected:
    std::vector<std::string> pane_command() const override
    {
        return {"setsid", "-w", OPERAZIONI_PATH};
    }
};

TEST_F(WithoutControllingTerminal, answers_show_once_and_each_wait_takes_one_key)
{
    type_text("Mrio");
    send_keys({"Home", "Right"});
    type_text("a\r");
    wait_for_screen({"Nominativo: Mario", "N1: "});
    type_text("7\r");
    wait_for_screen({"Nominativo: Mario", "N1: 7", "N2: "});
    type_text("2\r");
    wait_for_screen(first_screen_done);
    expect_holds();
    take_the_last_two_screens();
}

// A signal that changes nothing for the program must change nothing on the screen: a Ctrl-Z the
// kernel discards (the program leads an orphaned group), and a SIGCONT with no stop before it.
struct StraySignalCase {
    const char* label;
    bool orphaned;  // the program is the pane's own command; else it runs under pane_runner
};

void PrintTo(const StraySignalCase& stray, std::ostream* out)
{
    *out << stray.label;
}

class StraySignal : public EditedAnswers, public ::testing::WithParamInterface<StraySignalCase> {
protected:
    std::vector<std::string> pane_command() const override
    {
        if (GetParam().orphaned) {
            return {OPERAZIONI_PATH};
        }
        return EditedAnswers::pane_command();
    }
};

TEST_P(StraySignal, leaves_a_wrapped_line_as_it_is)
{
    const Screen wrapped = {"Nominativo: " + std::string(68, 'a'), std::string(32, 'a')};
    type_text(std::string(100, 'a'));
    wait_for_screen(wrapped);
    const std::string written_before = pane_->output();
    if (GetParam().orphaned) {
        send_keys({"C-z"});
    } else {
        kill(program_pid(), SIGCONT);
    }
    std::this_thread::sleep_for(hold_time);
    EXPECT_EQ(pane_->output().substr(written_before.size()), "") << "the program drew again";
    EXPECT_EQ(comparable(screen()), wrapped);
    type_text("\r7\r2\r");
    wait_for_screen({wrapped[0], wrapped[1], "N1: 7", "N2: 2", key_prompt});
    take_the_last_two_screens();
}

INSTANTIATE_TEST_SUITE_P(signals, StraySignal,
                         ::testing::Values(StraySignalCase{"discarded_ctrl_z", true},
                                           StraySignalCase{"sigcont_without_a_stop", false}),
                         row_name<StraySignalCase>);

// A real job-control shell (bash) in the pane, which starts, stops and continues the program as
// a user does. bash's line editor holds the terminal in its own raw mode while it reads.
class ShellJobs : public EditedAnswers {
protected:
    void SetUp() override
    {
        if (run_process({"bash", "--version"}, "").wait_status != 0) {
            GTEST_SKIP() << "bash is not installed";
        }
        EditedAnswers::SetUp();
        run("cd '" + directory_.string() + "'");
    }

    std::vector<std::string> pane_command() const override
    {
        return {"env", "PS1=$ ", "HISTFILE=/dev/null", "bash", "--norc", "--noprofile", "-i"};
    }
    Screen first_screen() const override { return {"$ "}; }

    void run(const std::string& command_line) const { type_text(command_line + "\r"); }

    void wait_for_last_lines(const Screen& expected) const
    {
        const auto last_lines = [&] {
            const Screen lines = comparable(screen());
            const auto count = std::min(lines.size(), expected.size());
            return Screen(lines.end() - static_cast<std::ptrdiff_t>(count), lines.end());
        };
        const bool shown = poll_until([&] { return last_lines() == comparable(expected); });
        ASSERT_TRUE(shown) << "expected at the bottom:\n"
                           << describe(expected) << "shown:\n"
                           << describe(screen());
    }

    // The lines are on the screen, one after another, wherever they are.
    void wait_for_lines_in_a_row(const Screen& expected) const
    {
        const bool shown = poll_until([&] {
            const Screen lines = comparable(screen());
            return std::search(lines.begin(), lines.end(), expected.begin(), expected.end()) !=
                   lines.end();
        });
        ASSERT_TRUE(shown) << "expected in a row:\n"
                           << describe(expected) << "shown:\n"
                           << describe(screen());
    }

    void wait_for_output(const std::string& text) const
    {
        ASSERT_TRUE(poll_until([&] { return pane_->output().find(text) != std::string::npos; }))
            << "never written: " << text;
    }

    // Started with &, the job stops before it writes anything, as a read in the background
    // would stop it; bash says so at its next prompt.
    void wait_until_stopped_in_the_background() const
    {
        std::this_thread::sleep_for(hold_time);
        run("jobs");
        wait_for_output("Stopped");
        EXPECT_EQ(pane_->output().find("Nominativo: "), std::string::npos)
            << "the job wrote in the background";
        EXPECT_EQ(pane_->output().find("\x1b[3J"), std::string::npos)
            << "the job cleared the screen in the background";
    }

    // Answers and the three waits, from the first prompt shown at the bottom of the screen.
    void answer_and_take_the_waits(const std::string& rest_of_name = "Mario") const
    {
        type_text(rest_of_name + "\r7\r2\r");
        wait_for_last_lines(first_screen_done);
        type_text("x");
        wait_for_screen(second_screen);
        type_text("x");
        wait_for_screen(third_screen);
        type_text("x");
    }
};

// Started with &, the program first reads the settings the terminal has while bash edits its next
// command line. Only those it finds once `fg` has given it the terminal may be put back.
TEST_F(ShellJobs, script_started_in_the_background_gets_the_shells_settings_back)
{
    run("stty -g > before");
    ASSERT_TRUE(poll_until([&] { return runner_file("before").has_value(); }));
    run("sh -c '" + std::string(OPERAZIONI_PATH) +
        R"(; stty -g > after; printf "Ancora? "; read a; echo "[$a]"' &)");
    wait_until_stopped_in_the_background();
    run("fg");
    wait_for_last_lines({"Nominativo: "});
    answer_and_take_the_waits();
    wait_for_last_lines({"Ancora? "});
    type_text("ciao\r");
    wait_for_last_lines({"Ancora? ciao", "[ciao]", "$ "});
    EXPECT_EQ(runner_file("after"), runner_file("before"));
}

// `operazioni &`, then `fg`: in the background it leaves the screen and the scrollback alone;
// at fg the prompt shows at once, with no key pressed.
TEST_F(ShellJobs, started_with_ampersand_shows_its_prompt_at_fg)
{
    run("seq 1 30");
    wait_for_output("30");
    run(std::string(OPERAZIONI_PATH) + " &");
    wait_until_stopped_in_the_background();
    EXPECT_NE(pane_value("#{history_size}"), "0");
    run("fg");
    wait_for_last_lines({"Nominativo: "});
    EXPECT_EQ(pane_value("#{cursor_x}"), "12");
    answer_and_take_the_waits();
    wait_for_last_lines({"$ "});
}

// Ctrl-Z, then `bg`: in the background the program draws nothing over the shell (its read stops
// it again, as a read in line mode would); after `fg` it shows the prompt and the line again.
TEST_F(ShellJobs, continued_in_the_background_draws_only_after_fg)
{
    run(OPERAZIONI_PATH);
    wait_for_screen(first_screen_asking);
    type_text("Mar");
    wait_for_screen({"Nominativo: Mar"});
    send_keys({"C-z"});
    wait_for_last_lines({"$ "});
    run("bg");
    wait_for_output(std::string(OPERAZIONI_PATH) + " &");
    std::this_thread::sleep_for(hold_time);
    run("echo ciao");
    wait_for_lines_in_a_row({"$ echo ciao", "ciao"});
    run("fg");
    wait_for_last_lines({"Nominativo: Mar"});
    EXPECT_EQ(pane_value("#{cursor_x}"), "15");
    answer_and_take_the_waits("io");
    wait_for_last_lines({"$ "});
}

}  // namespace

namespace {

// Characters that are not one byte and one column: each takes its width on the screen, and the
// cursor moves and erases by whole characters (grapheme clusters).
struct WidthCase {
    const char* label;
    std::string typed;
    std::vector<std::string> keys;  // then sent, as send-keys takes them
    std::string line;               // the screen's first line after them
    int cursor_x;
};

void PrintTo(const WidthCase& width, std::ostream* out)
{
    *out << width.label;
}

class CharacterWidths : public EditedAnswers, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(CharacterWidths, cursor_and_erasing_go_by_whole_characters)
{
    type_text(GetParam().typed);
    send_keys(GetParam().keys);
    ASSERT_TRUE(poll_until([&] {
        return comparable(screen()) == Screen{GetParam().line} &&
               pane_value("#{cursor_x}") == std::to_string(GetParam().cursor_x);
    })) << describe(screen())
        << "cursor at " << pane_value("#{cursor_x}");
    type_text("\r7\r2\r");
    wait_for_screen({GetParam().line, "N1: 7", "N2: 2", key_prompt});
    finish_with(third_screen);
}

const std::string japanese = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";  // 日本語
const std::string smiling_face = "\xf0\x9f\x98\x80";                  // U+1F600, two columns
const std::string jose_combined = "Jose\xcc\x81";  // é as e + U+0301 COMBINING ACUTE ACCENT

INSTANTIATE_TEST_SUITE_P(
    characters, CharacterWidths,
    ::testing::Values(
        WidthCase{"wide_left", japanese, {"Left"}, "Nominativo: " + japanese, 16},
        WidthCase{"wide_left_backspace",
                  japanese,
                  {"Left", "BSpace"},
                  "Nominativo: \xe6\x97\xa5\xe8\xaa\x9e",
                  14},
        WidthCase{
            "emoji_left", smiling_face + "ab", {"Left"}, "Nominativo: " + smiling_face + "ab", 15},
        WidthCase{"emoji_left_backspace",
                  smiling_face + "ab",
                  {"Left", "BSpace"},
                  "Nominativo: " + smiling_face + "b",
                  14},
        WidthCase{"combining_left", jose_combined, {"Left"}, "Nominativo: " + jose_combined, 15},
        WidthCase{"combining_backspace", jose_combined, {"BSpace"}, "Nominativo: Jos", 15}),
    row_name<WidthCase>);

// A row pasted from a spreadsheet: its Tabs split the answers as in line mode.
TEST_F(EditedAnswers, pasted_row_with_tabs_splits_into_the_answers)
{
    type_text("Mario\t7\t2\r");
    wait_for_screen({"Nominativo: Mario 7 2", "N1: N2: " + key_prompt});
    finish_with(third_screen);
}

// rxvt-unicode's Shift and Ctrl forms of Delete, Home and End, each followed at once by a letter:
// one key each, no text inserted, and the letter kept.
struct RxvtCase {
    const char* label;
    std::string sequence;  // as hex bytes for send-keys -H, after ESC [ and a digit
    std::string line;      // after "abc", two Left, the key, then "x"
};

void PrintTo(const RxvtCase& key, std::ostream* out)
{
    *out << key.label;
}

class RxvtKeys : public EditedAnswers, public ::testing::WithParamInterface<RxvtCase> {};

TEST_P(RxvtKeys, are_one_key_and_keep_the_letter_after_them)
{
    type_text("abc");
    send_keys({"Left", "Left"});
    std::vector<std::string> bytes{"-H", "1b", "5b"};
    for (std::size_t at = 0; at < GetParam().sequence.size(); at += 3) {
        bytes.push_back(GetParam().sequence.substr(at, 2));
    }
    bytes.emplace_back("78");  // x, in the same write
    send_keys(bytes);
    wait_for_screen({"Nominativo: " + GetParam().line});
    send_keys({"C-c"});
    EXPECT_EQ(wait_for_status(), "signal " + std::to_string(SIGINT));
}

INSTANTIATE_TEST_SUITE_P(keys, RxvtKeys,
                         ::testing::Values(RxvtCase{"shift_delete", "33 24", "axc"},
                                           RxvtCase{"shift_home", "37 24", "xabc"},
                                           RxvtCase{"shift_end", "38 24", "abcx"},
                                           RxvtCase{"ctrl_delete", "33 5e", "axc"},
                                           RxvtCase{"ctrl_home", "37 5e", "xabc"},
                                           RxvtCase{"ctrl_end", "38 5e", "abcx"}),
                         row_name<RxvtCase>);

// Enter on an empty line after a prompt that fills its row: the read goes on waiting for the
// name, on the very next row, as in line mode.
class PaneAsWideAsThePrompt : public EditedAnswers {
protected:
    int pane_columns() const override { return 12; }
};

TEST_F(PaneAsWideAsThePrompt, empty_line_leaves_no_blank_row)
{
    type_text("\r");
    type_text("Mario\r");
    wait_for_screen({"Nominativo: ", "Mario", "N1: "});
    send_keys({"C-c"});
    EXPECT_EQ(wait_for_status(), "signal " + std::to_string(SIGINT));
}

}  // namespace

namespace {

// tmux rewraps what it shows when the size changes; the editor writes the whole screen again at
// the new size, so that the prompt and the line show once, and the cursor is on its character.
class ResizedPane : public EditedAnswers {
protected:
    int pane_columns() const override { return 40; }
};

TEST_F(ResizedPane, shrink_and_widen_mid_edit_show_the_prompt_and_the_line_once)
{
    const std::string digits = "123456789012345678901234567890";
    type_text("Mario\r");
    wait_for_screen({"Nominativo: Mario", "N1: "});
    type_text(digits);
    wait_for_screen({"Nominativo: Mario", "N1: " + digits});
    pane_->resize(20, 24);
    type_text("X");
    send_keys({"Left", "Left"});
    wait_for_screen_and_cursor({"Nominativo: Mario", "N1: 1234567890123456", "78901234567890X"},
                               "13,2");
    EXPECT_EQ(pane_value("#{history_size}"), "0");
    pane_->resize(60, 24);
    wait_for_screen_and_cursor({"Nominativo: Mario", "N1: " + digits + "X"}, "33,1");
    send_keys({"C-a"});
    type_text("Y");
    wait_for_screen_and_cursor({"Nominativo: Mario", "N1: Y" + digits + "X"}, "5,1");
    send_keys({"C-c"});
    EXPECT_EQ(wait_for_status(), "signal " + std::to_string(SIGINT));
}

// A line taller than the pane: the rows around the cursor fill the pane, each letter typed shows
// where the cursor is, and no copy of the line goes into the scrollback.
TEST_F(EditedAnswers, line_taller_than_the_pane)
{
    const std::size_t length = 2500;  // with the prompt, 32 rows of 80 columns
    type_text(std::string(length, 'a'));
    ASSERT_TRUE(poll_until([&] {
        return pane_->output().find(std::string(100, 'a')) != std::string::npos &&
               pane_value("#{cursor_x},#{cursor_y}") == "32,23";
    })) << pane_value("#{cursor_x},#{cursor_y}");
    const std::string history = pane_value("#{history_size}");
    send_keys({"Home"});
    type_text("Z");
    ASSERT_TRUE(poll_until([&] {
        const Screen lines = comparable(screen());
        return !lines.empty() && lines[0] == "Nominativo: Z" + std::string(67, 'a') &&
               pane_value("#{cursor_x},#{cursor_y}") == "13,0";
    })) << describe(screen());
    send_keys({"End"});
    type_text("Y");
    ASSERT_TRUE(poll_until([&] {
        const Screen lines = comparable(screen());
        return lines.size() == 24 && lines.back() == std::string(33, 'a') + "Y" &&
               pane_value("#{cursor_x},#{cursor_y}") == "34,23";
    })) << describe(screen());
    EXPECT_EQ(pane_value("#{history_size}"), history) << "the line went into the scrollback";
    send_keys({"C-c"});
    EXPECT_EQ(wait_for_status(), "signal " + std::to_string(SIGINT));
}

}  // namespace

namespace {

// The Windows console's editing keys and readline's, at the prompt for N2, after "Mario" and N1
// were answered: recall, words, Esc, Insert, F1, F3 and Ctrl-Y. Each row checks the line on the
// screen, and that the results are those of the same answers through a pipe.
struct EditingKeyCase {
    const char* label;
    std::string first_number;                    // typed at N1
    std::vector<std::vector<std::string>> keys;  // at N2, each as send-keys takes it; {} waits
    std::string second_number;                   // as the screen shows it after Enter
    int cursor_column = -1;                      // where the keys leave the cursor, if checked
};

void PrintTo(const EditingKeyCase& key, std::ostream* out)
{
    *out << key.label;
}

// The results screen for these answers, as the program shows it when they come through a pipe,
// with the wait prompt after it.
Screen results_for(const std::string& answers)
{
    const std::string out = run_process({OPERAZIONI_PATH}, answers).out;
    const std::string after = "Elaborazione in corso \n";
    Screen lines;
    std::string line;
    for (const char c : out.substr(out.find(after) + after.size())) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    lines.push_back(key_prompt);
    return lines;
}

class EditingKeys : public EditedAnswers, public ::testing::WithParamInterface<EditingKeyCase> {};

TEST_P(EditingKeys, edit_the_line_and_hand_it_over)
{
    const auto& row = GetParam();
    type_text("Mario\r" + row.first_number + "\r");
    wait_for_screen({"Nominativo: Mario", "N1: " + row.first_number, "N2: "});
    for (const auto& keys : row.keys) {
        if (keys.empty()) {
            std::this_thread::sleep_for(hold_time);  // longer than a key's burst
        } else {
            send_keys(keys);
        }
    }
    const Screen edited = {"Nominativo: Mario", "N1: " + row.first_number,
                           "N2: " + row.second_number};
    if (row.cursor_column >= 0) {
        wait_for_screen_and_cursor(edited, std::to_string(row.cursor_column) + ",2");
    } else {
        wait_for_screen(edited);
    }
    type_text("\r");
    wait_for_screen(
        {"Nominativo: Mario", "N1: " + row.first_number, "N2: " + row.second_number, key_prompt});
    finish_with(results_for("Mario\n" + row.first_number + "\n" + row.second_number + "\n"));
}

const std::vector<std::string> twelve_34 = {"-l", "12 34"};

INSTANTIATE_TEST_SUITE_P(
    keys, EditingKeys,
    ::testing::Values(
        EditingKeyCase{"up_recalls_n1", "7", {{"Up"}}, "7"},
        EditingKeyCase{"up_twice_recalls_the_name", "7", {{"Up"}, {"Up"}}, "Mario"},
        EditingKeyCase{"page_up_recalls_the_first", "7", {{"PPage"}}, "Mario"},
        EditingKeyCase{"page_down_recalls_the_last", "7", {{"PPage"}, {"NPage"}}, "7"},
        EditingKeyCase{"down_past_the_newest_brings_back_the_typed_line",
                       "7",
                       {{"-l", "3"}, {"Up"}, {"Down"}},
                       "3"},
        EditingKeyCase{"ctrl_left", "7", {twelve_34, {"C-Left"}, {"-l", "5"}}, "12 534"},
        EditingKeyCase{
            "ctrl_right", "7", {twelve_34, {"Home"}, {"C-Right"}, {"-l", "5"}}, "12 534"},
        EditingKeyCase{
            "rxvt_ctrl_left", "7", {twelve_34, {"-H", "1b", "4f", "64"}, {"-l", "5"}}, "12 534"},
        EditingKeyCase{"alt_b", "7", {twelve_34, {"M-b"}, {"-l", "5"}}, "12 534"},
        EditingKeyCase{"alt_f", "7", {twelve_34, {"Home"}, {"M-f"}, {"-l", "5"}}, "125 34"},
        EditingKeyCase{"alt_d", "7", {twelve_34, {"Home"}, {"M-d"}}, " 34"},
        EditingKeyCase{"alt_backspace", "7", {twelve_34, {"M-BSpace"}}, "12 "},
        EditingKeyCase{"escape_clears", "7", {{"-l", "99"}, {"Escape"}, {}, {"-l", "3"}}, "3"},
        EditingKeyCase{
            "insert_overwrites", "7", {{"-l", "123"}, {"Home"}, {"IC"}, {"-l", "9"}}, "923"},
        EditingKeyCase{"f1_copies_one_character", "75", {{"F1"}, {"-l", "1"}}, "71"},
        EditingKeyCase{"f3_copies_the_rest", "75", {{"-l", "1"}, {"F3"}}, "15"},
        EditingKeyCase{"ctrl_y_puts_back_what_ctrl_w_erased",
                       "7",
                       {twelve_34, {"C-w"}, {"Home"}, {"C-y"}},
                       "3412 "},
        EditingKeyCase{"page_up_fetches_the_first_again",
                       "7",
                       {{"PPage"}, {"-l", "x"}, {"PPage"}},
                       "Mario",
                       9},
        EditingKeyCase{"page_down_fetches_the_last_again",
                       "7",
                       {{"PPage"}, {"NPage"}, {"BSpace"}, {"-l", "3"}, {"NPage"}},
                       "7",
                       5},
        EditingKeyCase{"f1_writes_over_one_character",
                       "75",
                       {{"-l", "123"}, {"Home"}, {"F1"}, {"F1"}},
                       "753",
                       6},
        EditingKeyCase{"f3_writes_over_the_line_from_the_cursor",
                       "75",
                       {{"-l", "12"}, {"Home"}, {"F3"}},
                       "75",
                       6},
        EditingKeyCase{"alt_backspace_where_backspace_is_ctrl_h",
                       "7",
                       {twelve_34, {"-H", "1b", "08"}},
                       "12 ",
                       7},
        EditingKeyCase{
            "escape_split_on_a_slow_link_is_put_back",
            "7",
            {{"-l", "99"}, {"-H", "1b"}, {}, {"-l", "[D"}, {"BSpace"}, {"BSpace"}, {"C-y"}},
            "99",
            6},
        EditingKeyCase{"alt_b_keeps_a_space_with_its_accent_in_the_word",
                       "7",
                       {{"-l", "3 \xcc\x81"
                               "4"},
                        {"M-b"},
                        {"-l", "5"}},
                       "53 \xcc\x81"
                       "4",
                       5},
        EditingKeyCase{
            "st_delete", "7", {{"-l", "123"}, {"Home"}, {"-H", "1b", "5b", "50"}}, "23", 4},
        EditingKeyCase{"st_insert_overwrites",
                       "7",
                       {{"-l", "123"}, {"Home"}, {"-H", "1b", "5b", "34", "68"}, {"-l", "9"}},
                       "923",
                       5}),
    row_name<EditingKeyCase>);

// Recalled at N1, the name is read as a number there: the read fails, as it would typed.
TEST_F(EditedAnswers, name_recalled_at_n1_is_a_failed_read)
{
    type_text("Mario\r");
    wait_for_screen({"Nominativo: Mario", "N1: "});
    send_keys({"Up"});
    wait_for_screen({"Nominativo: Mario", "N1: Mario"});
    type_text("\r");
    wait_for_screen({"Nominativo: Mario", "N1: Mario", "N2: " + key_prompt});
    finish_with({"Somma: 0", "Differenza: 0", "Prodotto: 0", "Quoziente: nan", key_prompt});
}

}  // namespace

namespace {

// An answer that ends exactly at the right margin: the cursor waits on the row below, keys that
// change nothing leave it there, and Enter adds no blank row, as in line mode.
class PaneAsWideAsTheAnswer : public EditedAnswers {
protected:
    int pane_columns() const override { return 16; }
};

TEST_F(PaneAsWideAsTheAnswer, keys_that_change_nothing_leave_the_cursor_below_the_row)
{
    type_text("abcd");
    wait_for_screen_and_cursor({"Nominativo: abcd"}, "0,1");
    send_keys({"C-@"});
    send_keys({"End"});
    send_keys({"F2"});
    send_keys({"DC"});
    type_text("x");
    wait_for_screen_and_cursor({"Nominativo: abcd", "x"}, "1,1");
    send_keys({"BSpace"});
    type_text("\r");
    wait_for_screen_and_cursor({"Nominativo: abcd", "N1:"}, "4,1");
    send_keys({"C-c"});
    EXPECT_EQ(wait_for_status(), "signal " + std::to_string(SIGINT));
}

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

TEST_F(EditedAnswers, ctrl_z_and_fg_during_a_wait_show_its_prompt_again)
{
    enter_data();
    send_keys({"C-z"});
    expect_stopped(1);
    bring_to_foreground();
    wait_for_screen(comparable({"Nominativo: Mario", "N1: 7", "N2: 2", key_prompt, "[1]+  Fermato",
                                "operazioni", key_prompt}));
    finish_with(third_screen);
}

// Ctrl-C or Ctrl-Z with the cursor on the first row of a wrapped line: the shell writes below
// the whole line, as after line mode.
struct LeavingKeyCase {
    const char* label;
    const char* key;
    std::string after;  // how the shell's first line below the answer starts
};

void PrintTo(const LeavingKeyCase& key, std::ostream* out)
{
    *out << key.label;
}

class LeavingMidLine : public ShellJobs, public ::testing::WithParamInterface<LeavingKeyCase> {};

TEST_P(LeavingMidLine, the_shell_writes_below_the_line)
{
    run(OPERAZIONI_PATH);
    wait_for_screen(first_screen_asking);
    const Screen answer = {"Nominativo: " + std::string(68, 'b'), std::string(32, 'b')};
    type_text(std::string(100, 'b'));
    send_keys({"Home"});
    wait_for_screen(answer);
    send_keys({GetParam().key});
    run("echo rc=$?");
    const auto below_the_answer = [&] {
        const Screen lines = comparable(screen());
        const auto found = std::search(lines.begin(), lines.end(), answer.begin(), answer.end());
        return found == lines.end() || found + 2 == lines.end() ? std::string() : *(found + 2);
    };
    ASSERT_TRUE(poll_until([&] { return below_the_answer().starts_with(GetParam().after); }))
        << describe(screen());
    wait_for_lines_in_a_row({"$ echo rc=$?"});
}

INSTANTIATE_TEST_SUITE_P(keys, LeavingMidLine,
                         ::testing::Values(LeavingKeyCase{"ctrl_c", "C-c", "$ echo rc=$?"},
                                           LeavingKeyCase{"ctrl_z", "C-z", "[1]+  Stopped"}),
                         row_name<LeavingKeyCase>);

// A line taller than a 20x4 pane, edited at its start after its first rows went to the
// scrollback: what the scrollback and the screen hold at the end is the answer handed over, each
// row once, in order.
class ShortPane : public EditedAnswers {
protected:
    int pane_columns() const override { return 20; }
};

TEST_F(ShortPane, tall_line_reaches_the_scrollback_as_handed_over)
{
    pane_->resize(20, 4);
    wait_for_screen({"Nominativo:"});
    const std::string first(88, 'a');
    const std::string last(20, 'z');
    type_text(first);
    ASSERT_TRUE(poll_until([&] { return pane_value("#{cursor_x},#{cursor_y}") == "0,3"; }));
    send_keys({"Home"});
    type_text("123456");
    send_keys({"End"});
    type_text(last);
    type_text("\r");
    const std::string answer = "Nominativo: 123456" + first + last;
    Screen rows;
    for (std::size_t at = 0; at < answer.size(); at += 20) {
        rows.push_back(answer.substr(at, 20));
    }
    rows.emplace_back("N1:");
    ASSERT_TRUE(poll_until([&] { return comparable(pane_->all_lines()) == rows; }))
        << "expected:\n"
        << describe(rows) << "shown, with the scrollback:\n"
        << describe(pane_->all_lines());
    send_keys({"C-c"});
    EXPECT_EQ(wait_for_status(), "signal " + std::to_string(SIGINT));
}

}  // namespace

namespace {

// Ctrl-Y puts back what was erased last, in an answer handed over before too.
TEST_F(EditedAnswers, ctrl_y_at_n1_puts_back_what_was_erased_in_the_name)
{
    type_text("12");
    send_keys({"C-w"});
    type_text("Luigi\r");
    wait_for_screen({"Nominativo: Luigi", "N1: "});
    send_keys({"C-y"});
    wait_for_screen_and_cursor({"Nominativo: Luigi", "N1: 12"}, "6,1");
    type_text("\r3\r");
    wait_for_screen({"Nominativo: Luigi", "N1: 12", "N2: 3", key_prompt});
    finish_with(results_for("Luigi\n12\n3\n"));
}

// A byte that is not UTF-8 shows as \xHH, in as many columns as the line counts for it, so the
// line and its cursor stay where they are; a C1 control character is not typed at all.
TEST_F(EditedAnswers, bytes_that_are_not_utf8_show_as_text_and_c1_controls_are_not_typed)
{
    type_text("Mario");
    send_keys({"-H", "ed", "a0", "80", "e2", "82"});
    send_keys({"-H", "ff", "ff", "ff", "ff", "ff", "ff", "ff", "ff"});
    type_text("abc");
    send_keys({"C-a"});
    const std::string name_shown = R"(Mario\xed\xa0\x80\xe2\x82\xff\xff\xff\xff\xff\xff\xff\xff)"
                                   "abc";
    wait_for_screen_and_cursor({"Nominativo: " + name_shown}, "12,0");
    type_text("\r7");
    send_keys({"-H", "c2", "9b"});  // U+009B, the C1 control sequence introducer
    type_text("2J");
    wait_for_screen_and_cursor({"Nominativo: " + name_shown, "N1: 72J"}, "7,1");
    type_text("\r");
    // N1 read 72; N2 failed on the J.
    wait_for_screen({"Nominativo: " + name_shown, "N1: 72J", "N2: " + key_prompt});
    finish_with(results_for("Mario\n72J\n"));
}

// A terminal left in bracketed-paste mode wraps a paste in markers: neither is a key, so the
// data screen waits for a key of the user's own, and so does every wait after it.
TEST_F(EditedAnswers, bracketed_paste_markers_are_no_keys)
{
    send_keys({"-H", "1b", "5b", "32", "30", "30", "7e"});
    type_text("Mario\r7\r2\r");
    send_keys({"-H", "1b", "5b", "32", "30", "31", "7e"});
    wait_for_screen(first_screen_done);
    expect_holds();
    type_text("x");
    wait_for_screen(second_screen);
    send_keys({"-H", "1b", "5b", "32", "30", "30", "7e", "1b", "5b", "32", "30", "31", "7e"});
    expect_holds();
    type_text("x");
    wait_for_screen(third_screen);
    type_text("x");
    EXPECT_EQ(wait_for_status(), "exit 0");
}

// The keypad's Enter in application mode hands the line over.
TEST_F(EditedAnswers, keypad_enter_in_application_mode_is_enter)
{
    type_text("Mario");
    send_keys({"-H", "1b", "4f", "4d"});
    wait_for_screen({"Nominativo: Mario", "N1: "});
    type_text("7");
    send_keys({"-H", "1b", "4f", "4d"});
    type_text("2");
    send_keys({"-H", "1b", "4f", "4d"});
    wait_for_screen(first_screen_done);
    finish_with(third_screen);
}

// tmux gives a joined emoji sequence two columns, as the Unicode data does: asked, it says so,
// and the cursor lands on the character it is on in the line.
const std::string family =
    "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7";

TEST_F(EditedAnswers, emoji_sequence_home_end_and_typing)
{
    type_text(family + "ab 5");
    send_keys({"Home"});
    send_keys({"End"});
    type_text("cd");
    wait_for_screen_and_cursor({"Nominativo: " + family + "ab 5cd"}, "20,0");
    type_text("\r");
    wait_for_screen({"Nominativo: " + family + "ab 5cd", "N1: N2: " + key_prompt});
    finish_with(results_for(family + "ab 5cd\n"));
}

TEST_F(EditedAnswers, emoji_sequence_left_from_the_end)
{
    type_text(family + "abc");
    send_keys({"-N", "3", "Left"});
    wait_for_screen_and_cursor({"Nominativo: " + family + "abc"}, "14,0");
    type_text("X");
    wait_for_screen_and_cursor({"Nominativo: " + family + "Xabc"}, "15,0");
    send_keys({"C-c"});
    EXPECT_EQ(wait_for_status(), "signal " + std::to_string(SIGINT));
}

}  // namespace
