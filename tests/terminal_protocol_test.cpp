// The terminal as a protocol: the answers the program asks for, the signal keys, marked pastes,
// and what is left in the terminal's input for the shell after the program. On a bare pty the
// test is the terminal, and answers when each case says; a real shell in tmux shows what a
// paste cut short by a stop would do.
#include "pty_program.h"
#include "terminal_pass.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_support::PtyProgram;

const std::string key_prompt = "Premere un tasto per continuare . . . ";
const std::string marking_on = "\x1b[?2004h";

std::size_t count_of(const std::string& text, std::string_view part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Takes the three waits, a key as each appears.
void take_the_waits(PtyProgram& program)
{
    for (std::size_t wait = 1; wait <= 3; ++wait) {
        ASSERT_TRUE(program.read_until([&](const std::string& written) {
            return count_of(written, key_prompt) >= wait;
        })) << "wait "
            << wait << " never showed";
        program.type("q");
    }
}

void expect_line_mode_back(const PtyProgram& program)
{
    const termios settings = program.terminal_settings();
    EXPECT_NE(settings.c_lflag & ICANON, 0U);
    EXPECT_NE(settings.c_lflag & ECHO, 0U);
    EXPECT_EQ(settings.c_cc[VINTR], '\x03');
    EXPECT_EQ(settings.c_cc[VQUIT], '\x1c');
    EXPECT_EQ(settings.c_cc[VSUSP], '\x1a');
    EXPECT_NE(settings.c_iflag & IXON, 0U);
}

// Whether the system lets a program put bytes back in its terminal's input (TIOCSTI), which
// Linux may forbid since 6.2.
bool bytes_can_be_handed_back()
{
    std::ifstream setting("/proc/sys/dev/tty/legacy_tiocsti");
    int allowed = 1;
    setting >> allowed;
    return allowed != 0;
}

struct SignalKey {
    const char* name;
    char byte;
    const char* ended;  // how a typed one ends the program
};

std::string row_name(const ::testing::TestParamInfo<SignalKey>& row)
{
    return row.param.name;
}

class SignalKeys : public ::testing::TestWithParam<SignalKey> {};
class TypedSignalKeys : public ::testing::TestWithParam<SignalKey> {};

// Pasted between the markers, a signal key (or Ctrl-S, Ctrl-Q) is one control byte: left out of the
// line, with what follows it kept (N1 is 75), and it raises nothing.
TEST_P(SignalKeys, inside_a_marked_paste_do_nothing)
{
    PtyProgram program({OPERAZIONI_PATH}, 24, 80);
    ASSERT_TRUE(program.read_until_contains(marking_on));
    program.type("\x1b[200~Mario\r7" + std::string(1, GetParam().byte) + "5\r2\r\x1b[201~");
    take_the_waits(program);
    EXPECT_EQ(program.wait_for_exit(), "exit 0");
    EXPECT_NE(program.transcript().find("Somma: 77"), std::string::npos) << program.transcript();
}

// Typed, they act as the terminal's own would: the whole line shown, the terminal's settings
// back (its signal keys among them), and the program ended by that signal. (A stop on a bare pty
// would be discarded, the group being orphaned: job_control_test stops and continues it.)
TEST_P(TypedSignalKeys, end_the_program_by_their_signal)
{
    PtyProgram program({OPERAZIONI_PATH}, 24, 80);
    ASSERT_TRUE(program.read_until_contains(marking_on));
    program.type("Mario");
    ASSERT_TRUE(program.read_until_contains("Mario"));
    program.type(std::string(1, GetParam().byte));
    EXPECT_EQ(program.wait_for_exit(), GetParam().ended);
    expect_line_mode_back(program);
}

const SignalKey ctrl_c{"ctrl_c", '\x03', "signal 2"};
const SignalKey ctrl_backslash{"ctrl_backslash", '\x1c', "signal 3"};
INSTANTIATE_TEST_SUITE_P(protocol, SignalKeys,
                         ::testing::Values(ctrl_c, ctrl_backslash,
                                           SignalKey{"ctrl_z", '\x1a', "stopped"},
                                           SignalKey{"ctrl_s", '\x13', "nothing"},
                                           SignalKey{"ctrl_q", '\x11', "nothing"}),
                         row_name);
INSTANTIATE_TEST_SUITE_P(protocol, TypedSignalKeys, ::testing::Values(ctrl_c, ctrl_backslash),
                         row_name);

// Flow control is out of the line discipline while keys are read: a typed Ctrl-S stops no
// output (the keys after it show), Ctrl-Q is no key either, and the settings come back whole.
TEST(FlowControl, typed_ctrl_s_and_ctrl_q_stop_nothing)
{
    PtyProgram program({OPERAZIONI_PATH}, 24, 80);
    ASSERT_TRUE(program.read_until_contains(marking_on));
    EXPECT_EQ(program.terminal_settings().c_iflag & IXON, 0U) << "flow control on in key mode";
    program.type("Ma\x13");
    program.type("rio");
    ASSERT_TRUE(program.read_until_contains("rio")) << "the output stopped at Ctrl-S";
    program.type("\x11\r7\r5\r");
    take_the_waits(program);
    EXPECT_EQ(program.wait_for_exit(), "exit 0");
    EXPECT_NE(program.transcript().find("Somma: 12"), std::string::npos) << program.transcript();
    expect_line_mode_back(program);
}

// A marked paste whose end marker never comes (lost on the way): once it has been silent a while,
// a Ctrl-C typed alone is typed, and ends the program by its signal, with the settings back.
TEST(MarkedPaste, that_never_ends_gives_way_to_a_typed_ctrl_c)
{
    PtyProgram program({OPERAZIONI_PATH}, 24, 80);
    ASSERT_TRUE(program.read_until_contains(marking_on));
    program.type("\x1b[200~Mario");
    ASSERT_TRUE(program.read_until_contains("Mario"));
    program.read_for(1500ms);  // the silence that tells a lost end marker: longer under load
    program.type("\x03");
    EXPECT_EQ(program.wait_for_exit(), "signal 2");
    expect_line_mode_back(program);
}

// A whole session typed ahead while the terminal is still to answer a width request: the pass
// ends at once, and the program waits for the answer before it hands the terminal back, so the
// shell reads no answer; what was typed after the last wait's key is the shell's. The answer
// comes a little late, or later than a second, as over a slow link.
void type_the_session_ahead_of_the_answer(PtyProgram& program, std::chrono::milliseconds late)
{
    ASSERT_TRUE(program.read_until_contains(marking_on));
    program.type("Mari\xc3\xa8");  // è: its width is asked
    ASSERT_TRUE(program.read_until_contains("\x1b[6n"));
    program.type("\r7\r5\rqqqls\r");
    ASSERT_TRUE(program.read_until_contains("Quoziente: "));
    program.read_for(late);  // the terminal answers late
    program.type("\x1b[2;18R\x1b[?62;22c");
}

class LateAnswers : public ::testing::TestWithParam<std::chrono::milliseconds> {};

TEST_P(LateAnswers, none_reaches_the_shell_and_keys_typed_ahead_do)
{
    PtyProgram program({OPERAZIONI_PATH}, 24, 80);
    type_the_session_ahead_of_the_answer(program, GetParam());
    EXPECT_EQ(program.wait_for_exit(), "exit 0");
    expect_line_mode_back(program);
    const std::string unread = program.take_unread_input();
    EXPECT_EQ(unread.find('\x1b'), std::string::npos) << "an answer was left for the shell";
    if (bytes_can_be_handed_back()) {
        EXPECT_EQ(unread, "ls\n");  // CR as the terminal's line mode takes it
    }
}

// A second pseudo-terminal of 24 x 80, for the screen alone: the test reads what is written on it
// and answers nothing, as a terminal whose answers nobody would read. It keeps its slave side open,
// as the shell on that terminal would.
class ScreenTerminal {
public:
    ScreenTerminal() : master_(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
            ptsname(master_) == nullptr) {
            throw std::runtime_error("no second pseudo-terminal");
        }
        path_ = ptsname(master_);
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 80;
        slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ < 0 || ioctl(master_, TIOCSWINSZ, &size) != 0 ||
            fcntl(master_, F_SETFL, O_NONBLOCK) != 0) {
            throw std::runtime_error("the second pseudo-terminal cannot be set up");
        }
    }
    ~ScreenTerminal()
    {
        (void)close(slave_);
        (void)close(master_);
    }
    ScreenTerminal(const ScreenTerminal&) = delete;
    ScreenTerminal& operator=(const ScreenTerminal&) = delete;
    ScreenTerminal(ScreenTerminal&&) = delete;
    ScreenTerminal& operator=(ScreenTerminal&&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] const std::string& written() const { return written_; }

    // Reads what the program writes here until `count` copies of `text` have come (true), or
    // for at most 15 s (false).
    bool read_until_shown(std::string_view text, std::size_t count = 1)
    {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (count_of(written_, text) < count) {
            if (std::chrono::steady_clock::now() >= give_up) {
                return false;
            }
            pollfd screen{master_, POLLIN, 0};
            if (poll(&screen, 1, 100) <= 0) {
                continue;
            }
            std::array<char, 4096> block{};
            const ssize_t count_read = read(master_, block.data(), block.size());
            if (count_read > 0) {
                written_.append(block.data(), static_cast<std::size_t>(count_read));
            }
        }
        return true;
    }

private:
    int master_;
    int slave_ = -1;
    std::string path_;
    std::string written_;
};

// Standard input on one terminal, the screen on another (operazioni < /dev/pts/N): the answers
// to a width request would come on the screen's terminal, whose line mode would echo them and
// leave them to its shell. Nothing is asked there, and the pass is whole.
void take_the_waits_on(ScreenTerminal& screen, const PtyProgram& program)
{
    for (std::size_t wait = 1; wait <= 3; ++wait) {
        ASSERT_TRUE(screen.read_until_shown(key_prompt, wait)) << screen.written();
        program.type("q");
    }
}

TEST(Answers, none_is_asked_of_a_screen_on_another_terminal)
{
    ScreenTerminal screen;
    PtyProgram program({"/bin/sh", "-c", R"(exec "$0" > "$1")", OPERAZIONI_PATH, screen.path()}, 24,
                       80);
    ASSERT_TRUE(screen.read_until_shown("Nominativo: ")) << screen.written();
    // è is East Asian Ambiguous, and a flag a pair of regional indicators: both measured where
    // the terminal that is read is the screen.
    program.type("ab\xc3\xa8\xf0\x9f\x87\xae\xf0\x9f\x87\xb9"
                 "d\r7\r2\r");
    take_the_waits_on(screen, program);
    EXPECT_EQ(program.wait_for_exit(), "exit 0");
    EXPECT_NE(screen.written().find("Quoziente: 3.5"), std::string::npos) << screen.written();
    EXPECT_EQ(screen.written().find("\x1b[6n"), std::string::npos) << screen.written();
    EXPECT_EQ(screen.written().find("\x1b[c"), std::string::npos) << screen.written();
}

// The same terminal by two names: standard input is /dev/tty, the controlling terminal, and
// standard output that terminal by its own name. Its widths are asked.
TEST(Answers, are_asked_for_when_standard_input_is_the_same_terminal_as_dev_tty)
{
    PtyProgram program({"/bin/sh", "-c", R"(exec "$0" < /dev/tty)", OPERAZIONI_PATH}, 24, 80);
    ASSERT_TRUE(program.read_until_contains(marking_on));
    program.type("Mari\xc3\xa8");  // è: its width is asked
    EXPECT_TRUE(program.read_until_contains("\x1b[6n")) << program.transcript();
    program.type("\x1b[2;18R\x1b[?62;22c\r7\r2\r");
    take_the_waits(program);
    EXPECT_EQ(program.wait_for_exit(), "exit 0");
}

INSTANTIATE_TEST_SUITE_P(Answers, LateAnswers, ::testing::Values(300ms, 1500ms),
                         [](const ::testing::TestParamInfo<std::chrono::milliseconds>& row) {
                             return std::to_string(row.param.count()) + "ms_late";
                         });

// The answers a terminal gives to every request in `written`, in order: a position report with
// `column` for each ESC [6n, its attributes for each ESC [c.
std::string answers_to(std::string_view written, std::size_t column)
{
    std::string answers;
    for (std::size_t at = written.find('\x1b'); at != std::string_view::npos;
         at = written.find('\x1b', at + 1)) {
        if (written.substr(at, 4) == "\x1b[6n") {
            answers += "\x1b[3;" + std::to_string(column) + "R";
        } else if (written.substr(at, 3) == "\x1b[c") {
            answers += "\x1b[?62;22c";
        }
    }
    return answers;
}

// Ctrl-Z while the terminal is still to answer, in an interactive bash on the pty: the program
// waits for the answer, late as it is, before it stops, so bash reads none of it and runs the
// next command as typed; after fg the program asks again, and the pass goes on.
TEST(Answers, later_than_a_second_at_a_stop_reach_no_shell)
{
    PtyProgram program({"/bin/bash", "--norc", "--noprofile", "-i"}, 24, 80);
    program.type("PS1='$ '; " + std::string(OPERAZIONI_PATH) + "\r");
    ASSERT_TRUE(program.read_until_contains("Nominativo: "));
    program.type("Mari\xc3\xa8");  // è, at the line's 17th column: its width is asked
    ASSERT_TRUE(program.read_until_contains("\x1b[6n"));
    const std::string asked = program.transcript();
    program.type("\x1a");
    program.read_for(1500ms);  // the terminal answers late
    program.type(answers_to(asked, 18));
    ASSERT_TRUE(program.read_until_contains("Stopped")) << program.transcript();
    const std::size_t stopped = program.transcript().size();
    program.type("echo X$((6*7))Y\r");
    ASSERT_TRUE(program.read_until_contains("X42Y\r\n")) << program.transcript().substr(stopped);
    EXPECT_EQ(program.transcript().find("62;22c", stopped), std::string::npos)
        << "bash got an answer: " << program.transcript().substr(stopped);
    EXPECT_EQ(program.transcript().find("18R", stopped), std::string::npos)
        << "bash got an answer: " << program.transcript().substr(stopped);

    const std::size_t continued = program.transcript().size();
    program.type("fg\r");
    ASSERT_TRUE(program.read_until([&](const std::string& written) {
        return written.find("\x1b[6n", continued) != std::string::npos;
    })) << "no request after fg";
    program.type(answers_to(std::string_view(program.transcript()).substr(continued), 18));
    program.type("\r7\r5\rqqqexit 0\r");  // a key for each wait, then bash's command
    EXPECT_EQ(program.wait_for_exit(), "exit 0");
    EXPECT_NE(program.transcript().find("Quoziente: ", continued), std::string::npos);
}

// At 60 columns a family after 26 letters is asked about; the terminal narrows to 30 before the
// answer comes, an answer that would make the family two columns wide where the terminal now
// draws it six. That answer teaches nothing: after the new size the family is asked about again,
// behind a fence, and once that answer comes it is asked about no more.
TEST(Answers, read_after_a_new_size_teach_nothing)
{
    const std::string family =
        "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7";
    PtyProgram program({OPERAZIONI_PATH}, 24, 60);
    ASSERT_TRUE(program.read_until_contains(marking_on));
    program.type("abcdefghijklmnopqrstuvwxyz" + family);
    ASSERT_TRUE(program.read_until_contains("\x1b[6n"));
    const std::size_t narrowed = program.transcript().size();
    program.resize(24, 30);
    ASSERT_TRUE(program.read_until([&](const std::string& written) {
        return written.find("\x1b[c\x1b[6n\x1b[c", narrowed) != std::string::npos;
    })) << "not asked again after the new size";
    // The first request's answer, then the fence's, then the family's own at its place now: the
    // second row's ninth column, six wide.
    program.type("\x1b[1;41R\x1b[?62;22c\x1b[?62;22c\x1b[2;15R\x1b[?62;22c");
    program.type("\r");
    ASSERT_TRUE(program.read_until_contains("N1: "));
    EXPECT_EQ(count_of(program.transcript().substr(narrowed), "\x1b[6n"), 1U)
        << "asked once more after the new size";
    program.type("7\r5\rqqq");
    EXPECT_EQ(program.wait_for_exit(), "exit 0");
}

// A signal that ends the program in the middle of a marked paste: the rest of the paste is read
// and thrown away first, end marker and all, so the shell runs none of it.
TEST(MarkedPaste, cut_by_an_ending_signal_leaves_nothing_for_the_shell)
{
    PtyProgram program({OPERAZIONI_PATH}, 24, 80);
    ASSERT_TRUE(program.read_until_contains(marking_on));
    std::atomic<bool> pasted = false;
    std::thread terminal([&] {
        program.type("\x1b[200~" + std::string(2000000, 'a') + "\recho PWNED\r\x1b[201~");
        pasted = true;
    });
    const bool started = program.read_until(
        [](const std::string& written) { return count_of(written, "aaaaaaaa") > 10000; });
    ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
    const std::string ended = program.wait_for_exit();
    std::string left;
    while (!pasted) {
        left += program.take_unread_input();
        std::this_thread::sleep_for(10ms);
    }
    terminal.join();
    left += program.take_unread_input();
    ASSERT_TRUE(started);
    EXPECT_EQ(ended, "signal 15");
    EXPECT_EQ(left.find("PWNED"), std::string::npos) << left.size() << " bytes left";
    EXPECT_TRUE(left.empty()) << left.size() << " bytes left: " << left.substr(0, 40);
}

// Standard input closed from outside in the middle of an answer: the read fails, the program
// says so and ends with status 1, and the terminal's settings are back all the same, through the
// program's own descriptor of the terminal.
TEST(Restore, reaches_the_terminal_when_standard_input_is_closed)
{
    PtyProgram program({"env", "ASAN_OPTIONS=verify_asan_link_order=0",
                        std::string("LD_PRELOAD=") + CLOSE_INPUT_PATH, OPERAZIONI_PATH},
                       24, 80);
    ASSERT_TRUE(program.read_until_contains(marking_on));
    program.type("Mario");
    ASSERT_TRUE(program.read_until_contains("Mario"));
    program.type("\x1b[1;");
    EXPECT_EQ(program.wait_for_exit(), "exit 1");
    EXPECT_NE(program.transcript().find("Bad file descriptor"), std::string::npos)
        << program.transcript();
    expect_line_mode_back(program);
}

// Keys typed or pasted on after the last wait's key are the shell's, all of them and in order:
// the program takes nothing after that key from the terminal, and so needs to hand nothing back
// (TIOCSTI would put them behind what came meanwhile, drop what does not fit the terminal's
// input, and is refused altogether by some systems).
TEST(TypedAhead, after_the_last_key_reaches_the_shell_whole_and_in_order)
{
    const std::string kept =
        testing::TempDir() + "operazioni_after_the_last_key_" + std::to_string(getpid());
    std::string typed_on;
    for (int line = 0; line < 100; ++line) {
        const std::string number = std::to_string(1000 + line).substr(1);
        typed_on += number + std::string(56, static_cast<char>('a' + (line % 26))) + '\n';
    }
    PtyProgram program(
        {"sh", "-c",
         std::string(OPERAZIONI_PATH) + "; stty -echo; timeout --foreground 20 head -c " +
             std::to_string(typed_on.size()) + " > '" + kept + "'; echo \"head: $?\""},
        24, 80);
    for (const char* answer : {"Mario\r", "7\r", "2\r"}) {
        program.type(answer);
    }
    for (std::size_t wait = 1; wait <= 2; ++wait) {
        ASSERT_TRUE(program.read_until([&](const std::string& written) {
            return count_of(written, key_prompt) >= wait;
        })) << program.transcript();
        program.type("q");
    }
    ASSERT_TRUE(program.read_until([&](const std::string& written) {
        return count_of(written, key_prompt) >= 3;
    })) << program.transcript();
    std::deque<std::string> keys{"x" + typed_on};
    EXPECT_TRUE(program.type_while_reading(
        keys,
        [](const std::string& written, const std::deque<std::string>&) {
            return written.find("head: ") != std::string::npos;
        },
        60s))
        << program.transcript();
    (void)program.wait_for_exit();
    std::ifstream file(kept);
    const std::string reached((std::istreambuf_iterator<char>(file)), {});
    (void)std::remove(kept.c_str());
    EXPECT_EQ(reached.size(), typed_on.size());
    EXPECT_TRUE(reached == typed_on) << reached.substr(0, 300);
}

// Standard input closed from outside during a wait (the preload closes it once the wait's key,
// a ';', is read): the next wait's read fails as an answer's would, in key mode and in the
// terminal's line mode alike, and no wait is skipped.
class ClosedDuringAWait : public testing::TestWithParam<const char*> {};

TEST_P(ClosedDuringAWait, the_next_wait_fails_with_status_1)
{
    PtyProgram program({"env", "ASAN_OPTIONS=verify_asan_link_order=0",
                        std::string("LD_PRELOAD=") + CLOSE_INPUT_PATH, OPERAZIONI_PATH},
                       24, 80, GetParam());
    for (const char* answer : {"Mario\r", "7\r", "2\r"}) {
        program.type(answer);
    }
    ASSERT_TRUE(program.read_until_contains(key_prompt)) << program.transcript();
    program.type(";");
    EXPECT_EQ(program.wait_for_exit(), "exit 1");
    EXPECT_NE(program.transcript().find("operazioni: errore di lettura: Bad file descriptor"),
              std::string::npos)
        << program.transcript();
    expect_line_mode_back(program);
}

INSTANTIATE_TEST_SUITE_P(terminals, ClosedDuringAWait, testing::Values("xterm", "dumb"),
                         [](const testing::TestParamInfo<const char*>& row) {
                             return std::string(row.param);
                         });

// TERM=dumb reads in the terminal's line mode; a terminal that another process set to
// O_NONBLOCK has nothing yet for each read (EAGAIN), which is no end of input.
TEST(LineMode, a_nonblocking_terminal_is_waited_for)
{
    PtyProgram program({OPERAZIONI_PATH}, 24, 80, "dumb");
    program.set_nonblocking();
    for (const char* answer : {"Mario\r", "7\r", "2\r"}) {
        program.read_for(300ms);  // the read is waiting: nothing is there yet
        program.type(answer);
    }
    take_the_waits(program);
    EXPECT_EQ(program.wait_for_exit(), "exit 0");
    EXPECT_NE(program.transcript().find("Somma: 9"), std::string::npos) << program.transcript();
}

// With the terminal's output stopped while the program waits for keys, a signal that ends it
// still ends it: the line shown whole is written for a short while only, then left out. (A typed
// Ctrl-S stops nothing while keys are read, flow control being off: another program stops it.)
TEST(StoppedOutput, a_signal_while_waiting_for_keys_ends_the_program)
{
    PtyProgram program({OPERAZIONI_PATH}, 24, 80);
    ASSERT_TRUE(program.read_until_contains(marking_on));
    program.type("Mario");
    ASSERT_TRUE(program.read_until_contains("Mario"));
    program.read_for(200ms);
    program.stop_output(true);
    program.type("io");  // its drawing waits for the output to start again: in write()
    program.read_for(200ms);
    ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
    // Only a hang fails here: the program must not wait for the output to start again.
    EXPECT_EQ(program.wait_for_exit(10s), "signal 15");
    program.stop_output(false);
}

// Looks at the flags of the terminal's shared open file, over and over, until stopped.
class FlagsWatch {
public:
    struct Seen {
        int looks = 0;
        int nonblocking = 0;  // looks that found O_NONBLOCK
    };

    explicit FlagsWatch(const PtyProgram& program)
        : looking_([this, &program] {
              while (!done_) {
                  const int flags = program.shared_file_flags();
                  ++looks_;
                  nonblocking_ += flags >= 0 && (flags & O_NONBLOCK) != 0 ? 1 : 0;
              }
          })
    {
    }
    ~FlagsWatch() { (void)stop(); }
    FlagsWatch(const FlagsWatch&) = delete;
    FlagsWatch& operator=(const FlagsWatch&) = delete;
    FlagsWatch(FlagsWatch&&) = delete;
    FlagsWatch& operator=(FlagsWatch&&) = delete;

    Seen stop()
    {
        done_ = true;
        if (looking_.joinable()) {
            looking_.join();
        }
        return {looks_.load(), nonblocking_.load()};
    }

private:
    std::atomic<bool> done_{false};
    std::atomic<int> looks_{0};
    std::atomic<int> nonblocking_{0};
    std::thread looking_;
};

// The same, looked at from the terminal's side: the open file the program shares with whoever
// started it (the shell, here this test) never becomes non-blocking, not even for the while
// the program tries to write with the output stopped; a SIGKILL in that while would leave it so,
// and the next program to read it would fail (EAGAIN).
TEST(StoppedOutput, leaving_never_makes_the_shared_terminal_nonblocking)
{
    PtyProgram program({OPERAZIONI_PATH}, 24, 80);
    ASSERT_TRUE(program.read_until_contains(marking_on));
    program.type("Mario");
    ASSERT_TRUE(program.read_until_contains("Mario"));
    ASSERT_EQ(program.shared_file_flags() & O_NONBLOCK, 0);
    program.type("\x13");  // XOFF: the terminal's own, as typed
    FlagsWatch watch(program);
    ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
    EXPECT_EQ(program.wait_for_exit(10s), "signal 15");
    const FlagsWatch::Seen seen = watch.stop();
    program.type("\x11");
    EXPECT_GT(seen.looks, 0);
    EXPECT_EQ(seen.nonblocking, 0) << "of " << seen.looks << " looks at the flags";
}

}  // namespace

namespace testing_support {

namespace {

// The pid of the program the pane runs, below the pane's own process (a shell, maybe under
// another), by the path among its arguments, so also under qemu-user; 0 if there is none.
pid_t program_below(const std::string& pane_pid)
{
    std::vector<std::string> to_look_at{pane_pid};
    while (!to_look_at.empty()) {
        const std::string pid = to_look_at.back();
        to_look_at.pop_back();
        std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
        for (std::string child; children >> child;) {
            // The program, or the emulator (qemu-user) that runs it: one of its arguments is the
            // program's path.
            std::ifstream command_line("/proc/" + child + "/cmdline");
            for (std::string argument; std::getline(command_line, argument, '\0');) {
                if (argument == "operazioni" || argument.ends_with("/operazioni")) {
                    return static_cast<pid_t>(std::stol(child));
                }
            }
            to_look_at.push_back(child);
        }
    }
    return 0;
}

// Bytes as a failure shows them: runs of pasted letters counted, controls as \xHH.
std::string condensed(std::string_view bytes)
{
    std::string shown;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t run = bytes.find_first_not_of('a', at);
        const std::size_t letters = (run == std::string_view::npos ? bytes.size() : run) - at;
        if (letters > 8) {
            shown += "<" + std::to_string(letters) + " a>";
            at += letters;
            continue;
        }
        const auto byte = static_cast<unsigned char>(bytes[at++]);
        if (byte < 0x20 || byte >= 0x7f) {
            constexpr std::string_view digits = "0123456789abcdef";
            shown += "\\x";
            shown += digits[byte >> 4U];
            shown += digits[byte & 0xfU];
        } else {
            shown += static_cast<char>(byte);
        }
    }
    return shown;
}

// Whether a row of `lines` holds `part`.
bool shows(const Screen& lines, std::string_view part)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    });
}

// Where `text` is in what the pane's program wrote from `from` on, once it is there.
std::size_t wait_for_output_from(const TmuxPane& pane, const std::string& text, std::size_t from)
{
    std::size_t found = std::string::npos;
    EXPECT_TRUE(poll_until([&] {
        found = pane.output().find(text, from);
        return found != std::string::npos;
    })) << "never written: "
        << text;
    return found == std::string::npos ? pane.output().size() : found;
}

// Starts the program in the pane's shell, pastes `text` and stops the program while the paste
// shows: the prompt the editor was at when it stopped, or nothing if the paste was over by then
// (its command line, handed over for N1, fails that read and N2's, and the program waits for a
// key), which cuts nothing: the program is then ended, and the shell told of it.
std::string paste_and_stop(const TmuxPane& pane, const std::filesystem::path& text)
{
    const std::size_t start = pane.output().size();
    pane.type_text(std::string(OPERAZIONI_PATH) + "\r");
    EXPECT_TRUE(poll_until([&] { return shows(pane.screen(), "Nominativo: "); }));
    const pid_t program = program_below(pane.value("#{pane_pid}"));
    if (program <= 0) {
        ADD_FAILURE() << "the program is not in the pane";
        return {};
    }
    std::thread paster([&] { pane.paste_file(text); });
    const bool pasting = poll_until([&] { return shows(pane.screen(), "aaaa"); });
    EXPECT_EQ(kill(program, SIGTSTP), 0);
    paster.join();
    EXPECT_TRUE(pasting);
    const std::size_t stopped = wait_for_output_from(pane, "Stopped", start);
    // The program writes nothing while stopped: the prompts it wrote before show where it was.
    const std::string before = pane.output().substr(start, stopped - start);
    if (before.find("N2: ") == std::string::npos) {
        return before.find("N1: ") != std::string::npos ? "N1: " : "Nominativo: ";
    }
    // Once the shell has reaped it, `jobs` has the shell tell of its end.
    EXPECT_EQ(kill(program, SIGKILL), 0);
    const std::filesystem::path process = "/proc/" + std::to_string(program);
    EXPECT_TRUE(poll_until([&] { return !std::filesystem::exists(process); }));
    pane.type_text("jobs\r");
    (void)wait_for_output_from(pane, "Killed", stopped);
    return {};
}

}  // namespace

// A stop (SIGTSTP, as job control sends it) in the middle of a marked paste whose last line is
// a command: the rest of the paste is thrown away before the program stops, so the shell runs
// none of it; after `fg` the editor is out of the paste, and keys are keys. Where in the paste
// the stop comes is the machine's to say: on a busy one the editor may have taken a line of it
// before the stop; the keys typed after fg then answer the prompt the editor was at when it
// stopped, never a later one, since nothing of the paste after the stop reaches a line. Where
// the paste was over before the stop, the program is started again, up to 5 times.
TEST_F(ShellJobs, a_paste_cut_by_a_stop_never_reaches_the_shell)
{
    const std::filesystem::path text = directory_ / "paste";
    {
        std::ofstream file(text);
        const std::string mebibyte(std::size_t{1} << 20U, 'a');
        for (int written = 0; written < 20; ++written) {
            file << mebibyte;
        }
        file << "\necho PW$((6*7))NED\n";
    }
    std::string prompt;
    for (int attempt = 0; attempt < 5 && prompt.empty() && !HasFailure(); ++attempt) {
        prompt = paste_and_stop(*pane_, text);
    }
    ASSERT_FALSE(HasFailure());
    ASSERT_FALSE(prompt.empty()) << "the paste was over before each of 5 stops";
    std::this_thread::sleep_for(1s);  // the shell would run what it read by now
    const std::size_t before_fg = pane_->output().size();
    run("fg");
    // Its drawing after fg starts by turning autowrap on, once it has the terminal in its own
    // mode: keys typed before would meet the terminal's own line editing (Ctrl-U would erase
    // nothing there, and the rest would join the pasted letters).
    ASSERT_TRUE(poll_until([&] {
        return pane_->output().find("\x1b[?7h", before_fg) != std::string::npos;
    })) << "written since fg: "
        << condensed(pane_->output().substr(before_fg));
    type_text("\x15Luigi");  // Ctrl-U: the line so far goes
    send_keys({"Left", "BSpace"});
    type_text("\r");
    EXPECT_TRUE(poll_until([&] { return shows(screen(), prompt + "Luii"); }))
        << "expected " << prompt << "Luii in\n"
        << describe(screen());
    EXPECT_FALSE(shows(screen(), "PW42NED")) << describe(screen());
}

}  // namespace testing_support
