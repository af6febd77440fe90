// Standard output on a terminal (POSIX only).
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>

namespace operazioni::console {

class ScreenUpdate;

// Clears the screen (ECMA-48, as xterm and its kin read them):
//   ESC [H    CUP  cursor position, no parameters: the top-left corner
//   ESC [2J   ED   erase the whole display
//   ESC [3J   ED   erase the scrollback too (xterm's extension, shared by most emulators)
constexpr std::string_view clear_sequence = "\x1b[H\x1b[2J\x1b[3J";

// Autowrap (DECAWM, DEC's private mode 7) off and on again, and the erase of what is left of a
// row (EL, ECMA-48).
constexpr std::string_view autowrap_off = "\x1b[?7l";
constexpr std::string_view autowrap_on = "\x1b[?7h";
constexpr std::string_view erase_row_rest = "\x1b[K";

// Whether every byte is ASCII: one column each on any terminal.
bool is_all_ascii(std::string_view bytes);

// Appends the bytes of a row from `from` on (0, or the end of what it showed before), as they
// are written: a row of ASCII as it is, any other with autowrap off, so that a cluster that the
// terminal draws wider than counted is cut at the margin instead of wrapping. The bytes come
// from shown(), so they hold no control character.
void append_row(std::string& out, std::string_view bytes, std::size_t from, bool reaches_margin);

// The buffer under std::cout while standard output is a terminal: what is written goes out
// through the screen's update at each flush, which notes it in the screen the program wants.
// The program writes only plain text and newlines through it. A write that fails throws a
// SystemFailure, which std::cout takes as badbit and, with badbit in its exception mask, passes
// on; what it could not write is dropped, so that the failure is told once.
class TerminalOutput : public std::streambuf {
public:
    explicit TerminalOutput(ScreenUpdate& update) : update_(update) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    ScreenUpdate& update_;
    std::string pending_;  // written, not yet flushed
};

}  // namespace operazioni::console
