// What the drawing may ask of the input side before it asks the terminal anything: whether more
// is already on its way (POSIX only).
#pragma once

namespace operazioni::tty {

// The key reader as the screen sees it: a request written now would have its answer come after
// what is already there, or amid a paste.
class KeysAhead {
public:
    KeysAhead() = default;
    virtual ~KeysAhead() = default;
    KeysAhead(const KeysAhead&) = delete;
    KeysAhead& operator=(const KeysAhead&) = delete;
    KeysAhead(KeysAhead&&) = delete;
    KeysAhead& operator=(KeysAhead&&) = delete;

    // Whether a key's first byte is kept already, so that the next read will not wait for it.
    [[nodiscard]] virtual bool key_waiting() const = 0;
    // Whether the terminal is in the middle of a paste it marks.
    [[nodiscard]] virtual bool in_paste() const = 0;
};

}  // namespace operazioni::tty
