// Console layer on POSIX: the terminal is worked directly, with no shell and no outside command.
//
// Escape sequences written to clear the screen (ECMA-48, as xterm and its kin read them):
//   ESC [H    CUP  cursor position, no parameters: the top-left corner
//   ESC [2J   ED   erase the whole display
//   ESC [3J   ED   erase the scrollback too (xterm's extension, shared by most emulators)
//
// Without a terminal there is nothing to clear and no key to press. So when standard output is not
// a terminal, clearing writes nothing; when standard input is not a terminal, waiting writes
// nothing, reads nothing and returns at once, leaving piped input to the dialogue's own reads.
//
// The wait changes the terminal as little as it can, and puts it back on every way out: the
// normal return, an exception, and a fatal signal. Ctrl-Z is honoured too: the terminal is put
// back while the program is stopped, and after `fg` (after any stop) the wait takes it again.
#include "console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <iostream>
#include <string_view>

namespace operazioni::console {

namespace {

constexpr std::string_view clear_sequence = "\x1b[H\x1b[2J\x1b[3J";
constexpr std::string_view wait_prompt = "Premere un tasto per continuare . . . ";

constexpr unsigned char escape = 0x1b;

// The bytes of one key (an arrow, F5, Alt+x, a UTF-8 letter) leave the terminal in one burst.
// A byte that follows within this gap belongs to the same key press; the gap is also how long a
// lone Escape key is held before it counts.
constexpr int key_burst_gap_ms = 100;

// Shared with the signal handlers, which read them only while the wait has the terminal, and
// written only before the handlers are installed.
termios settings_before_wait{};
termios settings_for_wait{};

bool apply_settings(const termios& settings)
{
    // TCSANOW rather than TCSAFLUSH: keys typed ahead of the wait are kept for it.
    return tcsetattr(STDIN_FILENO, TCSANOW, &settings) == 0;
}

void on_ending_signal(int signal_number);
void on_stop_signal(int signal_number);
void on_continue_signal(int signal_number);

// The signals the wait takes over while it has the terminal, with the actions they had before.
// (cppcheck 2.10 does not see members used through range-for loops.)
struct HandledSignal {
    int number;            // cppcheck-suppress unusedStructMember
    void (*handler)(int);  // cppcheck-suppress unusedStructMember
    struct sigaction before_wait;
};

std::array<HandledSignal, 6> handled_signals = {{
    // Their default action ends the program: the terminal is put back first, and the program
    // then ends by that same signal, so the shell sees it.
    {SIGINT, on_ending_signal, {}},
    {SIGTERM, on_ending_signal, {}},
    {SIGHUP, on_ending_signal, {}},
    {SIGQUIT, on_ending_signal, {}},
    // Ctrl-Z: the terminal is put back while the program is stopped.
    {SIGTSTP, on_stop_signal, {}},
    // Continued after any stop, even one that could not be caught (SIGSTOP), while a shell may
    // have set the terminal its own way: the wait takes it again.
    {SIGCONT, on_continue_signal, {}},
}};

void on_ending_signal(int signal_number)
{
    // Only async-signal-safe calls from here on.
    (void)tcsetattr(STDIN_FILENO, TCSANOW, &settings_before_wait);
    for (const auto& handled : handled_signals) {
        if (handled.number == signal_number) {
            (void)sigaction(signal_number, &handled.before_wait, nullptr);
        }
    }
    // Pending until this handler returns, then delivered under the action from before the wait.
    (void)raise(signal_number);
}

void on_stop_signal(int /*signal_number*/)
{
    const int saved_errno = errno;
    (void)tcsetattr(STDIN_FILENO, TCSANOW, &settings_before_wait);

    // Stop for real, with the default action. Execution resumes here after SIGCONT, whose own
    // handler has by then taken the terminal again.
    struct sigaction stop_for_real {};
    stop_for_real.sa_handler = SIG_DFL;  // NOLINT: SIG_DFL is a C macro with a cast inside
    struct sigaction this_handler {};
    (void)sigaction(SIGTSTP, &stop_for_real, &this_handler);
    sigset_t stop_only;
    (void)sigemptyset(&stop_only);
    (void)sigaddset(&stop_only, SIGTSTP);
    (void)sigprocmask(SIG_UNBLOCK, &stop_only, nullptr);
    (void)raise(SIGTSTP);

    (void)sigprocmask(SIG_BLOCK, &stop_only, nullptr);
    (void)sigaction(SIGTSTP, &this_handler, nullptr);
    errno = saved_errno;
}

void on_continue_signal(int /*signal_number*/)
{
    const int saved_errno = errno;
    (void)tcsetattr(STDIN_FILENO, TCSANOW, &settings_for_wait);
    errno = saved_errno;
}

// Holds back the handled signals for as long as this object lives, so that the terminal mode
// and the handlers change together: no signal can land between the two.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t held;
        (void)sigemptyset(&held);
        for (const auto& handled : handled_signals) {
            (void)sigaddset(&held, handled.number);
        }
        (void)sigprocmask(SIG_BLOCK, &held, &before_);
    }

    ~SignalsHeld() { (void)sigprocmask(SIG_SETMASK, &before_, nullptr); }

    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
    SignalsHeld(SignalsHeld&&) = delete;
    SignalsHeld& operator=(SignalsHeld&&) = delete;

private:
    sigset_t before_{};
};

// The terminal in the mode a one-key wait needs, for as long as this object lives.
// Only canonical input and echo are turned off; ISIG stays, so Ctrl-C and Ctrl-Z keep working.
// A signal ignored before the wait stays ignored during it.
class KeyMode {
public:
    KeyMode()
    {
        settings_for_wait = settings_before_wait;
        settings_for_wait.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        settings_for_wait.c_cc[VMIN] = 1;   // a read returns as soon as one byte is there
        settings_for_wait.c_cc[VTIME] = 0;  // and waits for it as long as it takes

        const SignalsHeld held;
        for (auto& handled : handled_signals) {
            (void)sigaction(handled.number, nullptr, &handled.before_wait);
            // NOLINTNEXTLINE: SIG_IGN is a C macro with a cast inside
            if (handled.before_wait.sa_handler != SIG_IGN) {
                struct sigaction action {};
                action.sa_handler = handled.handler;
                (void)sigemptyset(&action.sa_mask);
                action.sa_flags = SA_RESTART;
                (void)sigaction(handled.number, &action, nullptr);
            }
        }
        (void)apply_settings(settings_for_wait);
    }

    ~KeyMode()
    {
        // A signal held back here arrives once all is as before, and acts as it did before.
        const SignalsHeld held;
        (void)apply_settings(settings_before_wait);
        for (const auto& handled : handled_signals) {
            (void)sigaction(handled.number, &handled.before_wait, nullptr);
        }
    }

    KeyMode(const KeyMode&) = delete;
    KeyMode& operator=(const KeyMode&) = delete;
    KeyMode(KeyMode&&) = delete;
    KeyMode& operator=(KeyMode&&) = delete;
};

// Reads one byte, going on through interruptions. False at end of input or on an error.
bool read_byte(unsigned char& byte)
{
    for (;;) {
        const ssize_t count = read(STDIN_FILENO, &byte, 1);
        if (count == 1) {
            return true;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        return false;
    }
}

// Reads the next byte only if it arrives within the burst gap.
bool read_byte_of_same_key(unsigned char& byte)
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    int ready = 0;
    do {
        ready = poll(&input, 1, key_burst_gap_ms);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (input.revents & POLLIN) != 0 && read_byte(byte);
}

// The rest of a UTF-8 character whose lead byte has been read.
void skip_utf8_continuation(unsigned char lead)
{
    int remaining = 0;
    if ((lead & 0xE0U) == 0xC0U) {
        remaining = 1;
    } else if ((lead & 0xF0U) == 0xE0U) {
        remaining = 2;
    } else if ((lead & 0xF8U) == 0xF0U) {
        remaining = 3;
    }
    unsigned char byte = 0;
    while (remaining-- > 0 && read_byte_of_same_key(byte)) {
    }
}

// The rest of a key that began with ESC: nothing (the Escape key itself), a CSI sequence
// (ESC [ parameters final, as arrows and most function keys send), an SS3 sequence (ESC O x, as
// F1-F4 and arrows in application mode send), or Alt with another key (ESC x).
void skip_escape_sequence()
{
    unsigned char introducer = 0;
    if (!read_byte_of_same_key(introducer)) {
        return;
    }
    unsigned char byte = 0;
    if (introducer == 'O') {
        (void)read_byte_of_same_key(byte);
    } else if (introducer == '[') {
        // Parameters and intermediates lie in 0x20-0x3F; the final byte lies in 0x40-0x7E.
        // The Linux console sends F1-F5 as ESC [ [ A .. E, with a second '[' before the final.
        bool first = true;
        while (read_byte_of_same_key(byte)) {
            if (first && byte == '[') {
                (void)read_byte_of_same_key(byte);
                return;
            }
            first = false;
            if (byte < 0x20 || byte > 0x3F) {
                return;
            }
        }
    } else {
        skip_utf8_continuation(introducer);
    }
}

void take_one_key()
{
    unsigned char first = 0;
    if (!read_byte(first)) {
        return;
    }
    if (first == escape) {
        skip_escape_sequence();
    } else {
        skip_utf8_continuation(first);
    }
}

}  // namespace

void clear_screen()
{
    std::cout.flush();
    if (isatty(STDOUT_FILENO) == 1) {
        std::cout << clear_sequence << std::flush;
    }
}

void wait_for_key()
{
    std::cout.flush();
    if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &settings_before_wait) != 0) {
        return;
    }
    // Flushed before the mode changes: the text and the terminal settings travel separately.
    std::cout << wait_prompt << std::flush;
    {
        const KeyMode key_mode;
        take_one_key();
    }
    std::cout << '\n' << std::flush;
}

}  // namespace operazioni::console
