// The real program on a pseudo-terminal where the system fails it or the job cannot get the
// terminal: an interactive bash in a tmux pane starts it as a user would. Each case checks that
// the program ends, with which status, how much CPU time it took (a busy loop shows there, not
// as a failure by the clock), that the terminal's settings are as they were, and the screen.
#include "process.h"
#include "tmux_pane.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::under_sanitizers;

using testing_support::describe;
using testing_support::poll_until;
using testing_support::run_process;
using testing_support::Screen;
using testing_support::TmuxPane;

// Far more than the program needs for all it does here (about 0.03 s with the shell's own
// commands, a few times that under qemu-user, which the children's time also counts); a busy
// loop takes it in a second or two. CPU time, unlike the clock, does not stretch when other work
// shares the machine; what starts the program must then cost little of it too (perl, not python).
constexpr double cpu_limit_seconds = OPERAZIONI_EMULATED ? 3.0 : 1.0;

// Seconds of CPU time in the output of bash's `times` for the children, its second line:
// "0m0.004s 0m0.002s" (user, system).
double children_cpu_seconds(const std::string& times)
{
    std::istringstream lines(times);
    std::string line;
    (void)std::getline(lines, line);
    (void)std::getline(lines, line);
    double total = 0;
    std::istringstream fields(line);
    for (std::string field; fields >> field;) {
        const auto minutes_end = field.find('m');
        if (minutes_end == std::string::npos) {
            return 1e9;  // unreadable: counts as too much
        }
        total +=
            60 * std::stod(field.substr(0, minutes_end)) + std::stod(field.substr(minutes_end + 1));
    }
    return total;
}

// A test's name from its row's label.
template <typename Row> std::string row_name(const ::testing::TestParamInfo<Row>& row)
{
    return row.param.label;
}

class ShellPane : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TmuxPane::tmux_installed()) {
            GTEST_SKIP() << "tmux is not installed";
        }
        if (run_process({"bash", "--version"}, "").wait_status != 0) {
            GTEST_SKIP() << "bash is not installed";
        }
        directory_ = testing_support::make_temporary_directory("operazioni");
        pane_.emplace(directory_, std::vector<std::string>{"env", "PS1=$ ", "HISTFILE=/dev/null",
                                                           "bash", "--norc", "--noprofile", "-i"});
        ASSERT_TRUE(poll_until([&] { return pane_->screen() == Screen{"$ "}; }))
            << describe(pane_->screen());
        run("cd '" + directory_.string() + "'; clear");
        ASSERT_TRUE(poll_until([&] { return pane_->screen() == Screen{"$ "}; }));
    }

    void TearDown() override
    {
        // A program left running by a failed case must not outlive its test.
        if (const auto pid = file("pid")) {
            (void)kill(static_cast<pid_t>(std::stol(*pid)), SIGKILL);
        }
        pane_.reset();
        if (!directory_.empty()) {
            testing_support::remove_directory(directory_);
        }
    }

    void run(const std::string& command_line) const { pane_->type_text(command_line + "\r"); }

    std::optional<std::string> file(const std::string& name) const
    {
        std::ifstream stream(directory_ / name);
        if (!stream) {
            return std::nullopt;
        }
        return std::string(std::istreambuf_iterator<char>(stream), {});
    }

    // A file that the shell writes whole (through a rename), once it is there.
    std::string wait_for_file(const std::string& name) const
    {
        std::optional<std::string> text;
        EXPECT_TRUE(poll_until([&] { return (text = file(name)).has_value(); }))
            << name << " never written; the screen:\n"
            << (pane_ ? describe(pane_->screen()) : "(closed)");
        return text.value_or("");
    }

    // The command line that runs `program_line` (which starts the program, and writes its pid
    // to "pid") in the shell as given, then records its status, the CPU time of the children
    // and the terminal's settings after, each in a file of its own.
    static std::string recorded(const std::string& program_line)
    {
        return "stty -g > before; " + program_line +
               "; echo \"rc=$?\" > rc.new; times > cpu.new; stty -g > after; "
               "mv cpu.new cpu; mv rc.new rc";
    }

    static std::string program() { return "sh -c 'echo $$ > pid; exec \"$0\"' " OPERAZIONI_PATH; }

    void expect_ended(const std::string& status) const
    {
        EXPECT_EQ(wait_for_file("rc"), "rc=" + status + "\n");
        const std::string times = wait_for_file("cpu");
        EXPECT_LT(children_cpu_seconds(times), cpu_limit_seconds) << times;
        EXPECT_EQ(file("after"), file("before"));
    }

    // Pastes `text` into the pane, as a terminal's paste command does.
    void paste(const std::string& text) const
    {
        std::ofstream(directory_ / "paste") << text;
        const std::string socket = (directory_ / "tmux.sock").string();
        const std::string buffer = (directory_ / "paste").string();
        EXPECT_EQ(run_process({"tmux", "-S", socket, "load-buffer", buffer}, "").wait_status, 0);
        EXPECT_EQ(run_process({"tmux", "-S", socket, "paste-buffer", "-t", "pass"}, "").wait_status,
                  0);
    }

    bool screen_shows(const std::string& text) const
    {
        const Screen lines = pane_->all_lines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }

    std::filesystem::path directory_;
    std::optional<TmuxPane> pane_;
};

// A job whose shell has gone cannot be brought to the foreground: its group is orphaned, and the
// kernel discards the stop that a read in the background would bring. The program must neither
// spin nor draw: it meets the read's failure (EIO) at once, as it would in line mode.
// Also with SIGCONT ignored where the program starts: a stop the kernel discards must still be
// told from a real one.
struct OrphanedCase {
    const char* label;
    const char* start;  // the subshell's words before the program's command
};

void PrintTo(const OrphanedCase& row, std::ostream* out)
{
    *out << row.label;
}

class Orphaned : public ShellPane, public ::testing::WithParamInterface<OrphanedCase> {};

TEST_P(Orphaned, in_the_background_ends_with_a_read_error)
{
    std::ofstream(directory_ / "script") << "( sleep 1; " << GetParam().start << program()
                                         << " </dev/tty 2>err & wait $!; echo \"rc=$?\" > rc.new;"
                                            " times > cpu.new; mv cpu.new cpu; mv rc.new rc ) &\n"
                                            "exit 0\n";
    run("stty -g > before; bash script; echo done");
    ASSERT_TRUE(poll_until([&] { return screen_shows("done"); }));
    EXPECT_EQ(wait_for_file("rc"), "rc=1\n");
    const std::string times = wait_for_file("cpu");
    EXPECT_LT(children_cpu_seconds(times), cpu_limit_seconds) << times;
    EXPECT_EQ(file("err"), "operazioni: errore di lettura: Input/output error\n");
    run("stty -g > after.new; mv after.new after");
    ASSERT_TRUE(poll_until([&] { return file("after").has_value(); }));
    EXPECT_EQ(file("after"), file("before"));
    EXPECT_FALSE(screen_shows("Nominativo")) << describe(pane_->all_lines());
    EXPECT_EQ(pane_->output().find("\x1b[2J"), std::string::npos) << "the job cleared the screen";
}

INSTANTIATE_TEST_SUITE_P(failures, Orphaned,
                         ::testing::Values(OrphanedCase{"continue_caught", ""},
                                           OrphanedCase{"continue_ignored", "trap '' CONT; "}),
                         row_name<OrphanedCase>);

// Started in the background where it cannot stop (SIGTTIN ignored or blocked), the program
// draws nothing over the shell: its read could only fail, so it fails at once.
struct UnstoppableCase {
    const char* label;
    const char* start;  // the shell's words before the program's command
};

void PrintTo(const UnstoppableCase& row, std::ostream* out)
{
    *out << row.label;
}

class UnstoppableInTheBackground : public ShellPane,
                                   public ::testing::WithParamInterface<UnstoppableCase> {};

TEST_P(UnstoppableInTheBackground, draws_nothing_and_ends_with_a_read_error)
{
    run("seq 1 30");
    ASSERT_TRUE(poll_until([&] { return screen_shows("30"); }));
    run(recorded(std::string(GetParam().start) + program() + " 2>err & wait $!"));
    expect_ended("1");
    EXPECT_EQ(file("err"), "operazioni: errore di lettura: Input/output error\n");
    EXPECT_FALSE(screen_shows("Nominativo")) << describe(pane_->all_lines());
    EXPECT_EQ(pane_->output().find("\x1b[2J"), std::string::npos) << "the job cleared the screen";
    EXPECT_NE(pane_->value("#{history_size}"), "0") << "the scrollback was cleared";
}

INSTANTIATE_TEST_SUITE_P(
    failures, UnstoppableInTheBackground,
    ::testing::Values(UnstoppableCase{"sigttin_ignored", "trap '' TTIN; "},
                      UnstoppableCase{"sigttin_blocked",
                                      "perl -MPOSIX -e 'sigprocmask(SIG_BLOCK, "
                                      "POSIX::SigSet->new(SIGTTIN)) or die; exec @ARGV or die' "}),
    row_name<UnstoppableCase>);

// With the terminal's output stopped, a signal that ends the program still ends it at once: the
// handler's write to leave the edited line does not wait for the output to start again.
struct StoppedOutputCase {
    const char* label;
    int signal_number;
};

void PrintTo(const StoppedOutputCase& row, std::ostream* out)
{
    *out << row.label;
}

// Stops the output of the terminal at `path`, or starts it again (tcflow's TCOOFF, TCOON), as
// another program on it would; the terminal keeps it so once closed.
bool set_flow(const std::string& path, int action)
{
    const int terminal = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) {
        return false;
    }
    const bool done = tcflow(terminal, action) == 0;
    (void)close(terminal);
    return done;
}

class SignalWhileOutputStopped : public ShellPane,
                                 public ::testing::WithParamInterface<StoppedOutputCase> {};

TEST_P(SignalWhileOutputStopped, ends_the_program_at_once)
{
    // Recorded by a script, not by the interactive shell's own command list: bash drops the rest
    // of a list whose command died of SIGINT. What the script says of the signal goes to a file,
    // since the terminal takes nothing until its output starts again.
    std::ofstream(directory_ / "record") << recorded("\"$@\" 2>&3") << '\n';
    run("bash record " + program() + " 3>&2 2>messages");
    ASSERT_TRUE(poll_until([&] { return screen_shows("Nominativo: "); }));
    pane_->type_text("Mar");
    ASSERT_TRUE(poll_until([&] { return screen_shows("Nominativo: Mar"); }));
    // A typed Ctrl-S stops nothing while keys are read (flow control is off then): the output
    // is stopped from outside, as another program on the terminal would.
    const std::string terminal = pane_->value("#{pane_tty}");
    ASSERT_TRUE(set_flow(terminal, TCOOFF));
    // A key typed now is edited, and its drawing waits for the output: the program is in write().
    pane_->type_text("io");
    const std::string pid = wait_for_file("pid");
    ASSERT_EQ(kill(static_cast<pid_t>(std::stol(pid)), GetParam().signal_number), 0);
    expect_ended(std::to_string(128 + GetParam().signal_number));
    EXPECT_TRUE(set_flow(terminal, TCOON));
    // The shell's prompt last; the signal may have come before the program read "io", which
    // the shell then reads as its own.
    ASSERT_TRUE(poll_until([&] {
        const Screen lines = pane_->screen();
        return !lines.empty() && (lines.back().ends_with("$ ") || lines.back().ends_with("$ io"));
    })) << describe(pane_->screen());
    EXPECT_TRUE(screen_shows("Nominativo: Mar")) << describe(pane_->screen());
}

INSTANTIATE_TEST_SUITE_P(failures, SignalWhileOutputStopped,
                         ::testing::Values(StoppedOutputCase{"sigterm", SIGTERM},
                                           StoppedOutputCase{"sighup", SIGHUP},
                                           StoppedOutputCase{"sigint", SIGINT},
                                           StoppedOutputCase{"sigusr1", SIGUSR1}),
                         row_name<StoppedOutputCase>);

// The terminal hangs up (its emulator has gone) while an answer is edited, with SIGHUP ignored, as
// under nohup: reading it then gives the end of the input, and writing it fails with EIO. The
// program tells that failure, instead of going through the pass writing to nobody.
TEST_F(ShellPane, hang_up_with_sighup_ignored_is_a_write_error)
{
    std::ofstream(directory_ / "record") << "trap '' HUP\n" << recorded("\"$@\" 2>err") << '\n';
    run("bash record " + program());
    ASSERT_TRUE(poll_until([&] { return screen_shows("Nominativo: "); }));
    pane_->type_text("Mar");
    ASSERT_TRUE(poll_until([&] { return screen_shows("Nominativo: Mar"); }));
    pane_.reset();
    EXPECT_EQ(wait_for_file("rc"), "rc=1\n");
    EXPECT_LT(children_cpu_seconds(wait_for_file("cpu")), cpu_limit_seconds);
    EXPECT_EQ(file("err"), "operazioni: errore di scrittura: Input/output error\n");
}

// A paste far larger than the memory the program may take: it ends on "memoria esaurita", and
// the rest of the paste, still coming, is thrown away rather than left to the shell, which would
// take it for a command.
TEST_F(ShellPane, paste_beyond_the_memory_limit_does_not_reach_the_shell)
{
    if (under_sanitizers()) {
        GTEST_SKIP() << "AddressSanitizer's own mappings do not fit under a memory limit";
    }
    if (OPERAZIONI_EMULATED) {
        GTEST_SKIP() << "the emulator's own buffers do not fit under a memory limit";
    }
    run(recorded("sh -c 'echo $$ > pid; ulimit -v 20000; exec \"$0\" 2>err' " OPERAZIONI_PATH));
    ASSERT_TRUE(poll_until([&] { return screen_shows("Nominativo: "); }));
    paste(std::string(16U << 20U, 'y'));
    expect_ended("1");
    EXPECT_EQ(file("err"), "operazioni: memoria esaurita\n");
    // The shell's next command line holds only what is typed now.
    run("echo fine");
    ASSERT_TRUE(poll_until([&] {
        const Screen lines = pane_->screen();
        return std::find(lines.begin(), lines.end(), "fine") != lines.end();
    })) << describe(pane_->screen());
    EXPECT_FALSE(screen_shows("command not found")) << describe(pane_->screen());
    EXPECT_EQ(pane_->screen().back(), "$ ");
}

// A failure while an answer is edited is told below the whole answer, on a row of its own, not
// written onto it wherever the cursor was. Standard input is closed from outside by a preload
// once a read brings a ';' (the last key typed), or memory runs out in a paste.
struct FailureBelowCase {
    const char* label;
    std::string typed;       // before the last key, typed as it is
    bool then_home;          // Home before the last key: the cursor at the start of the answer
    std::string shown;       // the answer shown whole when the failure is told; empty: not checked
    const char* message;     // after "operazioni: "
    bool beyond_the_memory;  // a paste larger than the memory the program may take, no ';'
};

class FailureBelow : public ShellPane, public ::testing::WithParamInterface<FailureBelowCase> {
protected:
    // Types the answer, and the cursor goes Home if the row says so; then the ';' that has
    // standard input closed.
    void type_until_input_is_closed(const FailureBelowCase& row) const
    {
        pane_->type_text(row.typed);
        const std::string end_of_answer =
            row.typed.substr(row.typed.size() - std::min<std::size_t>(row.typed.size(), 8));
        ASSERT_TRUE(poll_until([&] { return screen_shows(end_of_answer); }))
            << describe(pane_->screen());
        if (row.then_home) {
            pane_->send_keys({"Home"});
            const auto cursor = [&] { return pane_->value("#{cursor_x},#{cursor_y}"); };
            ASSERT_TRUE(poll_until([&] { return cursor() == "12,0"; })) << cursor();
        }
        pane_->send_keys({"-H", "3b"});  // ';': alone, tmux would take it for its separator
    }

    // The screen once the program has ended: the message alone on its row, and above it the
    // answer whole (unless the row leaves it unchecked).
    void expect_told_below(const FailureBelowCase& row) const
    {
        const Screen lines = pane_->screen();
        const auto told = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("operazioni: ") != std::string::npos;
        });
        ASSERT_NE(told, lines.end()) << describe(lines);
        EXPECT_EQ(*told, std::string("operazioni: ") + row.message) << describe(lines);
        if (!row.shown.empty()) {
            std::string above;
            for (auto line = lines.begin(); line != told; ++line) {
                above += *line;
            }
            EXPECT_EQ(above, "Nominativo: " + row.shown) << describe(lines);
        }
    }
};

TEST_P(FailureBelow, is_told_on_a_row_of_its_own_below_the_answer)
{
    const FailureBelowCase& row = GetParam();
    if (row.beyond_the_memory && (under_sanitizers() || OPERAZIONI_EMULATED)) {
        GTEST_SKIP() << "the sanitizers' or the emulator's memory does not fit under a limit";
    }
    run(recorded(row.beyond_the_memory
                     ? "sh -c 'echo $$ > pid; ulimit -v 20000; exec \"$0\"' " OPERAZIONI_PATH
                     : "env LD_PRELOAD=" CLOSE_INPUT_PATH
                       " ASAN_OPTIONS=verify_asan_link_order=0 " +
                           program()));
    ASSERT_TRUE(poll_until([&] { return screen_shows("Nominativo: "); }));
    if (row.beyond_the_memory) {
        paste(std::string(16U << 20U, 'y'));
    } else {
        type_until_input_is_closed(row);
    }
    expect_ended("1");
    expect_told_below(row);
}

INSTANTIATE_TEST_SUITE_P(
    failures, FailureBelow,
    ::testing::Values(FailureBelowCase{"at_the_end_of_the_answer", "Mario", false, "Mario;",
                                       "errore di lettura: Bad file descriptor", false},
                      FailureBelowCase{"at_home_of_a_wrapped_answer", std::string(100, 'x'), true,
                                       ";" + std::string(100, 'x'),
                                       "errore di lettura: Bad file descriptor", false},
                      FailureBelowCase{"after_a_paste_beyond_the_memory", "", false, "",
                                       "memoria esaurita", true}),
    row_name<FailureBelowCase>);

}  // namespace
