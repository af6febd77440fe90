// Standard output on a terminal (POSIX only).
#pragma once

#include <streambuf>
#include <string>

namespace operazioni::screen {

class ScreenUpdate;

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

}  // namespace operazioni::screen
