// The terminal in the mode that reading single keys needs, kept safe under every signal (POSIX).
#pragma once

#include <termios.h>

namespace operazioni::console {

// For as long as it lives: canonical input and echo off (a read returns each byte as it comes),
// ISIG still on, so Ctrl-C and Ctrl-Z keep working. `settings_before` are the settings to put
// back, on the normal way out and on every signal; see terminal_mode.cpp.
class KeyMode {
public:
    explicit KeyMode(const termios& settings_before);
    ~KeyMode();
    KeyMode(const KeyMode&) = delete;
    KeyMode& operator=(const KeyMode&) = delete;
    KeyMode(KeyMode&&) = delete;
    KeyMode& operator=(KeyMode&&) = delete;

    // Whether the program went on after a stop since the last call: what was on the screen may
    // be gone, and whoever draws there should draw again.
    static bool take_continued();
};

}  // namespace operazioni::console
