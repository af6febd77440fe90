// The terminal in the mode that reading single keys needs, kept safe under every signal (POSIX).
#pragma once

#include "tty/terminal_requests.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace operazioni::tty {

// For as long as it lives: canonical input and echo off (a read returns each byte as it comes),
// and the terminal's signal keys (VINTR, VQUIT, VSUSP) and flow control (IXON) taken out of the
// line discipline, so that a pasted control byte raises nothing and stops nothing: the key reader
// acts on them when typed, and they raise the same signals (signal_typed). The settings put back,
// on the normal way out and on every signal, are the ones the terminal held when this job first had
// it, through a descriptor of its own; see terminal_settings.cpp and terminal_signals.cpp. Standard
// input must be a terminal. One lives at a time.
class KeyMode {
public:
    KeyMode();
    ~KeyMode();
    KeyMode(const KeyMode&) = delete;
    KeyMode& operator=(const KeyMode&) = delete;
    KeyMode(KeyMode&&) = delete;
    KeyMode& operator=(KeyMode&&) = delete;

    enum class Awaited {
        input,    // standard input has bytes (or a read would report an error at once)
        redraw,   // the screen may have been changed by others: whoever draws should draw again
        resized,  // the terminal has a new size: whoever draws should draw all again
        leaving,  // a signal ends or stops the program: show the whole line, then leave_now()
        nothing,  // the time given to await_input() passed
    };

    // A signal key of the terminal: the byte it sends, and the signal it stands for.
    struct SignalKey {
        unsigned char byte = 0;
        int signal_number = 0;  // 0: the terminal has no such key, or ISIG was off
    };
    // VINTR, VQUIT and VSUSP as the terminal had them, once this job has had it: a copy, as a
    // signal's handler may change them.
    // cppcheck-suppress returnByReference
    static std::array<SignalKey, 3> signal_keys();
    // The key of `signal_number` was typed (not pasted): the signal is to be acted on as one
    // sent would be, by leave_now(), once the line is shown whole; true then. False, and nothing
    // happens, where the signal would have changed nothing: it was ignored when the mode was
    // taken, it is a stop that the kernel would discard, or the terminal is not the program's
    // controlling one (its signals go to others).
    static bool signal_typed(int signal_number);

    // Where the key reader's record of requests publishes what it has asked and not read: the
    // answers owed, and whether the rest of a marked paste is still to come. Before the terminal
    // is handed back by a signal that stops or ends the program, what is owed is read (for a
    // while: a terminal may never answer) and the rest of the paste is thrown away, so that the
    // shell reads neither.
    static PublishedRequests& published_requests();
    // Appends what was read at a stop for the key reader (answers and keys, in order); true if
    // a paste going on was cut since: its rest thrown away, or the program stopped.
    static bool take_read_meanwhile(std::string& into);
    // Puts `bytes` back in the terminal's input (TIOCSTI), for the shell to read, as far as the
    // system allows it; only while this job has the terminal.
    static void hand_to_shell(std::string_view bytes);

    // What takes the cursor from where it is to the end of the line being edited: written by the
    // handler of a signal that ends or stops the program, before the shell writes again. Set it
    // after each drawing; empty when no line is being edited. At most 64 bytes are kept.
    static void set_way_out(std::string_view sequence);
    // Before the program tells a failure on standard error: the way out, then a new row, so that
    // the message starts a row of its own below the line being edited; once, and nothing when no
    // line is being edited. Written within a short patience (the output may be stopped), and a
    // write that fails is not told: the failure under way is.
    static void go_below_the_line();

    // Bracketed paste (xterm's private mode 2004, ESC [?2004h and ESC [?2004l): while it is on,
    // the terminal marks each paste (key_reader). Turned on only while a line is edited, and only
    // by the job that has the terminal: in the background it stays off until the next drawing
    // after `fg`. Off again on every way out: here, at the end of the mode, and by the handler of
    // a signal that ends or stops the program, which writes it before the way out. A write that
    // fails throws a SystemFailure. A terminal that knows no such mode ignores both.
    static void mark_pastes(bool on);

    // Started in the background, the job stops (SIGTTIN) until it is brought to the foreground,
    // as a read there would stop it; called before anything is written to the terminal. Where
    // it cannot stop (SIGTTIN ignored or blocked, or an orphaned group), it throws the
    // SystemFailure that such a read would meet (EIO).
    static void wait_for_foreground();

    // A signal that ends or stops the program, and that came while a line was edited and the
    // program waited for keys, is acted on here, once whoever draws has shown the whole line:
    // so the shell writes below all of it. An ending signal ends the program by that signal; a
    // stop returns once continued: true if the job really stopped, and then a redraw follows,
    // once this job has the terminal; nothing is to be drawn before it, since the shell may have
    // written on the screen meanwhile. A second signal meanwhile, or one at any other moment, is
    // acted on at once by its handler, with the way out.
    static bool leave_now();

    // Waits until one of them happens, for at most `at_most` when given. A redraw is only
    // reported while this job has the terminal, so a job in the background draws nothing; a job
    // in the background does not wait at all, so that its read stops it, as in line mode.
    static Awaited await_input(std::optional<std::chrono::milliseconds> at_most = std::nullopt);
    // One read of standard input, after await_input() found some: a count, or -1 with errno
    // set. In the foreground it reads with the signals held, and only what is still there
    // (EAGAIN if nothing is): a stop's handler may have read it all since, and a read that
    // waited for the next key would hold back the redraw that the stop asks for.
    static long read_input(std::span<char> block);
};

}  // namespace operazioni::tty
