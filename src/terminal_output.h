// Standard output on a terminal (POSIX only).
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>

namespace operazioni::console {

// Clears the screen (ECMA-48, as xterm and its kin read them):
//   ESC [H    CUP  cursor position, no parameters: the top-left corner
//   ESC [2J   ED   erase the whole display
//   ESC [3J   ED   erase the scrollback too (xterm's extension, shared by most emulators)
constexpr std::string_view clear_sequence = "\x1b[H\x1b[2J\x1b[3J";

// Writes all of `text` to standard output, as write_output() does: a write that is interrupted,
// or that would block, waits and goes on, and any other failure throws a SystemFailure.
void write_to_terminal(std::string_view text);

// The buffer under std::cout while standard output is a terminal: what is written goes out
// through write_to_terminal() at each flush, and the text written since the last line break is
// remembered, so that a line editor knows the prompt it edits after. So is the text written
// since the screen was last cleared (its last 64 KiB), with the answers the editor left on it:
// all the screen holds, for writing it again at a new size. A write that fails throws a
// SystemFailure, which std::cout takes as badbit and, with badbit in its exception mask, passes on;
// what it could not write is dropped, so that the failure is told once.
class TerminalOutput : public std::streambuf {
public:
    TerminalOutput() = default;

    [[nodiscard]] const std::string& current_line() const { return line_; }
    [[nodiscard]] const std::string& screen() const { return screen_; }
    // A line that the editor has shown and left, with the newline after it (as much of it as
    // the memory of the screen keeps).
    void add_shown_line(std::string_view line);

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    void note(char c);

    void add_to_screen(std::string_view text);

    std::string pending_;  // written, not yet flushed
    std::string line_;
    std::string screen_;
    bool in_sequence_ = false;
};

}  // namespace operazioni::console
