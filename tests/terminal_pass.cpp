// The fixtures the terminal tests share: the program in a tmux pane, driven key by key.
#include "terminal_pass.h"

#include "process.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>

namespace testing_support {

// Runs the program in a tmux pane, types keys into it and polls the pane until it shows an
// expected screen or the wait runs out. SetUp makes a directory, starts the pane's command and
// waits for the first screen; the helpers then act on that pane, and TearDown closes it before
// removing the directory. Derived fixtures change this path through virtual methods: the command,
// the first screen, and what of a screen counts. How a run ended is read from the directory under
// the runner, and from tmux otherwise.
const std::string key_prompt = "Premere un tasto per continuare . . . ";
const Screen first_screen_asking = {"Nominativo: "};
// The screens copy key_prompt while the file's constants are initialised, in order of definition,
// so it must stay defined above them.
const Screen first_screen_done = {"Nominativo: Mario", "N1: 7", "N2: 2", key_prompt};
const Screen second_screen = {"Elaborazione in corso ", key_prompt};
// For 7 and 2: 7 + 2 = 9, 7 - 2 = 5, 7 * 2 = 14 and 7 / 2 = 3.5. Changing the answers in
// enter_data() means changing these too.
const Screen third_screen = {"Somma: 9", "Differenza: 5", "Prodotto: 14", "Quoziente: 3.5",
                             key_prompt};

Screen results_for(const std::string& answers)
{
    const std::string out = run_process({OPERAZIONI_PATH}, answers).out;
    const std::string after = "Elaborazione in corso \n";
    Screen lines;
    std::string line;
    // Keeps what follows the progress line and cuts it at each newline; a last piece with no
    // newline after it is not kept.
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

// A non-fatal check, so TearDown still goes on to drop the pane and remove the directory.
void expect_nothing_left(const std::vector<std::string>& left)
{
    std::string listed;
    for (const auto& process : left) {
        listed += "  " + process + "\n";
    }
    EXPECT_TRUE(left.empty()) << "still running after the pane was closed:\n" << listed;
}

void TerminalPass::SetUp()
{
    if (!TmuxPane::tmux_installed()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    // The directory comes first: pane_command() puts its path among the runner's arguments.
    directory_ = make_temporary_directory("operazioni");
    pane_.emplace(directory_, pane_command(), pane_columns());
    wait_for_screen(first_screen());
}

void TerminalPass::TearDown()
{
    // After a skip in SetUp, TearDown still runs, with no pane and an empty path.
    if (pane_) {
        expect_nothing_left(pane_->close());
        pane_.reset();
    }
    if (!directory_.empty()) {
        remove_directory(directory_);
    }
}

std::vector<std::string> TerminalPass::pane_command() const
{
    return {PANE_RUNNER_PATH, directory_.string(), OPERAZIONI_PATH};
}

// Derived from the virtual pane_command(), so a fixture that overrides the command needs no flag
// of its own to keep in step.
bool TerminalPass::under_runner() const
{
    const auto command = pane_command();
    return std::find(command.begin(), command.end(), PANE_RUNNER_PATH) != command.end();
}

// Gives nothing while the file cannot be opened, which lets callers poll for it; an empty file
// gives an empty string.
std::optional<std::string> TerminalPass::runner_file(const std::string& name) const
{
    std::ifstream file(directory_ / name);
    if (!file) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Both sides go through comparable(), so an override loosens the match for each fixture. A fatal
// failure here leaves only this method: the caller goes on to its next line.
void TerminalPass::wait_for_screen(const Screen& expected) const
{
    const bool shown = poll_until([&] { return comparable(screen()) == comparable(expected); });
    ASSERT_TRUE(shown) << "expected:\n" << describe(expected) << "shown:\n" << describe(screen());
    EXPECT_EQ(pane_value("#{history_size}"), "0") << "the scrollback was not cleared";
}

std::optional<std::string> TerminalPass::ended_status() const
{
    return under_runner() ? runner_file("status") : pane_->ended_status();
}

void TerminalPass::expect_holds() const
{
    const Screen before = screen();
    std::this_thread::sleep_for(hold_time);
    // cppcheck-suppress knownConditionTrueFalse ; screen() reads the live pane anew
    EXPECT_EQ(screen(), before);
    // An unchanged screen alone would not tell a waiting program from one that has ended.
    EXPECT_FALSE(ended_status().has_value()) << "the program did not wait";
}

std::string TerminalPass::wait_for_status() const
{
    std::optional<std::string> status;
    // The lambda keeps the status it polled, so the value returned is the one that ended the wait.
    const bool ended = poll_until([&] { return (status = ended_status()).has_value(); });
    EXPECT_TRUE(ended) << "the program did not end";
    return status.value_or("still running");
}

std::string TerminalPass::terminal_settings() const
{
    return run_process({"stty", "-a", "-F", pane_value("#{pane_tty}")}, "").out;
}

void TerminalPass::expect_settings_as_before() const
{
    EXPECT_EQ(runner_file("stty_after"), runner_file("stty_before"));
}

void TerminalPass::expect_pastes_marked(bool on) const
{
    const auto marked = [&] {
        const std::string output = pane_->output();
        const auto last = [&](const std::string& sequence) {
            const std::size_t at = output.rfind(sequence);
            return at == std::string::npos ? -1 : static_cast<long long>(at);
        };
        // With "on" at 40 and "off" at 10, 40 > 10 means marked; with neither written, -1 > -1 is
        // false and means off.
        return last("\x1b[?2004h") > last("\x1b[?2004l");
    };
    EXPECT_TRUE(poll_until([&] { return marked() == on; }))
        << "bracketed paste is " << (on ? "off" : "on") << "; screen: " << describe(screen());
}

// Needs the pane at first_screen_done, where enter_data() leaves it.
void TerminalPass::take_the_last_two_screens() const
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

pid_t TerminalPass::program_pid() const
{
    std::optional<std::string> pid;
    EXPECT_TRUE(poll_until([&] { return (pid = runner_file("pid")).has_value(); }));
    return static_cast<pid_t>(std::stol(pid.value_or("0")));
}

void TerminalPass::enter_data() const
{
    type_text("Mario\r");
    wait_for_screen({"Nominativo: Mario", "N1: "});
    type_text("7\r");
    wait_for_screen({"Nominativo: Mario", "N1: 7", "N2: "});
    type_text("2\r");
    wait_for_screen(first_screen_done);
}

void StoppedPass::expect_stopped(int stops) const
{
    // The count must match exactly, so a wait for the second stop is not met by a file that still
    // says 1.
    const bool stopped =
        poll_until([&] { return runner_file("stopped") == std::to_string(stops); });
    ASSERT_TRUE(stopped) << "the program did not stop";
}

void StoppedPass::set_terminal(const std::vector<std::string>& settings) const
{
    std::vector<std::string> argv{"stty", "-F", pane_value("#{pane_tty}")};
    argv.insert(argv.end(), settings.begin(), settings.end());
    run_process(argv, "");
}

void StoppedPass::bring_to_foreground() const
{
    // The signal goes to the runner, not to the program.
    kill(static_cast<pid_t>(std::stol(runner_file("runner_pid").value_or("0"))), SIGUSR1);
}

void StoppedPass::resume_and_finish() const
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

Screen EditedAnswers::comparable(Screen lines) const
{
    for (auto& line : lines) {
        // For "N1: " the last non-blank is at 2, so erasing from 3 leaves "N1:". For a blank line
        // the search gives npos, and npos + 1 wraps to 0, which empties it.
        line.erase(line.find_last_not_of(' ') + 1);
    }
    return lines;
}

void EditedAnswers::wait_for_screen_and_cursor(const Screen& expected,
                                               const std::string& cursor) const
{
    // Text and cursor must both match in the same round. tmux counts cells from 0, so the cursor
    // right after "Nominativo: " on the top row is "12,0".
    const bool shown = poll_until([&] {
        return comparable(screen()) == comparable(expected) &&
               pane_value("#{cursor_x},#{cursor_y}") == cursor;
    });
    ASSERT_TRUE(shown) << "expected:\n"
                       << describe(expected) << "at " << cursor << "\nshown:\n"
                       << describe(screen()) << "at " << pane_value("#{cursor_x},#{cursor_y}");
}

void EditedAnswers::finish_with(const Screen& results) const
{
    type_text("x");
    wait_for_screen(second_screen);
    type_text("x");
    wait_for_screen(results);
    type_text("x");
    EXPECT_EQ(wait_for_status(), "exit 0");
    expect_settings_as_before();
}

void ShellJobs::SetUp()
{
    if (run_process({"bash", "--version"}, "").wait_status != 0) {
        GTEST_SKIP() << "bash is not installed";
    }
    EditedAnswers::SetUp();
    run("cd '" + directory_.string() + "'");
}

std::vector<std::string> ShellJobs::pane_command() const
{
    // The fixed prompt is what first_screen() expects, and skipping the startup files keeps them
    // from changing it. Without the runner in the command, ended_status() asks tmux.
    return {"env", "PS1=$ ", "HISTFILE=/dev/null", "bash", "--norc", "--noprofile", "-i"};
}

void ShellJobs::wait_for_last_lines(const Screen& expected) const
{
    const auto last_lines = [&] {
        const Screen lines = comparable(screen());
        // A screen shorter than the expected lines is compared whole, and the iterator never goes
        // before its start.
        const auto count = std::min(lines.size(), expected.size());
        return Screen(lines.end() - static_cast<std::ptrdiff_t>(count), lines.end());
    };
    const bool shown = poll_until([&] { return last_lines() == comparable(expected); });
    ASSERT_TRUE(shown) << "expected at the bottom:\n"
                       << describe(expected) << "shown:\n"
                       << describe(screen());
}

// Only the screen is trimmed here, so the expected lines must have no trailing blanks.
void ShellJobs::wait_for_lines_in_a_row(const Screen& expected) const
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

void ShellJobs::wait_for_output(const std::string& text) const
{
    ASSERT_TRUE(poll_until([&] { return pane_->output().find(text) != std::string::npos; }))
        << "never written: " << text;
}

void ShellJobs::wait_until_stopped_in_the_background() const
{
    // The job stops at its first read of the terminal, which under an emulator on a busy
    // machine can come seconds after the start: ask the shell again until it says so.
    const bool stopped = poll_until([&] {
        // The inner wait of a second spaces out the retyped command.
        run("jobs");
        return poll_until([&] { return pane_->output().find("Stopped") != std::string::npos; },
                          std::chrono::seconds(1));
    });
    ASSERT_TRUE(stopped) << "the job never stopped; shown:\n" << describe(screen());
    // Both checks search the pane's output from its start, so call this before the program has run
    // in the foreground there.
    EXPECT_EQ(pane_->output().find("Nominativo: "), std::string::npos)
        << "the job wrote in the background";
    EXPECT_EQ(pane_->output().find("\x1b[3J"), std::string::npos)
        << "the job cleared the screen in the background";
}

void ShellJobs::answer_and_take_the_waits(const std::string& rest_of_name) const
{
    // The name on screen must end up as Mario: with "Ma" already typed, pass "rio".
    type_text(rest_of_name + "\r7\r2\r");
    // Only the bottom is compared, since the shell's own lines may stand above; the later screens
    // are compared whole.
    wait_for_last_lines(first_screen_done);
    type_text("x");
    wait_for_screen(second_screen);
    type_text("x");
    wait_for_screen(third_screen);
    type_text("x");
}

}  // namespace testing_support
