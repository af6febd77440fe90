// The signals under KeyMode: each one that would end or stop the program puts the terminal back
// first, the way out of the line being edited, the settling of the input before the terminal is
// handed back, and the wait for keys where the main flow learns of them (POSIX).
#include "tty/input_settler.h"
#include "tty/key_mode_state.h"
#include "tty/sequences.h"
#include "tty/standard_streams.h"
#include "tty/system_failure.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

// The signal keys come to the key reader as bytes, so that inside a marked paste they are only
// text; typed, they leave the line as the signal would, and leave_now() then sends that very
// signal to the job (the whole process group, as the terminal would), with the terminal's input
// thrown away first as the terminal would do it (unless NOFLSH). While a KeyMode lives:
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
// Before the terminal is handed back, at a stop or at a signal that ends the program, the answers
// that the key reader's record publishes as owed are read (for at most settling_patience of
// silence: a terminal may never answer), and so is the rest of a marked paste that is coming,
// which is thrown away: the shell reads neither. They are told from keys as the key reader tells
// them (input_settler). Keys typed meanwhile are kept for the reader at a stop, and handed to
// the shell (TIOCSTI, where the system allows it) at the end.
// Handlers only set flags for that: await_input() is where the drawing code learns of them.
// Each handler holds all the others back while it runs, so their steps never interleave, and a
// signal that was ignored before stays ignored (SIGCONT is caught all the same, see KeyMode()).

namespace operazioni::tty {

namespace key_mode {

namespace {
std::array<struct sigaction, NSIG> actions_before{};
}  // namespace
sigset_t taken_signals{};

struct sigaction& action_before(int signal_number)
{
    // NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-constant-array-index): 0 < number < NSIG
    return actions_before[static_cast<std::size_t>(signal_number)];
}

}  // namespace key_mode

using namespace key_mode;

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
volatile std::sig_atomic_t redraw_wanted = 0;
volatile std::sig_atomic_t resized = 0;
std::array<char, 64> way_out{};
volatile std::sig_atomic_t way_out_size = 0;
// Whether the terminal was told to mark pastes and not told otherwise since.
volatile std::sig_atomic_t pastes_marked_now = 0;
using sequences::mark_pastes_off;
using sequences::mark_pastes_on;
// Whether the program is waiting for keys in await_input(), the one place where the signals
// are let through while a line is edited; and the signal that asked it to leave the line there.
volatile std::sig_atomic_t waiting_for_keys = 0;
volatile std::sig_atomic_t leaving = 0;
volatile std::sig_atomic_t leaving_typed = 0;  // `leaving` came from its key, not the signal
// Published by the key reader's record of requests: the answers owed, and whether a paste is
// still coming.
PublishedRequests requests_published{};
// Read at a stop for the key reader, and whether a paste going on was cut since: its rest thrown
// away, or the program stopped (the reader may hold the rest, read already).
std::array<char, 65536> read_meanwhile{};
volatile std::sig_atomic_t read_meanwhile_size = 0;
volatile std::sig_atomic_t paste_cut = 0;
// How long the terminal may stay silent while answers are due before it counts as one that
// will not answer: long enough for a slow link's answers, which would otherwise reach the shell,
// the first time; once a terminal has let it run out, a second is enough. And in the middle of a
// paste, which ends with its marker unless the terminal is gone or the marker was lost: a little
// longer than a second, for a busy terminal that writes it with pauses, but short enough that a
// stop or a Ctrl-C in a paste that never ends is not a hang.
constexpr int settling_patience_ms = 3000;
constexpr int settling_patience_once_silent_ms = 1000;
constexpr int paste_patience_ms = 1500;
// A settling ran out of patience with answers still due: the terminal may answer nothing.
volatile std::sig_atomic_t answers_ran_late = 0;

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
    // Through a non-blocking descriptor of the program's own: the flags of the open file that
    // the shell shares never change, not even for an instant in which a SIGKILL could leave them
    // so. Where there is none, only while poll() finds room.
    const int own = open_own_output();
    const int output = own >= 0 ? own : STDOUT_FILENO;
    for (std::size_t written = 0; written < size;) {
        pollfd room{output, POLLOUT, 0};
        if (own < 0 && poll(&room, 1, 0) <= 0) {
            break;
        }
        const ssize_t count = write(output, std::span(out).subspan(written).data(), size - written);
        if (count <= 0 && errno != EINTR) {
            break;  // EAGAIN among others: the output is stopped, or full
        }
        written += count > 0 ? static_cast<std::size_t>(count) : 0;
    }
    if (own >= 0) {
        (void)close(own);
    }
}

// How settle_input() treats what it reads besides the rest of a paste, which it always throws
// away.
struct Settling {
    bool keep_answers;  // kept for the key reader, which waits for them (a stop)
    bool keep_keys;     // kept for the key reader, or handed to the shell (not when thrown away)
    bool to_shell;      // what is kept is handed to the shell now (the end)
};

// One read of the terminal, within `patience_ms`: a count, 0 if nothing came in time (or the
// input ended or failed), -1 if it is to be tried again (interrupted).
long read_within_patience(int input, std::span<char> block, int patience_ms)
{
    pollfd ready{input, POLLIN, 0};
    const int polled = poll(&ready, 1, patience_ms);
    if (polled <= 0) {
        return polled < 0 && errno == EINTR ? -1 : 0;
    }
    const ssize_t count = read(input, block.data(), block.size());
    if (count < 0) {
        return errno == EINTR || errno == EAGAIN ? -1 : 0;
    }
    return static_cast<long>(count);
}

// Reads the terminal until every answer due has come and a marked paste that is coming has
// ended, or until it stays silent for settling_patience_ms (paste_patience_ms in a paste); what is
// read is kept as `how` says (InputSettler), and handed to the shell at once with `how.to_shell`.
// It runs in the handlers too, with every signal held. Without anything due, it reads nothing, and
// throws away what the terminal holds only if keys are not kept (as the terminal's own signal keys
// do).
void settle_input(Settling how)
{
    if (!has_terminal()) {
        return;
    }
    const int input = terminal();
    InputSettler settler({.answers = how.keep_answers, .keys = how.keep_keys}, requests_published,
                         read_meanwhile, static_cast<std::size_t>(read_meanwhile_size));
    if (settler.done()) {
        if (!how.keep_keys) {
            (void)tcflush(input, TCIFLUSH);
        }
        return;
    }
    if (requests_published.paste_coming != 0) {
        paste_cut = 1;
    }
    const int answer_patience_ms =
        answers_ran_late != 0 ? settling_patience_once_silent_ms : settling_patience_ms;
    std::array<char, 4096> block{};
    while (!settler.done()) {
        const long count = read_within_patience(
            input, block, settler.in_paste() ? paste_patience_ms : answer_patience_ms);
        if (count == 0) {
            // Silence, the end of input, or a failure: what is due stays due.
            if (!settler.owed().none()) {
                answers_ran_late = 1;
            }
            break;
        }
        for (const char byte :
             std::span(block).first(static_cast<std::size_t>(std::max(count, 0L)))) {
            settler.take(byte);
        }
    }
    settler.finish();
    requests_published.positions_owed = settler.owed().positions;
    requests_published.attributes_owed = settler.owed().attributes;
    requests_published.paste_coming = 0;
    std::size_t kept = settler.kept();
    if (how.to_shell) {
        for (const char byte : std::span(read_meanwhile).first(kept)) {
            // cppcheck-suppress useStlAlgorithm ; a system call a byte, the first failure ends it
            if (ioctl(input, TIOCSTI, &byte) != 0) {
                break;
            }
        }
        kept = 0;
    }
    read_meanwhile_size = static_cast<std::sig_atomic_t>(kept);
}

// Before a stop: the input is settled, and a new epoch begins for the key reader's record, since
// the shell writes on the screen meanwhile: an answer still owed is worth nothing once it comes.
void settle_for_a_stop(bool keep_keys)
{
    settle_input({.keep_answers = true, .keep_keys = keep_keys, .to_shell = false});
    requests_published.epochs_begun = requests_published.epochs_begun + 1;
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
    settle_input({.keep_answers = false, .keep_keys = true, .to_shell = true});
    give_terminal_back();
    (void)sigaction(signal_number, &action_before(signal_number), nullptr);
    // Held back until this handler returns, then delivered under the action it had before.
    (void)raise(signal_number);
}

// Sends a signal whose key was typed where the terminal would have sent it: to the foreground
// process group, this job's.
void send_as_typed(int signal_number)
{
    if (tcgetpgrp(terminal()) == getpgrp()) {
        (void)kill(0, signal_number);
    } else {
        (void)raise(signal_number);
    }
}

// Stops the process (the whole job when the stop's key was typed); false if it did not stop: a
// continue was already waiting, or the kernel discarded the stop (the group is orphaned, which
// is then remembered).
bool stop_for_real(int signal_number, bool typed = false)
{
    // A SIGCONT held back here came after the stop signal, so it wins; stopping now would
    // discard it and leave the program stopped.
    sigset_t pending;
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1) {
        return false;
    }
    struct sigaction stop = {};
    stop.sa_handler = SIG_DFL;  // NOLINT: SIG_DFL is a C macro with a cast inside
    struct sigaction this_handler = {};
    (void)sigaction(signal_number, &stop, &this_handler);
    sigset_t only_this;
    (void)sigemptyset(&only_this);
    (void)sigaddset(&only_this, signal_number);
    (void)sigprocmask(SIG_UNBLOCK, &only_this, nullptr);
    if (typed) {
        send_as_typed(signal_number);  // stopped here until SIGCONT
    } else {
        (void)raise(signal_number);  // stopped here until SIGCONT
    }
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
        settle_for_a_stop(true);
        give_terminal_back();
        if (stop_for_real(signal_number)) {
            redraw_wanted = 1;  // the shell has written on the screen meanwhile
            paste_cut = 1;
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
        if (have_settings != 0 && tcgetattr(terminal(), &now) == 0 &&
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
    // The terminal may read a request after it has reflowed or cut the row it measured.
    requests_published.epochs_begun = requests_published.epochs_begun + 1;
}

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
    // Kept apart from standard input, which may be closed or moved while the mode lives.
    terminal_descriptor = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    have_settings = 0;
    redraw_wanted = 0;
    resized = 0;
    requests_published.positions_owed = 0;
    requests_published.attributes_owed = 0;
    requests_published.paste_coming = 0;
    read_meanwhile_size = 0;
    paste_cut = 0;
    answers_ran_late = 0;
    signal_keys_before = {};
    for_each_taken_signal([](int number, void (*handler)(int)) {
        struct sigaction& before = action_before(number);
        (void)sigaction(number, nullptr, &before);
        // SIGCONT is caught even where it was ignored: catching it changes nothing of how a
        // continue works, and only a caught SIGCONT tells a real stop from one the kernel
        // discarded (stop_for_real). It gets its old action back with the rest.
        // NOLINTNEXTLINE: SIG_IGN is a C macro with a cast inside
        if (before.sa_handler != SIG_IGN || number == SIGCONT) {
            struct sigaction action = {};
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
    // Normally the key reader has read what was due already (KeyReader::hand_back).
    settle_input({.keep_answers = false, .keep_keys = true, .to_shell = true});
    give_terminal_back();
    for_each_taken_signal([](int number, void (*)(int)) {
        (void)sigaction(number, &action_before(number), nullptr);
    });
    if (terminal_descriptor >= 0) {
        (void)close(terminal_descriptor);
        terminal_descriptor = -1;
    }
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

void KeyMode::go_below_the_line()
{
    // No allocation: memory may be what ran out.
    constexpr std::string_view new_row = "\r\n";
    std::array<char, way_out.size() + new_row.size()> out{};
    std::size_t size = 0;
    {
        const SignalsHeld held;
        if (way_out_size == 0 || !has_terminal()) {
            return;
        }
        size = static_cast<std::size_t>(way_out_size);
        std::copy_n(way_out.begin(), size, out.begin());
        way_out_size = 0;
    }
    size += new_row.copy(std::span(out).subspan(size).data(), new_row.size());
    constexpr std::chrono::milliseconds patience{250};
    try {
        const BoundedOutput bounded(patience);
        write_output(std::string_view(out.data(), size));
    } catch (const SystemFailure&) {  // NOLINT(bugprone-empty-catch): the failure told is main's
    }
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

bool KeyMode::leave_now()
{
    const SignalsHeld held;
    const int number = leaving;
    leaving = 0;
    if (number == 0) {
        return false;
    }
    // A typed signal key throws the terminal's input away, as the terminal would have done.
    const bool typed = leaving_typed != 0;
    leaving_typed = 0;
    const bool kept = !typed || (saved_settings.c_lflag & NOFLSH) != 0;
    way_out_size = 0;  // the line is shown whole already
    leave_the_line();  // bracketed paste off, if the drawing could not turn it off in time
    if (std::find(stop_signals.begin(), stop_signals.end(), number) != stop_signals.end()) {
        settle_for_a_stop(kept);
        give_terminal_back();
        const bool stopped = stop_for_real(number, typed);
        if (stopped) {
            redraw_wanted = 1;  // the shell has written on the screen meanwhile
            paste_cut = 1;
        }
        (void)take_terminal();  // only if continued in the foreground
        return stopped;
    }
    settle_input({.keep_answers = false, .keep_keys = kept, .to_shell = kept});
    give_terminal_back();
    (void)sigaction(number, &action_before(number), nullptr);
    // Held back until `held` lets go, then delivered under the action it had before: the end.
    if (typed) {
        send_as_typed(number);
    } else {
        (void)raise(number);
    }
    return false;
}

bool KeyMode::signal_typed(int signal_number)
{
    const SignalsHeld held;
    const bool stop =
        std::find(stop_signals.begin(), stop_signals.end(), signal_number) != stop_signals.end();
    // On a terminal that is not the controlling one, the terminal would signal its own
    // foreground group, never this program.
    const bool ours = tcgetpgrp(terminal()) >= 0;
    // NOLINTNEXTLINE: SIG_IGN is a C macro with a cast inside
    if (!ours || action_before(signal_number).sa_handler == SIG_IGN ||
        (stop && !stop_would_happen())) {
        return false;
    }
    if (leaving == 0) {
        leaving = signal_number;
        leaving_typed = 1;
    }
    return true;
}

PublishedRequests& KeyMode::published_requests()
{
    return requests_published;
}

bool KeyMode::take_read_meanwhile(std::string& into)
{
    if (read_meanwhile_size == 0 && paste_cut == 0) {
        return false;  // the usual case, asked before every key: no system call
    }
    const SignalsHeld held;
    into.append(read_meanwhile.data(), static_cast<std::size_t>(read_meanwhile_size));
    read_meanwhile_size = 0;
    const bool cut = paste_cut != 0;
    paste_cut = 0;
    return cut;
}

namespace {

// The time from now to `deadline`, for pselect(); none once it has passed.
std::optional<timespec> time_left(std::chrono::steady_clock::time_point deadline)
{
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
        deadline - std::chrono::steady_clock::now());
    if (nanoseconds.count() <= 0) {
        return std::nullopt;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(nanoseconds);
    timespec left{};
    left.tv_sec = static_cast<time_t>(seconds.count());
    left.tv_nsec = static_cast<long>((nanoseconds - seconds).count());
    return left;
}

// pselect() on standard input for at most `left` (none: as long as it takes), with the signals
// let through meanwhile: only while waiting, so that none of them can slip in between the look
// at the flags and the wait. errno is pselect's.
int wait_for_input(const timespec* left, const sigset_t& mask)
{
    fd_set readable;
    FD_ZERO(&readable);               // NOLINT: a C macro
    FD_SET(STDIN_FILENO, &readable);  // NOLINT: a C macro
    waiting_for_keys = 1;
    const int ready = pselect(STDIN_FILENO + 1, &readable, nullptr, nullptr, left, &mask);
    const int error = errno;
    waiting_for_keys = 0;
    errno = error;
    return ready;
}

}  // namespace

long KeyMode::read_input(std::span<char> block)
{
    if (has_terminal()) {
        const SignalsHeld held;
        pollfd waiting{STDIN_FILENO, POLLIN, 0};
        if (poll(&waiting, 1, 0) == 0) {
            errno = EAGAIN;
            return -1;
        }
        return static_cast<long>(read(STDIN_FILENO, block.data(), block.size()));
    }
    // In the background the read stops the job (SIGTTIN), which a held signal would turn into
    // a failure (EIO).
    return static_cast<long>(read(STDIN_FILENO, block.data(), block.size()));
}

KeyMode::Awaited KeyMode::await_input(std::optional<std::chrono::milliseconds> at_most)
{
    const SignalsHeld held;
    const auto deadline =
        std::chrono::steady_clock::now() + at_most.value_or(std::chrono::milliseconds{});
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
        const std::optional<timespec> left =
            at_most ? time_left(deadline) : std::optional(timespec{});
        if (!left) {
            return Awaited::nothing;
        }
        const int ready = wait_for_input(at_most ? &*left : nullptr, held.mask_before());
        if (ready == 0) {
            return Awaited::nothing;
        }
        if (ready > 0 || errno != EINTR) {
            return Awaited::input;  // on an error, the read that follows reports it
        }
    }
}

}  // namespace operazioni::tty
