// The terminal's settings under KeyMode, and the job's standing on it: whether it has the
// terminal, whether a stop would stop it, and the wait for the foreground (POSIX).
#include "tty/key_mode_state.h"
#include "tty/system_failure.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>

// KeyMode turns off canonical input and echo, and takes the terminal's signal keys (VINTR, VQUIT,
// VSUSP) and its flow control (IXON: Ctrl-S, Ctrl-Q) out of the line discipline, for as long as
// it lives, and puts the terminal's own settings
// back on every way out. ISIG stays on. The settings are set and put back through a descriptor of
// the terminal kept for that alone, so that they are put back whatever happened to standard input
// meanwhile. Only a job that has the terminal touches its settings: a job the shell has put in the
// background leaves them as the shell has them, and the settings to put back are read the first
// time this job has the terminal, never before (in the background they would be the shell's own,
// mid-edit). A terminal that is not the controlling one (no controlling terminal at all, as under
// setsid, or standard input on another terminal) has no job control, so it always counts as this
// job's.

namespace operazioni::tty {

namespace key_mode {

termios saved_settings{};
termios key_settings{};
volatile std::sig_atomic_t have_settings = 0;
int terminal_descriptor = -1;
std::array<KeyMode::SignalKey, 3> signal_keys_before{};
bool group_can_stop = false;
pid_t parent_at_start = 0;
volatile std::sig_atomic_t group_orphaned = 0;

int terminal()
{
    return terminal_descriptor >= 0 ? terminal_descriptor : STDIN_FILENO;
}

// Whether this job may set the terminal: it is the foreground job, or the terminal has no job
// control over this process (ENOTTY: it is not the controlling terminal).
bool has_terminal()
{
    const pid_t foreground = tcgetpgrp(terminal());
    if (foreground < 0) {
        return errno == ENOTTY;
    }
    return foreground == getpgrp();
}

bool same_mode(const termios& one, const termios& other)
{
    return one.c_iflag == other.c_iflag && one.c_oflag == other.c_oflag &&
           one.c_cflag == other.c_cflag && one.c_lflag == other.c_lflag &&
           one.c_cc[VMIN] == other.c_cc[VMIN] && one.c_cc[VTIME] == other.c_cc[VTIME] &&
           one.c_cc[VINTR] == other.c_cc[VINTR] && one.c_cc[VQUIT] == other.c_cc[VQUIT] &&
           one.c_cc[VSUSP] == other.c_cc[VSUSP];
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
        if (tcgetattr(terminal(), &saved_settings) != 0) {
            return false;
        }
        key_settings = saved_settings;
        key_settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        // No XON/XOFF in the line discipline: a pasted Ctrl-S would stop the output until a
        // Ctrl-Q. Both come to the key reader as bytes, and do nothing there; were a typed
        // Ctrl-S to stop the output, the next drawing would block before the Ctrl-Q could be
        // read. Linux starts an output stopped by an earlier Ctrl-S once IXON goes.
        key_settings.c_iflag &= ~static_cast<tcflag_t>(IXON);
        key_settings.c_cc[VMIN] = 1;   // a read returns as soon as one byte is there
        key_settings.c_cc[VTIME] = 0;  // and waits for it as long as it takes
        // The signal keys come as bytes, for the key reader to tell typed from pasted.
        const bool signals_on = (saved_settings.c_lflag & ISIG) != 0;
        struct Slot {
            std::size_t slot;
            int signal_number;
        };
        constexpr std::array keys{Slot{VINTR, SIGINT}, Slot{VQUIT, SIGQUIT}, Slot{VSUSP, SIGTSTP}};
        std::transform(keys.begin(), keys.end(), signal_keys_before.begin(), [&](Slot key) {
            const auto byte = static_cast<unsigned char>(saved_settings.c_cc[key.slot]);
            key_settings.c_cc[key.slot] = _POSIX_VDISABLE;
            const bool on = signals_on && byte != static_cast<unsigned char>(_POSIX_VDISABLE);
            return KeyMode::SignalKey{byte, on ? key.signal_number : 0};
        });
        have_settings = 1;
    }
    (void)tcsetattr(terminal(), TCSANOW, &key_settings);
    return first;
}

void give_terminal_back()
{
    if (have_settings != 0 && has_terminal()) {
        (void)tcsetattr(terminal(), TCSANOW, &saved_settings);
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

}  // namespace key_mode

using namespace key_mode;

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

std::array<KeyMode::SignalKey, 3> KeyMode::signal_keys()
{
    return signal_keys_before;
}

void KeyMode::hand_to_shell(std::string_view bytes)
{
    const SignalsHeld held;
    if (!has_terminal()) {
        return;
    }
    for (const char byte : bytes) {
        // cppcheck-suppress useStlAlgorithm ; a system call a byte, the first failure ends it
        if (ioctl(terminal(), TIOCSTI, &byte) != 0) {
            return;  // not allowed (Linux from 6.2 may forbid it): what is left is lost
        }
    }
}

}  // namespace operazioni::tty
