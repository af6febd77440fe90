// Signals and job control on a real terminal (tmux): the program stopped and continued under
// pane_runner or a real bash, in an orphaned group, with a signal ignored, ended by a signal,
// left mid-line, and without a controlling terminal. Each time the terminal's settings are put
// back and the screen shows again what it should.
#include "terminal_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing_support::describe;
using testing_support::EditedAnswers;
using testing_support::first_screen_asking;
using testing_support::first_screen_done;
using testing_support::hold_time;
using testing_support::key_prompt;
using testing_support::poll_until;
using testing_support::row_name;
using testing_support::Screen;
using testing_support::second_screen;
using testing_support::ShellJobs;
using testing_support::StoppedPass;
using testing_support::TerminalPass;
using testing_support::third_screen;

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

TEST_F(EditedAnswers, ctrl_c_ends_the_program_by_sigint)
{
    type_text("Mar");
    wait_for_screen({"Nominativo: Mar"});
    send_keys({"C-c"});
    EXPECT_EQ(wait_for_status(), "signal " + std::to_string(SIGINT));
    expect_settings_as_before();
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

// F7's list is erased with the rest below the line before the shell writes at a stop, and shown
// again below the line after fg; Esc then leaves nothing of it.
TEST_F(EditedAnswers, f7s_list_is_shown_again_after_ctrl_z_and_fg)
{
    type_text("Mario\r");
    wait_for_screen({"Nominativo: Mario", "N1: "});
    send_keys({"F7"});
    wait_for_screen({"Nominativo: Mario", "N1: ", "> 1: Mario"});
    send_keys({"C-z"});
    expect_stopped(1);
    bring_to_foreground();
    wait_for_screen_and_cursor(
        {"Nominativo: Mario", "N1: ", "[1]+  Fermato", "operazioni", "N1: ", "> 1: Mario"}, "4,4");
    send_keys({"Escape"});
    wait_for_screen_and_cursor({"Nominativo: Mario", "N1: ", "[1]+  Fermato", "operazioni", "N1: "},
                               "4,4");
    type_text("7\r2\r");
    wait_for_screen(
        {"Nominativo: Mario", "N1: ", "[1]+  Fermato", "operazioni", "N1: 7", "N2: 2", key_prompt});
    finish_with(third_screen);
}

// Bracketed paste is off before the shell reads again, after Ctrl-C and after Ctrl-Z, and on
// again once `fg` shows the line.
TEST_F(EditedAnswers, ctrl_c_turns_bracketed_paste_off)
{
    type_text("Mar");
    wait_for_screen({"Nominativo: Mar"});
    expect_pastes_marked(true);
    send_keys({"C-c"});
    EXPECT_EQ(wait_for_status(), "signal " + std::to_string(SIGINT));
    expect_pastes_marked(false);
}

TEST_F(EditedAnswers, ctrl_z_turns_bracketed_paste_off_and_fg_on_again)
{
    type_text("Mar");
    wait_for_screen({"Nominativo: Mar"});
    expect_pastes_marked(true);
    send_keys({"C-z"});
    expect_stopped(1);
    expect_pastes_marked(false);
    bring_to_foreground();
    wait_for_screen({"Nominativo: Mar", "[1]+  Fermato", "operazioni", "Nominativo: Mar"});
    expect_pastes_marked(true);
    paste("io\r7\r2\r");
    wait_for_screen({"Nominativo: Mar", "[1]+  Fermato", "operazioni", "Nominativo: Mario", "N1: 7",
                     "N2: 2", key_prompt});
    expect_pastes_marked(false);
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
    // The shell's prompt first, as a user waits for it: keys typed before the program has acted
    // on the signal key go with the input that the key throws away.
    wait_for_last_lines({"$ "});
    run("echo rc=$?");
    const auto below_the_answer = [&] {
        const Screen lines = comparable(screen());
        const auto found = std::search(lines.begin(), lines.end(), answer.begin(), answer.end());
        // Not found (the search gave the end), or no row below it yet.
        return std::distance(found, lines.end()) <= 2 ? std::string() : *(found + 2);
    };
    ASSERT_TRUE(poll_until([&] { return below_the_answer().starts_with(GetParam().after); }))
        << describe(screen());
    wait_for_lines_in_a_row({"$ echo rc=$?"});
}

INSTANTIATE_TEST_SUITE_P(keys, LeavingMidLine,
                         ::testing::Values(LeavingKeyCase{"ctrl_c", "C-c", "$ echo rc=$?"},
                                           LeavingKeyCase{"ctrl_z", "C-z", "[1]+  Stopped"}),
                         row_name<LeavingKeyCase>);

}  // namespace

namespace {

// After Ctrl-Z, some commands and `fg`, the screen is no longer the program's alone: a new size
// writes the prompt and the line again below, and what the shell wrote stays, scrollback and
// all.
class NarrowShell : public ShellJobs {
protected:
    int pane_columns() const override { return 40; }
};

TEST_F(NarrowShell, a_new_size_after_fg_keeps_what_the_shell_wrote)
{
    pane_->resize(40, 8);
    run(OPERAZIONI_PATH);
    wait_for_screen(first_screen_asking);
    type_text("Mario");
    wait_for_screen({"Nominativo: Mario"});
    send_keys({"C-z"});
    wait_for_last_lines({"$ "});
    run("seq 101 130");
    wait_for_last_lines({"130", "$ "});
    run("fg");
    wait_for_last_lines({"Nominativo: Mario"});
    pane_->resize(30, 8);
    wait_for_last_lines({"Nominativo: Mario"});
    EXPECT_EQ(pane_value("#{cursor_x}"), "17");
    Screen numbers;
    for (int number = 101; number <= 130; ++number) {
        numbers.push_back(std::to_string(number));
    }
    const Screen lines = comparable(pane_->all_lines());
    EXPECT_NE(std::search(lines.begin(), lines.end(), numbers.begin(), numbers.end()), lines.end())
        << describe(lines);
    pane_->resize(40, 24);  // the waits' screens at a width that holds them
    wait_for_last_lines({"Nominativo: Mario"});
    answer_and_take_the_waits("");
    wait_for_last_lines({"$ "});
}

}  // namespace

namespace {

// Ctrl-L after fg clears the screen, as readline's does, and never the scrollback: all that the
// shell wrote is still there, above the program's screen written again from the top.
TEST_F(NarrowShell, ctrl_l_after_fg_keeps_what_the_shell_wrote_in_the_scrollback)
{
    pane_->resize(40, 8);
    run(OPERAZIONI_PATH);
    wait_for_screen(first_screen_asking);
    type_text("Mario");
    wait_for_screen({"Nominativo: Mario"});
    send_keys({"C-z"});
    wait_for_last_lines({"$ "});
    run("seq 201 230");
    wait_for_last_lines({"230", "$ "});
    run("fg");
    wait_for_last_lines({"Nominativo: Mario"});
    send_keys({"C-l"});
    ASSERT_TRUE(poll_until([&] { return comparable(screen()) == Screen{"Nominativo: Mario"}; }))
        << describe(screen());
    Screen numbers;
    for (int number = 201; number <= 230; ++number) {
        numbers.push_back(std::to_string(number));
    }
    const Screen lines = comparable(pane_->all_lines());
    EXPECT_NE(std::search(lines.begin(), lines.end(), numbers.begin(), numbers.end()), lines.end())
        << describe(lines);
    pane_->resize(40, 24);  // the waits' screens at a width that holds them
    wait_for_last_lines({"Nominativo: Mario"});
    answer_and_take_the_waits("");
    wait_for_last_lines({"$ "});
}

// tmux reflows what it shows at a new size. After Ctrl-Z, two commands and fg, each new size
// shows the line once, right below what the shell wrote, which all stays, with the cursor on its
// letter: the program asks where the cursor went and tells from it that the line was reflowed.
struct ReflowCase {
    const char* label;
    std::size_t letters;
    std::size_t lefts;
    std::vector<int> widths;  // from 80 columns
};

void PrintTo(const ReflowCase& row, std::ostream* out)
{
    *out << row.label;
}

class ReflowingShell : public ShellJobs, public ::testing::WithParamInterface<ReflowCase> {};

TEST_P(ReflowingShell, new_sizes_after_fg_show_the_line_once)
{
    const ReflowCase& row = GetParam();
    run(OPERAZIONI_PATH);
    wait_for_screen(first_screen_asking);
    const std::string answer = "Nominativo: " + std::string(row.letters, 'x');
    type_text(std::string(row.letters, 'x'));
    const std::size_t at = answer.size() - row.lefts;
    const auto cursor_on_its_letter = [&](std::size_t width) {
        // The line's rows are the last ones shown; the cursor is on its letter in them.
        const Screen lines = comparable(screen());
        std::size_t top = lines.size();
        while (top > 0 && !lines[top - 1].starts_with("Nominativo: ")) {
            --top;
        }
        return top > 0 &&
               pane_value("#{cursor_x},#{cursor_y}") ==
                   std::to_string(at % width) + "," + std::to_string(top - 1 + at / width);
    };
    ASSERT_TRUE(poll_until(
        [&] { return pane_value("#{cursor_x}") == std::to_string(answer.size() % 80); }));
    send_keys(std::vector<std::string>(row.lefts, "Left"));
    ASSERT_TRUE(poll_until([&] { return cursor_on_its_letter(80); })) << describe(screen());
    send_keys({"C-z"});
    wait_for_last_lines({"$ "});
    run("echo one; echo two");
    wait_for_last_lines({"two", "$ "});
    run("fg");
    const Screen expected = {"$ echo one; echo two", "one", "two", "$ fg", OPERAZIONI_PATH, answer};
    const auto line_once_below_the_shell = [&] {
        const Screen lines = comparable(pane_->joined_lines());
        return lines.size() >= expected.size() &&
               Screen(lines.end() - static_cast<std::ptrdiff_t>(expected.size()), lines.end()) ==
                   expected;
    };
    ASSERT_TRUE(poll_until(line_once_below_the_shell)) << describe(pane_->joined_lines());
    for (const int width : row.widths) {
        SCOPED_TRACE("at " + std::to_string(width) + " columns");
        pane_->resize(width, 24);
        EXPECT_TRUE(poll_until([&] {
            return line_once_below_the_shell() &&
                   cursor_on_its_letter(static_cast<std::size_t>(width));
        })) << describe(pane_->joined_lines())
            << "cursor at " << pane_value("#{cursor_x},#{cursor_y}");
    }
    pane_->resize(80, 24);
    type_text("\r");
    wait_for_last_lines({"N1: "});
    send_keys({"C-c"});
    wait_for_last_lines({"$ "});
}

INSTANTIATE_TEST_SUITE_P(
    sizes, ReflowingShell,
    ::testing::Values(ReflowCase{"narrower_wider_and_back", 250, 100, {60, 100, 80}},
                      ReflowCase{"a_short_name_narrower_twice_then_wider", 70, 0, {60, 40, 100}},
                      ReflowCase{"much_narrower_then_back", 90, 30, {20, 80}}),
    row_name<ReflowCase>);

}  // namespace

namespace {

// Ctrl-C or Ctrl-Z with the cursor at the start of a line taller than the pane (20x6, 130
// letters): the rows below the window are shown too, and the scrollback and the screen hold the
// whole answer once, in order, with the shell's line right below it.
class LeavingTallLine : public NarrowShell, public ::testing::WithParamInterface<LeavingKeyCase> {
protected:
    int pane_columns() const override { return 20; }
};

TEST_P(LeavingTallLine, the_shell_writes_below_the_whole_line)
{
    pane_->resize(20, 6);
    run(OPERAZIONI_PATH);
    wait_for_last_lines({"Nominativo:"});
    type_text(std::string(130, 'x'));
    const std::string answer = "Nominativo: " + std::string(130, 'x');
    Screen rows;
    for (std::size_t at = 0; at < answer.size(); at += 20) {
        rows.push_back(answer.substr(at, 20));
    }
    wait_for_last_lines({rows.back()});
    send_keys({"Home"});
    ASSERT_TRUE(poll_until([&] { return pane_value("#{cursor_x},#{cursor_y}") == "12,0"; }));
    send_keys({GetParam().key});
    ASSERT_TRUE(poll_until([&] {
        const Screen lines = comparable(pane_->all_lines());
        const auto found = std::search(lines.begin(), lines.end(), rows.begin(), rows.end());
        const auto count = static_cast<std::ptrdiff_t>(rows.size());
        return found != lines.end() && std::distance(found, lines.end()) > count &&
               (found + count)->starts_with(GetParam().after);
    })) << describe(pane_->all_lines());
    const Screen lines = comparable(pane_->all_lines());
    std::size_t letters = 0;  // in the answer's rows, not in the shell's (its path may hold an x)
    for (const std::string& line : lines) {
        if (line.starts_with("Nominativo: ") || line.find_first_not_of('x') == std::string::npos) {
            letters += static_cast<std::size_t>(std::count(line.begin(), line.end(), 'x'));
        }
    }
    EXPECT_EQ(letters, 130U) << describe(lines);
}

INSTANTIATE_TEST_SUITE_P(keys, LeavingTallLine,
                         ::testing::Values(LeavingKeyCase{"ctrl_c", "C-c", "$"},
                                           LeavingKeyCase{"ctrl_z", "C-z", "[1]+  Stopped"}),
                         row_name<LeavingKeyCase>);

}  // namespace

namespace {

// Ctrl-Z with the cursor on the first of six rows, the screen cleared and written by the shell,
// then `fg`: the line is drawn again below what the shell wrote, which all stays. (The program
// once moved up by as many rows as the cursor had been above the line's end, and erased from
// there.)
TEST_F(ShellJobs, fg_after_a_stop_mid_line_keeps_all_the_shell_wrote)
{
    run(OPERAZIONI_PATH);
    wait_for_screen(first_screen_asking);
    type_text(std::string(400, 'x'));
    send_keys({"Home"});
    ASSERT_TRUE(poll_until([&] { return pane_value("#{cursor_x},#{cursor_y}") == "12,0"; }));
    send_keys({"C-z"});
    wait_for_last_lines({"$ "});
    run("clear; for i in 1 2 3 4 5 6 7; do echo line$i; done");
    wait_for_last_lines({"line7", "$ "});
    run("fg");
    const Screen shell = {"line1", "line2", "line3", "line4", "line5", "line6", "line7", "$ fg"};
    wait_for_lines_in_a_row({"Nominativo: " + std::string(68, 'x')});
    EXPECT_TRUE(poll_until([&] { return pane_value("#{cursor_x}") == "12"; }))
        << "the cursor is not back on its letter";
    std::this_thread::sleep_for(hold_time);
    const Screen lines = comparable(pane_->all_lines());
    EXPECT_NE(std::search(lines.begin(), lines.end(), shell.begin(), shell.end()), lines.end())
        << describe(lines);
}

// After a stop and `fg`, the screen is not the program's alone: a new size writes the line, or
// the wait's prompt, again from its own first row, once (and the copy from before the stop
// stays where it was).
std::size_t rows_starting_with(const Screen& lines, const std::string& start)
{
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(),
                      [&](const std::string& line) { return line.starts_with(start); }));
}

TEST_F(NarrowShell, a_new_size_after_fg_shows_the_line_once)
{
    pane_->resize(40, 12);
    run(OPERAZIONI_PATH);
    wait_for_screen(first_screen_asking);
    type_text("abc");
    wait_for_lines_in_a_row({"Nominativo: abc"});
    send_keys({"C-z"});
    wait_for_last_lines({"$ "});
    run("fg");
    ASSERT_TRUE(poll_until([&] { return rows_starting_with(screen(), "Nominativo: abc") == 2; }))
        << describe(screen());
    type_text(std::string(90, 'x'));
    wait_for_last_lines({std::string(25, 'x')});
    pane_->resize(50, 12);
    ASSERT_TRUE(poll_until([&] { return pane_value("#{pane_width}") == "50"; }));
    EXPECT_TRUE(poll_until([&] {
        return pane_value("#{cursor_x}") == std::to_string((12 + 93) % 50);
    })) << "the cursor is not after the line's last letter";
    std::this_thread::sleep_for(hold_time);
    const Screen lines = comparable(pane_->all_lines());
    EXPECT_EQ(rows_starting_with(lines, "Nominativo: abc"), 2U) << describe(lines);
}

TEST_F(NarrowShell, a_new_size_after_fg_shows_the_waits_prompt_once)
{
    pane_->resize(30, 12);
    run(OPERAZIONI_PATH);
    wait_for_screen(first_screen_asking);
    type_text("Mario\r7\r2\r");
    ASSERT_TRUE(poll_until([&] { return rows_starting_with(screen(), "Premere") == 1; }));
    send_keys({"C-z"});
    wait_for_last_lines({"$ "});
    run("fg");
    ASSERT_TRUE(poll_until([&] { return rows_starting_with(screen(), "Premere") == 2; }))
        << describe(screen());
    pane_->resize(34, 12);
    ASSERT_TRUE(poll_until([&] { return pane_value("#{pane_width}") == "34"; }));
    std::this_thread::sleep_for(hold_time);
    const Screen lines = comparable(pane_->all_lines());
    EXPECT_EQ(rows_starting_with(lines, "Premere"), 2U)
        << "the one before the stop, and one after it: " << describe(lines);
}

}  // namespace
