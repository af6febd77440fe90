// A real program on a pseudo-terminal of its own, driven byte by byte: for tests where timing
// matters (a key written in the same instant as another), where tmux would merge or delay writes.
// The test holds the terminal's master side and a copy of the slave side, as a process sharing
// the program's terminal would.
#pragma once

#include <termios.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class PtyProgram {
public:
    // Starts `argv` as the leader of a new session whose controlling terminal is a new pty of
    // `rows` x `columns`, with TERM set to `term` (unset when empty).
    PtyProgram(const std::vector<std::string>& argv, int rows, int columns,
               const std::string& term = "xterm");
    ~PtyProgram();  // kills the program if it still runs
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;
    PtyProgram(PtyProgram&&) = delete;
    PtyProgram& operator=(PtyProgram&&) = delete;

    // Types `keys`: one write to the terminal, waiting while its input buffer is full (for at
    // most a minute, so that a program that stopped reading cannot hang the test).
    void type(std::string_view keys) const;

    // Reads what the program writes, until `done` holds for all it has written so far (true), or
    // the deadline passes or the program ends without it (false).
    bool read_until(const std::function<bool(const std::string&)>& done,
                    std::chrono::milliseconds deadline = std::chrono::seconds(15));
    bool read_until_contains(std::string_view text,
                             std::chrono::milliseconds deadline = std::chrono::seconds(15));
    // Types `keys` and reads what the program writes, both in one poll() loop, until `done`
    // holds for all it has written so far (true), or the deadline passes or the program ends
    // without it (false). Each string is typed whole before the next begins; `done` may change
    // the strings not begun yet (put an answer first, say). Nothing here waits on a write while
    // the program's output is unread, so a program that writes while its input is full is never
    // left blocked. `done` is asked again at least every `poll_wait`, whatever comes, so that it
    // can act at times of its own (a relay that passes bytes on late).
    using TypingDone =
        std::function<bool(const std::string& written, std::deque<std::string>& keys)>;
    bool type_while_reading(std::deque<std::string>& keys, const TypingDone& done,
                            std::chrono::milliseconds deadline,
                            std::chrono::milliseconds poll_wait = std::chrono::milliseconds(20));
    // Reads for `time` whatever comes.
    void read_for(std::chrono::milliseconds time);

    // Everything the program has written so far, as read.
    [[nodiscard]] const std::string& transcript() const { return transcript_; }

    // Sets O_NONBLOCK on the terminal's open file, which the program shares with this process.
    void set_nonblocking() const;
    // The flags of that open file now (F_GETFL), as the next program on it finds them.
    [[nodiscard]] int shared_file_flags() const;
    // Stops the terminal's output, or starts it again, as tcflow() does (TCOOFF, TCOON): what
    // a typed Ctrl-S and Ctrl-Q do to a terminal with flow control on.
    void stop_output(bool stopped) const;

    // The terminal's settings now: what the next program on it finds.
    [[nodiscard]] termios terminal_settings() const;
    // Takes what waits in the terminal's input, read by nobody: what a shell would read after
    // the program. The terminal is left out of canonical mode, so that a line not ended counts.
    [[nodiscard]] std::string take_unread_input() const;

    // New size for the terminal; the kernel sends SIGWINCH to the program.
    void resize(int rows, int columns) const;

    // Reads until the program ends, and returns how: "exit N" or "signal N" ("still running" at
    // the deadline).
    std::string wait_for_exit(std::chrono::milliseconds deadline = std::chrono::seconds(15));
    [[nodiscard]] int pid() const { return pid_; }
    // The program's largest resident set, once it has ended.
    [[nodiscard]] long peak_memory_kib() const { return peak_memory_kib_; }

private:
    bool read_available(std::chrono::milliseconds wait);
    bool read_once();
    bool has_ended();

    int master_ = -1;
    int slave_ = -1;
    int pid_ = -1;
    bool ended_ = false;
    int wait_status_ = 0;
    long peak_memory_kib_ = 0;
    std::string transcript_;
};

}  // namespace testing_support
