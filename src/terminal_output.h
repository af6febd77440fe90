// Standard output on a terminal (POSIX only).
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>

namespace operazioni::console {

// Writes all of `text` to standard output. A write that is interrupted, or that would block
// (another process may set O_NONBLOCK on the terminal we share), waits and goes on: no byte is
// ever dropped. Stops only on a real error.
void write_to_terminal(std::string_view text);

// The buffer under std::cout while standard output is a terminal: what is written goes out
// through write_to_terminal() at each flush, and the text written since the last line break is
// remembered, so that a line editor knows the prompt it edits after.
class TerminalOutput : public std::streambuf {
public:
    TerminalOutput() = default;

    [[nodiscard]] const std::string& current_line() const { return line_; }
    // The terminal's cursor has gone to a new line without the stream writing it.
    void start_new_line() { line_.clear(); }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    void note(char c);

    std::string pending_;  // written, not yet flushed
    std::string line_;
    bool in_sequence_ = false;
};

}  // namespace operazioni::console
