// What the two halves of KeyMode share (POSIX only; private to them): the terminal's settings and
// the job's standing, kept by terminal_settings.cpp, and the signals taken over, kept by
// terminal_signals.cpp.
#pragma once

#include "tty/terminal_mode.h"

#include <sys/types.h>
#include <termios.h>

#include <array>
#include <csignal>

namespace operazioni::tty::key_mode {

// Shared with the signal handlers. Outside them, touched only with every handler held back.
extern termios saved_settings;  // the terminal's own settings, once this job has had it
extern termios key_settings;
extern volatile std::sig_atomic_t have_settings;
// The terminal, on a descriptor of its own for as long as a KeyMode lives; -1 otherwise.
extern int terminal_descriptor;
// The signal keys, as the terminal had them; taken out of key_settings.
extern std::array<KeyMode::SignalKey, 3> signal_keys_before;
// Whether the process group could be stopped when the mode was taken, and by whose grace; and
// whether a stop has been seen discarded since, which tells a group orphaned on the way.
extern bool group_can_stop;
extern pid_t parent_at_start;
extern volatile std::sig_atomic_t group_orphaned;
// Every signal KeyMode takes over.
extern sigset_t taken_signals;

// The terminal's descriptor for its settings: its own, or standard input.
int terminal();
// Whether this job may set the terminal: it is the foreground job, or the terminal has no job
// control over this process (ENOTTY: it is not the controlling terminal).
bool has_terminal();
// Whether two settings are the same mode, as far as KeyMode sets it.
bool same_mode(const termios& one, const termios& other);
// Puts the terminal in key mode, if this job has it; true the first time, when its own settings
// are read to be put back later.
bool take_terminal();
// Puts the terminal's own settings back, if this job has it.
void give_terminal_back();
// Whether a stop signal would stop this process, rather than be discarded by the kernel.
bool stop_would_happen();
// The action `signal_number` had before KeyMode took it over.
struct sigaction& action_before(int signal_number);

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

}  // namespace operazioni::tty::key_mode
