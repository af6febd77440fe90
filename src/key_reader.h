// Reading a terminal in non-canonical mode one key press at a time (POSIX only).
#pragma once

#include <string>

namespace operazioni::console {

// Reads the bytes of one key press from standard input and returns them: an arrow or a function
// key, Alt with a key, or a UTF-8 character each come back whole. A byte read that turns out to
// belong to the next key is kept, and the next call starts with it. Empty at end of input or on
// a read error.
std::string read_key();

// Whether bytes of a key are already read and kept, so that read_key() will not wait for them.
bool key_waiting();

}  // namespace operazioni::console
