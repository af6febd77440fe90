// A real program on a pseudo-terminal of its own, driven byte by byte.
#include "pty_program.h"

#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace testing_support {

namespace {

// setsid comes first, because only a session leader without a controlling terminal can take one
// with TIOCSCTTY.
[[noreturn]] void exec_on_terminal(const std::vector<std::string>& argv, int slave,
                                   const std::string& term)
{
    (void)setsid();
    (void)ioctl(slave, TIOCSCTTY, 0);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        (void)dup2(slave, fd);
    }
    // Ignored signals stay ignored across exec. If the test inherited an ignored SIGINT, a typed
    // Ctrl-C would otherwise do nothing to the program.
    for (const int signal_number : {SIGPIPE, SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU}) {
        (void)signal(signal_number, SIG_DFL);
    }
    if (term.empty()) {
        (void)unsetenv("TERM");
    } else {
        (void)setenv("TERM", term.c_str(), 1);
    }
    std::vector<char*> args(argv.size() + 1, nullptr);
    std::transform(argv.begin(), argv.end(), args.begin(),
                   [](const std::string& arg) { return const_cast<char*>(arg.c_str()); });
    execvp(args[0], args.data());
    _exit(127);
}

}  // namespace

PtyProgram::PtyProgram(const std::vector<std::string>& argv, int rows, int columns,
                       const std::string& term)
{
    // The size is set as the terminal is created, so the program finds it right from its first
    // query.
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
        throw std::runtime_error("openpty failed");
    }
    (void)fcntl(master_, F_SETFD, FD_CLOEXEC);
    (void)fcntl(master_, F_SETFL, O_NONBLOCK);  // so that typing never hangs a test
    (void)fcntl(slave_, F_SETFD, FD_CLOEXEC);
    // This process keeps its slave descriptor open after the fork. The master therefore does not
    // report a hangup when the program ends, which is why the end is found through wait4 in
    // has_ended, and the terminal can still be examined afterwards.
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        exec_on_terminal(argv, slave_, term);
    }
}

PtyProgram::~PtyProgram()
{
    // Once ended_ is set, the process has been reaped and its number may belong to another one, so
    // it must not be signalled.
    if (!ended_) {
        (void)kill(pid_, SIGKILL);
        (void)waitpid(pid_, nullptr, 0);
    }
    (void)close(master_);
    (void)close(slave_);
}

// Returns nothing about how much went in: after a minute, or on an error other than EAGAIN and
// EINTR, the remaining keys are dropped. It reads no output meanwhile; type_while_reading does
// both.
void PtyProgram::type(std::string_view keys) const
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!keys.empty() && std::chrono::steady_clock::now() < give_up) {
        const ssize_t written = write(master_, keys.data(), keys.size());
        if (written > 0) {
            keys.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EAGAIN) {
            pollfd to_program{master_, POLLOUT, 0};
            (void)poll(&to_program, 1, 100);
        } else if (written < 0 && errno != EINTR) {
            return;
        }
    }
}

// True only if bytes were added to the transcript; a timeout, a poll error and a failed read all
// give false.
bool PtyProgram::read_available(std::chrono::milliseconds wait)
{
    pollfd from_program{master_, POLLIN, 0};
    return poll(&from_program, 1, static_cast<int>(wait.count())) > 0 && read_once();
}

bool PtyProgram::read_once()
{
    std::array<char, 65536> buffer{};
    const ssize_t count = read(master_, buffer.data(), buffer.size());
    if (count > 0) {
        transcript_.append(buffer.data(), static_cast<std::size_t>(count));
        return true;
    }
    return false;  // nothing yet, or EIO: every slave descriptor but ours is closed
}

// Whether the program has ended; the first time it is seen, its status and peak memory are kept
// and the last of what it wrote is read.
bool PtyProgram::has_ended()
{
    int status = 0;
    rusage usage{};
    // With WNOHANG, wait4 returns 0 while the program runs. The ended_ test comes first because a
    // process can be reaped only once, and a later call would not deliver its status again.
    if (!ended_ && wait4(pid_, &status, WNOHANG, &usage) == pid_) {
        ended_ = true;
        wait_status_ = status;
        peak_memory_kib_ = usage.ru_maxrss;
        // The program may have written between the last read and its end, so whatever is still
        // buffered is collected before the callers ask their condition a last time.
        while (read_available(std::chrono::milliseconds(0))) {
        }
    }
    return ended_;
}

bool PtyProgram::read_until(const std::function<bool(const std::string&)>& done,
                            std::chrono::milliseconds deadline)
{
    const auto give_up = std::chrono::steady_clock::now() + deadline;
    // The condition is asked before anything is read, and of the whole transcript, so text that
    // arrived during an earlier call satisfies it at once.
    while (!done(transcript_)) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        // The end is looked for only when 20 ms brought nothing. has_ended may itself add the last
        // output, so the condition is asked once more.
        if (!read_available(std::chrono::milliseconds(20)) && has_ended()) {
            return done(transcript_);
        }
    }
    return true;
}

bool PtyProgram::type_while_reading(std::deque<std::string>& keys, const TypingDone& done,
                                    std::chrono::milliseconds deadline,
                                    std::chrono::milliseconds poll_wait)
{
    const auto give_up = std::chrono::steady_clock::now() + deadline;
    std::string typing;  // the string begun, typed up to `typed`
    std::size_t typed = 0;
    while (!done(transcript_, keys)) {
        // Also true at the start, where both are 0. The string leaves the queue here, after done
        // had its chance to put another in front; if the function returns midway, its untyped rest
        // is lost.
        if (typed == typing.size() && !keys.empty()) {
            typing = std::move(keys.front());
            keys.pop_front();
            typed = 0;
        }
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        // POLLOUT is requested only with something left to type. A terminal with room is writable
        // all the time, and poll would return at once, round after round.
        const bool to_type = typed < typing.size();
        pollfd terminal{master_, static_cast<short>(POLLIN | (to_type ? POLLOUT : 0)), 0};
        const int ready = poll(&terminal, 1, static_cast<int>(poll_wait.count()));
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        bool read = false;
        if (ready > 0 && (terminal.revents & POLLIN) != 0) {
            read = read_once();
        }
        bool wrote = false;
        if (ready > 0 && to_type && (terminal.revents & POLLOUT) != 0) {
            const ssize_t written = write(master_, typing.data() + typed, typing.size() - typed);
            // If 3 bytes of "hello" are taken, typed becomes 3 and the next write starts at "lo".
            if (written > 0) {
                typed += static_cast<std::size_t>(written);
                wrote = true;
            } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            }
        }
        // Only a round that moved no bytes checks for the end, so pending output is read first.
        if (!read && !wrote && has_ended()) {
            return done(transcript_, keys);
        }
    }
    return true;
}

bool PtyProgram::read_until_contains(std::string_view text, std::chrono::milliseconds deadline)
{
    // Searching the whole transcript also finds a text that arrived split over two reads.
    return read_until(
        [&](const std::string& written) { return written.find(text) != std::string::npos; },
        deadline);
}

// The condition never holds, so only the time or the end of the program stops the reading.
void PtyProgram::read_for(std::chrono::milliseconds time)
{
    (void)read_until([](const std::string&) { return false; }, time);
}

// F_SETFL replaces the status flags as a set, so the present ones are fetched and kept.
void PtyProgram::set_nonblocking() const
{
    (void)fcntl(slave_, F_SETFL, fcntl(slave_, F_GETFL) | O_NONBLOCK);
}

int PtyProgram::shared_file_flags() const
{
    return fcntl(slave_, F_GETFL);
}

void PtyProgram::stop_output(bool stopped) const
{
    if (tcflow(slave_, stopped ? TCOOFF : TCOON) != 0) {
        throw std::runtime_error("tcflow failed");
    }
}

termios PtyProgram::terminal_settings() const
{
    termios settings{};
    if (tcgetattr(slave_, &settings) != 0) {
        throw std::runtime_error("tcgetattr failed");
    }
    return settings;
}

std::string PtyProgram::take_unread_input() const
{
    termios settings = terminal_settings();
    // In canonical mode read would hand over finished lines only. VMIN and VTIME of 0 make it
    // return 0 at once when nothing is left, which ends the loop instead of blocking. TCSANOW
    // changes the mode without discarding the waiting input, as TCSAFLUSH would.
    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    (void)tcsetattr(slave_, TCSANOW, &settings);
    std::string unread;
    std::array<char, 4096> block{};
    for (;;) {
        const ssize_t count = read(slave_, block.data(), block.size());
        if (count <= 0) {
            return unread;
        }
        unread.append(block.data(), static_cast<std::size_t>(count));
    }
}

void PtyProgram::resize(int rows, int columns) const
{
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    (void)ioctl(master_, TIOCSWINSZ, &size);
}

// The condition looks at ended_ instead of the text; has_ended sets it from within read_until. A
// call after the end returns the same answer without waiting.
std::string PtyProgram::wait_for_exit(std::chrono::milliseconds deadline)
{
    (void)read_until([&](const std::string&) { return ended_; }, deadline);
    return ended_ ? describe_wait_status(wait_status_) : "still running";
}

}  // namespace testing_support
