// Reading a terminal in key mode one key press at a time (POSIX only).
#pragma once

#include <string>

namespace operazioni::console {

// Every function here reads standard input, which must be a terminal in key mode (a KeyMode
// lives).

enum class Arrival {
    bytes,    // more bytes are kept for read_key()
    redraw,   // the screen is to be drawn again (see KeyMode::await_input)
    resized,  // the terminal has a new size: all is to be drawn again
    end,      // end of input, or a read error
};

// Waits until the terminal has bytes, and keeps all it has in one read; or until a redraw is
// asked for, or the input ends.
Arrival read_waiting_bytes();

// Whether bytes are kept, so that read_key() will not wait for the first byte of a key.
bool key_waiting();

// Reads the bytes of one key press and returns them: an arrow or a function key, Alt with a key,
// or a UTF-8 character each come back whole. A byte read that turns out to belong to the next key
// is kept, and the next call starts with it. With nothing kept, waits for a key (a redraw asked
// for meanwhile is let go). Empty at end of input or on a read error.
std::string read_key();

}  // namespace operazioni::console
