// The terminal in the mode that reading single keys needs, kept safe under every signal (POSIX).
//
// KeyMode turns off canonical input and echo, and nothing else, for as long as it lives, and puts
// the settings back on every way out. Only a job in the foreground touches the terminal settings:
// a job the shell has put in the background leaves them as the shell has them. While it lives:
//   - every catchable signal whose default action ends the process puts the terminal back, and
//     the program then ends by that same signal, so the shell sees it;
//   - a stop signal (Ctrl-Z, or a background read or write) puts the terminal back while the
//     program is stopped, and the mode is taken again once continued. When the kernel would
//     discard the stop (an orphaned process group, as when the program is the terminal's own
//     command), nothing changes at all;
//   - SIGCONT, after any stop (even SIGSTOP, which cannot be caught), takes the terminal again,
//     since a shell may have set it its own way meanwhile.
// Each handler holds all the others back while it runs, so their steps never interleave, and a
// signal that was ignored before stays ignored.
#include "terminal_mode.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>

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

// Shared with the signal handlers: written only while no handler of ours is installed.
termios saved_settings{};
termios key_settings{};
// Set when the program goes on after a stop, for whoever draws on the terminal to draw again.
volatile std::sig_atomic_t continued = 0;
std::array<struct sigaction, NSIG> actions_before{};
sigset_t taken_signals{};
// Whether the process group could be stopped when the mode was taken, and by whose grace.
bool group_can_stop = false;
pid_t parent_at_start = 0;

struct sigaction& action_before(int signal_number)
{
    // NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-constant-array-index): 0 < number < NSIG
    return actions_before[static_cast<std::size_t>(signal_number)];
}

bool in_foreground()
{
    return tcgetpgrp(STDIN_FILENO) == getpgrp();
}

// Applies the settings if this job has the terminal; a background job leaves them alone.
// TCSANOW rather than TCSAFLUSH: keys typed ahead are kept.
void set_terminal(const termios& settings)
{
    if (in_foreground()) {
        (void)tcsetattr(STDIN_FILENO, TCSANOW, &settings);
    }
}

// The kernel silently discards a stop signal sent to an orphaned process group: one that no
// process of another group in its session (a shell) could continue. That is the session
// leader's own group, as for `ssh -t host operazioni` or `xterm -e operazioni`, and a group whose
// parent has gone. getppid() is the one part that can change, and it is async-signal-safe.
bool stop_would_happen()
{
    return group_can_stop && getppid() == parent_at_start;
}

// Every signal KeyMode takes over, with the handler it gets.
void on_ending_signal(int signal_number);
void on_stop_signal(int signal_number);
void on_continue_signal(int signal_number);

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
}

// Only async-signal-safe calls in the three handlers.
void on_ending_signal(int signal_number)
{
    set_terminal(saved_settings);
    (void)sigaction(signal_number, &action_before(signal_number), nullptr);
    // Held back until this handler returns, then delivered under the action it had before.
    (void)raise(signal_number);
}

void stop_for_real(int signal_number)
{
    // A SIGCONT held back here came after the stop signal, so it wins; stopping now would
    // discard it and leave the program stopped.
    sigset_t pending;
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1) {
        return;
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
}

void on_stop_signal(int signal_number)
{
    const int saved_errno = errno;
    if (stop_would_happen()) {
        set_terminal(saved_settings);
        stop_for_real(signal_number);
    }
    // Continued, or never stopped after all: reading goes on, so the terminal is in key mode.
    set_terminal(key_settings);
    continued = 1;
    errno = saved_errno;
}

void on_continue_signal(int /*signal_number*/)
{
    const int saved_errno = errno;
    set_terminal(key_settings);
    continued = 1;
    errno = saved_errno;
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

private:
    sigset_t before_{};
};

}  // namespace

KeyMode::KeyMode(const termios& settings_before)
{
    saved_settings = settings_before;
    key_settings = saved_settings;
    key_settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    key_settings.c_cc[VMIN] = 1;   // a read returns as soon as one byte is there
    key_settings.c_cc[VTIME] = 0;  // and waits for it as long as it takes

    const pid_t session = getsid(0);
    parent_at_start = getppid();
    group_can_stop = getpgrp() != session && getsid(parent_at_start) == session;

    (void)sigemptyset(&taken_signals);
    for_each_taken_signal(
        [](int number, void (*)(int)) { (void)sigaddset(&taken_signals, number); });

    const SignalsHeld held;
    continued = 0;
    for_each_taken_signal([](int number, void (*handler)(int)) {
        struct sigaction& before = action_before(number);
        (void)sigaction(number, nullptr, &before);
        // NOLINTNEXTLINE: SIG_IGN is a C macro with a cast inside
        if (before.sa_handler != SIG_IGN) {
            struct sigaction action {};
            action.sa_handler = handler;
            action.sa_mask = taken_signals;
            action.sa_flags = SA_RESTART;
            (void)sigaction(number, &action, nullptr);
        }
    });
    set_terminal(key_settings);
}

KeyMode::~KeyMode()
{
    // A signal held back here arrives once all is as before, and acts as it did before.
    const SignalsHeld held;
    set_terminal(saved_settings);
    for_each_taken_signal([](int number, void (*)(int)) {
        (void)sigaction(number, &action_before(number), nullptr);
    });
}

bool KeyMode::take_continued()
{
    const SignalsHeld held;
    const bool was_continued = continued != 0;
    continued = 0;
    return was_continued;
}

}  // namespace operazioni::console
