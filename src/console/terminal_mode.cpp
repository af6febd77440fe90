// The terminal in the mode that reading single keys needs, kept safe under every signal (POSIX).
//
// KeyMode turns off canonical input and echo, and nothing else, for as long as it lives, and puts
// the terminal's own settings back on every way out. Only a job that has the terminal touches its
// settings: a job the shell has put in the background leaves them as the shell has them, and the
// settings to put back are read the first time this job has the terminal, never before (in the
// background they would be the shell's own, mid-edit). A terminal that is not the controlling
// one (no controlling terminal at all, as under setsid, or standard input on another terminal)
// has no job control, so it always counts as this job's. While a KeyMode lives:
//   - every catchable signal whose default action ends the process puts the terminal back, and
//     the program then ends by that same signal, so the shell sees it;
//   - a stop signal (Ctrl-Z, or a background read or write) puts the terminal back while the
//     program is stopped, and the mode is taken again once continued in the foreground. When
//     the kernel would discard the stop (an orphaned process group, as when the program is the
//     terminal's own command, or once the shell that started its job has gone), nothing changes
//     at all;
//   - SIGCONT takes the terminal again if this job has it, since a shell may have set it its own
//     way meanwhile (after SIGSTOP, which cannot be caught).
// The screen is to be drawn again after a real stop, or when a continue finds the terminal set
// by someone else, or when this job first gets the terminal after starting in the background;
// never in the background, and never after a continue or a stop that changed nothing.
// A new size for the terminal (SIGWINCH) asks for everything to be drawn again at that size.
// Before a signal ends or stops the program while a line is edited, the handler turns bracketed
// paste off and writes the way out that the drawing prepared, so that the shell writes below the
// line, not inside it, and gets pastes unmarked, as it expects unless it marks them itself. That
// write never waits: with the terminal's output stopped (Ctrl-S) the signal would otherwise be
// held up, and every other with it; what cannot go at once is left out.
// Handlers only set flags for that: await_input() is where the drawing code learns of them.
// Each handler holds all the others back while it runs, so their steps never interleave, and a
// signal that was ignored before stays ignored (SIGCONT is caught all the same, see KeyMode()).
#include "console/terminal_mode.h"

#include "console/standard_streams.h"
#include "console/system_failure.h"

#include <fcntl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <optional>
#include <span>

namespace operazioni::console {

namespace {

// Catchable signals whose default action ends the process, besides the real-time ones: POSIX's,
// then those of Linux.
constexpr std::array ending_signals{
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// Signals whose default action stops the process, and that a program may catch.
constexpr std::array stop_signals{SIGTSTP, SIGTTIN, SIGTTOU};

// Shared with the signal handlers. Outside them, touched only with every handler held back.
termios saved_settings{};  // the terminal's own settings, once this job has had it
termios key_settings{};
volatile std::sig_atomic_t have_settings = 0;
volatile std::sig_atomic_t redraw_wanted = 0;
volatile std::sig_atomic_t resized = 0;
std::array<struct sigaction, NSIG> actions_before{};
sigset_t taken_signals{};
// Whether the process group could be stopped when the mode was taken, and by whose grace; and
// whether a stop has been seen discarded since, which tells a group orphaned on the way.
bool group_can_stop = false;
pid_t parent_at_start = 0;
volatile std::sig_atomic_t group_orphaned = 0;
std::array<char, 64> way_out{};
volatile std::sig_atomic_t way_out_size = 0;
// Whether the terminal was told to mark pastes and not told otherwise since.
volatile std::sig_atomic_t pastes_marked_now = 0;
constexpr std::string_view mark_pastes_on = "\x1b[?2004h";
constexpr std::string_view mark_pastes_off = "\x1b[?2004l";
// Whether the program is waiting for keys in await_input(), the one place where the signals
// are let through while a line is edited; and the signal that asked it to leave the line there.
volatile std::sig_atomic_t waiting_for_keys = 0;
volatile std::sig_atomic_t leaving = 0;

struct sigaction& action_before(int signal_number)
{
    // NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-constant-array-index): 0 < number < NSIG
    return actions_before[static_cast<std::size_t>(signal_number)];
}

// Whether this job may set the terminal: it is the foreground job, or the terminal has no job
// control over this process (ENOTTY: it is not the controlling terminal).
bool has_terminal()
{
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    if (foreground < 0) {
        return errno == ENOTTY;
    }
    return foreground == getpgrp();
}

bool same_mode(const termios& one, const termios& other)
{
    return one.c_iflag == other.c_iflag && one.c_oflag == other.c_oflag &&
           one.c_cflag == other.c_cflag && one.c_lflag == other.c_lflag &&
           one.c_cc[VMIN] == other.c_cc[VMIN] && one.c_cc[VTIME] == other.c_cc[VTIME];
}

// Puts the terminal in key mode, if this job has it. The first time, its own settings are read
// to be put back later: true then. TCSANOW rather than TCSAFLUSH: keys typed ahead are kept.
bool take_terminal()
{
    if (!has_terminal()) {
        return false;
    }
    const bool first = have_settings == 0;
    if (first) {
        if (tcgetattr(STDIN_FILENO, &saved_settings) != 0) {
            return false;
        }
        key_settings = saved_settings;
        key_settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        key_settings.c_cc[VMIN] = 1;   // a read returns as soon as one byte is there
        key_settings.c_cc[VTIME] = 0;  // and waits for it as long as it takes
        have_settings = 1;
    }
    (void)tcsetattr(STDIN_FILENO, TCSANOW, &key_settings);
    return first;
}

void give_terminal_back()
{
    if (have_settings != 0 && has_terminal()) {
        (void)tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
    }
}

// The kernel silently discards a stop signal sent to an orphaned process group: one that no
// process of another group in its session (a shell) could continue. That is the session
// leader's own group, as for `ssh -t host operazioni` or `xterm -e operazioni`, and a group
// whose shell has gone. Our own parent may outlive that shell (a subshell that started us), so
// only a stop that was discarded tells the second case for sure; see stop_for_real().
bool stop_would_happen()
{
    return group_can_stop && group_orphaned == 0 && getppid() == parent_at_start;
}

// Every signal KeyMode takes over, with the handler it gets.
void on_ending_signal(int signal_number);
void on_stop_signal(int signal_number);
void on_continue_signal(int signal_number);
void on_resize_signal(int signal_number);

template <typename Visit> void for_each_taken_signal(Visit visit)
{
    for (const int number : ending_signals) {
        visit(number, on_ending_signal);
    }
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
        visit(number, on_ending_signal);
    }
    for (const int number : stop_signals) {
        visit(number, on_stop_signal);
    }
    visit(SIGCONT, on_continue_signal);
    visit(SIGWINCH, on_resize_signal);
}

// Turns bracketed paste off, then writes the way out to the end of the line being edited, each
// once, if this job has the terminal; without waiting, so what cannot be written at once is left
// out. The mode goes first: it is the shell's to have, while a cursor left inside the line only
// spoils how the screen looks.
void leave_the_line()
{
    if ((way_out_size == 0 && pastes_marked_now == 0) || !has_terminal()) {
        return;
    }
    std::array<char, mark_pastes_off.size() + way_out.size()> out{};
    std::size_t size = 0;
    if (pastes_marked_now != 0) {
        size = mark_pastes_off.copy(out.data(), mark_pastes_off.size());
        pastes_marked_now = 0;
    }
    const auto way_out_bytes = std::span(way_out).first(static_cast<std::size_t>(way_out_size));
    std::copy(way_out_bytes.begin(), way_out_bytes.end(), std::span(out).subspan(size).begin());
    size += way_out_bytes.size();
    way_out_size = 0;
    // O_NONBLOCK belongs to the open file, which the shell shares: it is put back at once, and
    // the shell does not run while this handler does.
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    if (flags < 0 || fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK) != 0) {
        return;
    }
    for (std::size_t written = 0; written < size;) {
        const ssize_t count =
            write(STDOUT_FILENO, std::span(out).subspan(written).data(), size - written);
        if (count <= 0 && errno != EINTR) {
            break;  // EAGAIN among others: the output is stopped, or full
        }
        written += count > 0 ? static_cast<std::size_t>(count) : 0;
    }
    (void)fcntl(STDOUT_FILENO, F_SETFL, flags);
}

// A signal that comes while the program waits for keys in a line being edited is left to the
// main flow, which shows the whole line first (KeyMode::leave_now); a second one, or one at any
// other moment, is acted on here and now.
bool left_to_the_main_flow(int signal_number)
{
    if (waiting_for_keys == 0 || way_out_size == 0 || leaving != 0) {
        return false;
    }
    leaving = signal_number;
    return true;
}

// Only async-signal-safe calls in the handlers.
void on_ending_signal(int signal_number)
{
    if (left_to_the_main_flow(signal_number)) {
        return;
    }
    leave_the_line();
    give_terminal_back();
    (void)sigaction(signal_number, &action_before(signal_number), nullptr);
    // Held back until this handler returns, then delivered under the action it had before.
    (void)raise(signal_number);
}

// Stops the process; false if it did not stop: a continue was already waiting, or the kernel
// discarded the stop (the group is orphaned, which is then remembered).
bool stop_for_real(int signal_number)
{
    // A SIGCONT held back here came after the stop signal, so it wins; stopping now would
    // discard it and leave the program stopped.
    sigset_t pending;
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1) {
        return false;
    }
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;  // NOLINT: SIG_DFL is a C macro with a cast inside
    struct sigaction this_handler {};
    (void)sigaction(signal_number, &stop, &this_handler);
    sigset_t only_this;
    (void)sigemptyset(&only_this);
    (void)sigaddset(&only_this, signal_number);
    (void)sigprocmask(SIG_UNBLOCK, &only_this, nullptr);
    (void)raise(signal_number);  // stopped here until SIGCONT
    // cppcheck-suppress unreachableCode ; raise() returns once a stopped process is continued
    (void)sigprocmask(SIG_BLOCK, &only_this, nullptr);
    (void)sigaction(signal_number, &this_handler, nullptr);
    // The SIGCONT that ended a real stop is held back by this handler's mask until it returns
    // (it is always caught while a KeyMode lives); without it, there was no stop.
    const bool stopped = sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1;
    if (!stopped) {
        group_orphaned = 1;
    }
    return stopped;
}

void on_stop_signal(int signal_number)
{
    const int saved_errno = errno;
    // Where the stop would be discarded, nothing is given back, taken or drawn.
    if (stop_would_happen() && !left_to_the_main_flow(signal_number)) {
        leave_the_line();
        give_terminal_back();
        if (stop_for_real(signal_number)) {
            redraw_wanted = 1;  // the shell has written on the screen meanwhile
        }
        (void)take_terminal();  // only if continued in the foreground
    }
    errno = saved_errno;
}

void on_continue_signal(int /*signal_number*/)
{
    const int saved_errno = errno;
    // Continued in the background, the job takes nothing and draws nothing until it has the
    // terminal, which a shell's `fg` announces with another SIGCONT.
    if (has_terminal()) {
        termios now{};
        if (have_settings != 0 && tcgetattr(STDIN_FILENO, &now) == 0 &&
            !same_mode(now, key_settings)) {
            redraw_wanted = 1;  // someone else had the terminal: stopped by SIGSTOP, say
        }
        if (take_terminal()) {
            redraw_wanted = 1;  // started in the background: the shell has written since
        }
    }
    errno = saved_errno;
}

void on_resize_signal(int /*signal_number*/)
{
    resized = 1;
}

// Holds back every signal KeyMode takes over for as long as this object lives, so that the
// terminal mode and the handlers change together: no signal can land between the two.
class SignalsHeld {
public:
    SignalsHeld() { (void)sigprocmask(SIG_BLOCK, &taken_signals, &before_); }
    ~SignalsHeld() { (void)sigprocmask(SIG_SETMASK, &before_, nullptr); }

    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
    SignalsHeld(SignalsHeld&&) = delete;
    SignalsHeld& operator=(SignalsHeld&&) = delete;

    [[nodiscard]] const sigset_t& mask_before() const { return before_; }

private:
    sigset_t before_{};
};

}  // namespace

KeyMode::KeyMode()
{
    const pid_t session = getsid(0);
    parent_at_start = getppid();
    group_can_stop = getpgrp() != session && getsid(parent_at_start) == session;
    group_orphaned = 0;

    (void)sigemptyset(&taken_signals);
    for_each_taken_signal(
        [](int number, void (*)(int)) { (void)sigaddset(&taken_signals, number); });

    const SignalsHeld held;
    have_settings = 0;
    redraw_wanted = 0;
    resized = 0;
    for_each_taken_signal([](int number, void (*handler)(int)) {
        struct sigaction& before = action_before(number);
        (void)sigaction(number, nullptr, &before);
        // SIGCONT is caught even where it was ignored: catching it changes nothing of how a
        // continue works, and only a caught SIGCONT tells a real stop from one the kernel
        // discarded (stop_for_real). It gets its old action back with the rest.
        // NOLINTNEXTLINE: SIG_IGN is a C macro with a cast inside
        if (before.sa_handler != SIG_IGN || number == SIGCONT) {
            struct sigaction action {};
            action.sa_handler = handler;
            action.sa_mask = taken_signals;
            // No SA_RESTART: a read that a stop interrupted returns, so that whoever waits for
            // keys learns of the stop at once, instead of when the next key comes.
            action.sa_flags = 0;
            (void)sigaction(number, &action, nullptr);
        }
    });
    (void)take_terminal();
}

KeyMode::~KeyMode()
{
    // A signal held back here arrives once all is as before, and acts as it did before.
    const SignalsHeld held;
    way_out_size = 0;  // never written here: the line, if any, was handed over or abandoned
    leave_the_line();  // only turns bracketed paste off, if a failure left it on
    give_terminal_back();
    for_each_taken_signal([](int number, void (*)(int)) {
        (void)sigaction(number, &action_before(number), nullptr);
    });
}

namespace {

// What the signals have asked of whoever draws, once this job has the terminal; with signals
// held. Taken once reported.
std::optional<KeyMode::Awaited> take_request()
{
    if (have_settings == 0 && take_terminal()) {
        redraw_wanted = 1;  // the first time this job has the terminal
    }
    if (leaving != 0) {
        return KeyMode::Awaited::leaving;  // until leave_now() acts on it
    }
    // Others' writing first: a new size that comes with it must not take the screen for the
    // program's own.
    if (redraw_wanted != 0) {
        redraw_wanted = 0;
        return KeyMode::Awaited::redraw;
    }
    if (resized != 0) {
        resized = 0;
        return KeyMode::Awaited::resized;
    }
    return std::nullopt;
}

}  // namespace

void KeyMode::set_way_out(std::string_view sequence)
{
    const SignalsHeld held;
    const std::size_t size = std::min(sequence.size(), way_out.size());
    std::copy_n(sequence.begin(), size, way_out.begin());
    way_out_size = static_cast<std::sig_atomic_t>(size);
}

void KeyMode::mark_pastes(bool on)
{
    // Whether the main flow last turned it on: a handler may have turned it off meanwhile, and
    // the on that was being written then may have gone out after the handler's off.
    static bool turned_on = false;
    if (on ? turned_on && pastes_marked_now != 0 : !turned_on && pastes_marked_now == 0) {
        return;
    }
    if (on && !has_terminal()) {
        return;
    }
    // Marked before the write when turned on, after it when turned off: a signal between the
    // two then writes an off too many, never one too few.
    turned_on = on;
    if (on) {
        pastes_marked_now = 1;
        write_output(mark_pastes_on);
    } else {
        write_output(mark_pastes_off);
        pastes_marked_now = 0;
    }
}

void KeyMode::wait_for_foreground()
{
    sigset_t blocked;
    const bool can_stop = action_before(SIGTTIN).sa_handler != SIG_IGN &&  // NOLINT: C macro
                          sigprocmask(SIG_BLOCK, nullptr, &blocked) == 0 &&
                          sigismember(&blocked, SIGTTIN) == 0;
    // Each turn stops the job until a continue; one whose stop was discarded ends the loop.
    while (can_stop && stop_would_happen() && !has_terminal()) {
        (void)kill(0, SIGTTIN);
    }
    if (!has_terminal()) {
        // SIGTTIN ignored or blocked, or a group that nobody can bring to the foreground: a
        // read here fails at once with EIO, as in line mode, and so does the pass, before it
        // draws anything over the shell.
        throw SystemFailure(SystemFailure::Call::read, EIO);
    }
}

bool KeyMode::leave_now()
{
    const SignalsHeld held;
    const int number = leaving;
    leaving = 0;
    if (number == 0) {
        return false;
    }
    way_out_size = 0;  // the line is shown whole already
    leave_the_line();  // bracketed paste off, if the drawing could not turn it off in time
    if (std::find(stop_signals.begin(), stop_signals.end(), number) != stop_signals.end()) {
        give_terminal_back();
        const bool stopped = stop_for_real(number);
        if (stopped) {
            redraw_wanted = 1;  // the shell has written on the screen meanwhile
        }
        (void)take_terminal();  // only if continued in the foreground
        return stopped;
    }
    give_terminal_back();
    (void)sigaction(number, &action_before(number), nullptr);
    // Held back until `held` lets go, then delivered under the action it had before: the end.
    (void)raise(number);
    return false;
}

KeyMode::Awaited KeyMode::await_input()
{
    const SignalsHeld held;
    for (;;) {
        if (!has_terminal()) {
            // In the background the read that follows stops this job at once (SIGTTIN), as it
            // would in line mode, until the shell's `fg`; the job never waits for input that the
            // shell is reading.
            return Awaited::input;
        }
        if (const auto request = take_request()) {
            return *request;
        }
        // The signals are let through only while waiting, so none of them can slip in between
        // the look at the flags above and the wait.
        fd_set readable;
        FD_ZERO(&readable);               // NOLINT: a C macro
        FD_SET(STDIN_FILENO, &readable);  // NOLINT: a C macro
        waiting_for_keys = 1;
        const int ready =
            pselect(STDIN_FILENO + 1, &readable, nullptr, nullptr, nullptr, &held.mask_before());
        const int error = errno;
        waiting_for_keys = 0;
        if (ready > 0 || error != EINTR) {
            return Awaited::input;  // on an error, the read that follows reports it
        }
    }
}

}  // namespace operazioni::console
