// Standard input and output as plain files (POSIX only): read(2) and write(2) in large blocks,
// and a call that fails thrown as a SystemFailure, never taken for the end of the input or lost.
#pragma once

#include <array>
#include <chrono>
#include <streambuf>
#include <string_view>

namespace operazioni::tty {

// Writes all of `text` to standard output. A write that is interrupted, or that would block
// (another process may set O_NONBLOCK on the file we share), waits and goes on: no byte is ever
// dropped. Any other failure throws a SystemFailure.
void write_output(std::string_view text);

// A descriptor of standard output's terminal that is this program's own, non-blocking: the
// terminal opened anew, a new open file, so its O_NONBLOCK is shared with nobody (the shell that
// shares standard output's open file would read a non-blocking terminal if the program were
// killed while that flag was set). -1 where standard output is no terminal, or its device cannot
// be opened again (another user's terminal, one in exclusive mode, no /proc). Only
// async-signal-safe calls: a signal's handler may use it. The caller closes it.
int open_own_output();

// Whether standard input and standard output are one terminal (the same device, or the same
// file): only then do the answers to what is written on the screen come back where the program
// reads. False where either is no terminal, or each is another (`operazioni < /dev/pts/3`, the
// screen on a second terminal, whose own line mode would echo an answer and leave it to its
// shell).
bool streams_share_a_terminal();

// For as long as it lives, write_output() waits at most `patience` in all: what cannot be
// written by then is left out. For the last drawing before a signal ends or stops the program,
// where ending matters more than a tidy screen: the terminal's output may be stopped (Ctrl-S).
// The writes go through open_own_output(), never changing the flags of the open file that others
// share; where it cannot be had, each write waits for poll() to find room first, within the
// patience (a terminal whose output is stopped may still hold that write up).
class BoundedOutput {
public:
    using Clock = std::chrono::steady_clock;
    explicit BoundedOutput(std::chrono::milliseconds patience);
    ~BoundedOutput();
    BoundedOutput(const BoundedOutput&) = delete;
    BoundedOutput& operator=(const BoundedOutput&) = delete;
    BoundedOutput(BoundedOutput&&) = delete;
    BoundedOutput& operator=(BoundedOutput&&) = delete;

private:
    int own_descriptor_;
};

// The buffer under std::cin while nothing edits the answers: large blocks, so that a very long
// name costs few reads. The end of the input is the end (and a later read tries again, as a
// terminal may give more after Ctrl-D); any other failure throws a SystemFailure.
class FileInput : public std::streambuf {
protected:
    int_type underflow() override;

private:
    std::array<char, 65536> block_{};
};

// The buffer under std::cout while standard output is not a terminal: what is written goes out
// through write_output() at each flush, or once the buffer is full.
class FileOutput : public std::streambuf {
public:
    FileOutput();

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    std::array<char, 16384> buffer_{};
};

}  // namespace operazioni::tty
