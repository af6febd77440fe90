// Standard input and output as plain files (POSIX only): read(2) and write(2) in large blocks,
// and a call that fails thrown as a SystemFailure, never taken for the end of the input or lost.
#pragma once

#include <array>
#include <streambuf>
#include <string_view>

namespace operazioni::console {

// Writes all of `text` to standard output. A write that is interrupted, or that would block
// (another process may set O_NONBLOCK on the file we share), waits and goes on: no byte is ever
// dropped. Any other failure throws a SystemFailure.
void write_output(std::string_view text);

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

}  // namespace operazioni::console
