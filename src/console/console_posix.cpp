// Console layer on POSIX: the terminal is worked directly, with no shell and no outside command.
//
// Clearing the screen writes tty/sequences.h's clear_all.
//
// Without a terminal there is nothing to clear and no key to press. So when standard output is not
// a terminal, clearing writes nothing; when standard input is not a terminal, waiting writes
// nothing, reads nothing and returns at once, leaving piped input to the dialogue's own reads.
// A terminal that cannot clear (TERM unset, empty or "dumb", as in an editor's shell buffer) is
// like a clear command that cannot run: nothing is written, and the pass goes on. That is the
// program's only look at the environment; the waits are the same on every terminal.
//
// The terminal is read in key mode (no echo, no line mode: terminal_mode) for the whole pass when
// answers are edited, from before the first clear to after the last key of the last wait. There
// is then no moment at which the terminal itself echoes a key typed ahead, or turns Ctrl-D into
// nothing. Otherwise each wait takes key mode for itself alone, before its prompt is shown, and
// the answers are read in the terminal's own line mode. Which bytes make one key is key_reader's
// job.
//
// Answers are edited with line_editor only when both standard streams are on a terminal that
// can be driven. The terminal is asked where its cursor went (to measure the widths terminals
// disagree on) only when both are the same terminal: the answers come on the one that was
// asked, and only standard input's is read. Otherwise (a pipe, a file, TERM=dumb) reading is the
// plain stream's, with the terminal's own line mode where there is a terminal. Whenever standard
// output is a terminal, std::cout writes through terminal_output, which never drops a byte. The
// screen (screen.cpp) does the clear and the waits, and shows the screen again after a new size or
// a stop.
//
// The waits read the terminal a byte at a time, so what is typed after the last wait's key stays
// in the terminal's input for the shell, as in line mode. At the end, before the terminal gets
// its settings back, the answers it still owes to the line editor's requests are read
// (key_reader's hand_back), and what had to be read with them, or was read ahead before the last
// wait, goes back to the terminal's input for the shell, where the system allows it; after a
// failure it is thrown away instead (discard_typed_ahead).
//
// A job started in the background writes nothing until it is brought to the foreground: it
// stops first, as its first read would stop it, so the shell's screen and scrollback stay. Where
// it cannot stop (SIGTTIN ignored or blocked, or a group that nobody can bring to the foreground)
// its read could only fail: the pass ends at once on that failure, having drawn nothing.
//
// Standard input and output go through standard_streams' buffers, which throw every failed read
// or write, unless the line editor or terminal_output stands in for them; those throw too.
#include "console/console.h"
#include "editor/line_editor.h"
#include "screen/screen.h"
#include "tty/standard_streams.h"
#include "tty/system_failure.h"
#include "tty/terminal_mode.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string_view>

namespace operazioni::console {

using editor::LineEditing;
using screen::RealTerminal;
using screen::Screen;
using tty::FileInput;
using tty::FileOutput;
using tty::KeyMode;

const PlatformHelp platform_help = {
    .extra_help_option = "",
    .extra_options = "",
    .manual = "man operazioni",
    .exit_status_note =
        "Se viene interrotto da un segnale, il programma termina con quel segnale\n"
        "(per la shell, lo stato e' 128 piu' il numero del segnale: 130 per Ctrl-C).\n",
};

namespace {

bool terminal_can_clear()
{
    const char* const type = std::getenv("TERM");
    return type != nullptr && *type != '\0' && std::string_view(type) != "dumb";
}

// Whether standard input is a terminal, for a wait. Standard input closed (from outside, since
// the pass began) is no pipe: the wait's read fails, as an answer's read would.
bool input_on_terminal()
{
    if (isatty(STDIN_FILENO) == 1) {
        return true;
    }
    if (errno == EBADF) {
        throw SystemFailure(SystemFailure::Call::read, errno);
    }
    return false;
}

// Set when the pass ends on a failure: what was typed ahead is thrown away, not handed on.
bool typed_ahead_discarded = false;

bool answers_are_edited()
{
    return isatty(STDOUT_FILENO) == 1 && isatty(STDIN_FILENO) == 1 && terminal_can_clear();
}

// An edited answer is kept for recall while the stream reads it into its value, so a long paste
// is in memory twice. The buffers it outgrew on the way must go back to the system, not stay in
// the heap: glibc would otherwise raise its threshold for mapping large blocks each time one is
// freed (a 32 MiB name then peaks at 2.8 times its size instead of 2.4).
void return_large_blocks_at_once()
{
#ifdef M_MMAP_THRESHOLD
    constexpr int large_block = 128 * 1024;
    (void)mallopt(M_MMAP_THRESHOLD, large_block);
#endif
}

// What the console holds from start_console() to the end of the program.
class Session {
public:
    Session()
        : screen_(terminal_, isatty(STDOUT_FILENO) == 1, terminal_can_clear(), answers_are_edited())
    {
        if (!screen_.output_on_terminal()) {
            return;
        }
        output_before_ = std::cout.rdbuf(&screen_.output());
        try {
            if (answers_are_edited()) {
                return_large_blocks_at_once();
                key_mode_.emplace();
                if (!tty::streams_share_a_terminal()) {
                    // Standard input is another terminal than the screen: the answers to width
                    // requests would come on the screen's terminal, echoed there and left to its
                    // shell. The widths are the Unicode data's, with no request at all.
                    screen_.widths().ask_nothing();
                }
                // Nothing goes to the terminal while the job is in the background.
                KeyMode::wait_for_foreground();
                editing_.emplace(std::cin, screen_);
            }
        } catch (...) {
            // No destructor will run: std::cout must not be left on this screen's buffer.
            std::cout.rdbuf(output_before_);
            throw;
        }
    }

    // Flushed before the terminal gets its settings back: the text and the settings travel
    // separately.
    ~Session()
    {
        std::cout.flush();
        editing_.reset();
        if (key_mode_) {
            try {
                screen_.keys().hand_back(!typed_ahead_discarded);
            } catch (const SystemFailure&) {  // NOLINT(bugprone-empty-catch)
                // The pass is over and told already; the terminal's settings go back all the same.
            }
        }
        key_mode_.reset();
        if (output_before_ != nullptr) {
            std::cout.rdbuf(output_before_);
        }
    }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    Session(Session&&) = delete;
    Session& operator=(Session&&) = delete;

    [[nodiscard]] bool holds_key_mode() const { return key_mode_.has_value(); }
    Screen& screen() { return screen_; }

private:
    RealTerminal terminal_;
    Screen screen_;
    std::streambuf* output_before_ = nullptr;
    std::optional<KeyMode> key_mode_;
    std::optional<LineEditing> editing_;
};

// The buffers of standard_streams under std::cin and std::cout from take_standard_streams() to
// the end of the program, when the library's own are put back for its last flush.
class StandardStreams {
public:
    StandardStreams()
        : input_before_(std::cin.rdbuf(&input_)), output_before_(std::cout.rdbuf(&output_))
    {
    }

    // main has flushed and told any failure by now; nothing may be thrown from here.
    ~StandardStreams()
    {
        std::cout.exceptions(std::ios::goodbit);
        std::cout.flush();
        std::cin.rdbuf(input_before_);
        std::cout.rdbuf(output_before_);
    }

    StandardStreams(const StandardStreams&) = delete;
    StandardStreams& operator=(const StandardStreams&) = delete;
    StandardStreams(StandardStreams&&) = delete;
    StandardStreams& operator=(StandardStreams&&) = delete;

private:
    FileInput input_;
    FileOutput output_;
    std::streambuf* input_before_;
    std::streambuf* output_before_;
};

Session& the_session()
{
    // Gone at exit, before the standard streams are flushed for the last time.
    static Session whole_pass;
    return whole_pass;
}

}  // namespace

void take_standard_streams()
{
    // Gone at exit after the session, which puts back what it stood in for first.
    static const StandardStreams whole_run;
}

void discard_typed_ahead()
{
    typed_ahead_discarded = true;
    // Only the job that has the terminal: from the background, tcflush() would stop it.
    if (isatty(STDIN_FILENO) != 1) {
        return;
    }
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    if (foreground != getpgrp() && (foreground >= 0 || errno != ENOTTY)) {
        return;
    }
    // A paste that the program could not take in (memory ran out) is still coming: what the
    // terminal holds is thrown away, and so is whatever follows within the gap between two
    // keys, until the paste is over. The shell then gets none of it.
    constexpr int paste_gap_ms = 100;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    do {
        (void)tcflush(STDIN_FILENO, TCIFLUSH);
    } while (poll(&input, 1, paste_gap_ms) > 0 && (input.revents & POLLIN) != 0);
}

void move_below_the_answer()
{
    KeyMode::go_below_the_line();
}

void start_console()
{
    (void)the_session();
}

void clear_screen()
{
    the_session().screen().clear();
}

void wait_for_key()
{
    std::cout.flush();
    if (!input_on_terminal()) {
        return;
    }
    Session& session = the_session();
    if (session.holds_key_mode()) {
        session.screen().wait_for_key();
        return;
    }
    // Taken before the prompt shows, so that a key pressed as it appears is not echoed.
    const KeyMode key_mode;
    session.screen().wait_for_key();
}

}  // namespace operazioni::console
