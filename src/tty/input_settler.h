// The reading of the terminal's input before it is handed back by a signal's handler: what is an
// answer owed, a paste marker or pasted text, and what is a key (POSIX only).
#pragma once

#include "tty/terminal_requests.h"

#include <array>
#include <csignal>
#include <cstddef>
#include <span>

namespace operazioni::tty {

// Takes the bytes read, one at a time, and keeps what is to be kept in a buffer it is given:
// keys outside a paste if `keys`, answers if `answers`; the rest of a paste, its markers and what
// is left out are thrown away. Answers and markers are told apart by the key reader's own
// recognition (recognize()), against the answers the record says are owed. Only
// async-signal-safe work: no allocation, no lock, nothing thrown.
class InputSettler {
public:
    struct Keeping {
        bool answers;  // for the key reader, which waits for them (a stop)
        bool keys;     // for the key reader, or for the shell (not when thrown away)
    };

    // `published` as the record left it; what is kept goes into `into` after its first `kept`
    // bytes, as far as it has room.
    InputSettler(Keeping how, const PublishedRequests& published, std::span<char> into,
                 std::size_t kept) noexcept
        : how_(how), owed_{published.positions_owed, published.attributes_owed},
          in_paste_(published.paste_coming != 0), into_(into), kept_(kept)
    {
    }

    // Whether every answer owed has come and no paste goes on.
    [[nodiscard]] bool done() const noexcept { return owed_.none() && !in_paste_; }
    [[nodiscard]] bool in_paste() const noexcept { return in_paste_; }
    // The answers still owed, as the record counts them.
    [[nodiscard]] Owed owed() const noexcept { return owed_; }
    // How much of `into` holds what was kept.
    [[nodiscard]] std::size_t kept() const noexcept { return kept_; }

    void take(char byte) noexcept;
    // A sequence cut short is keys.
    void finish() noexcept;

private:
    void keep(std::span<const char> bytes) noexcept;
    void key_bytes(std::span<const char> bytes) noexcept;

    Keeping how_;
    Owed owed_;
    bool in_paste_;
    std::span<char> into_;
    std::size_t kept_;
    // What may still be an answer or a marker: ESC and what followed it.
    std::array<char, 64> sequence_{};
    std::size_t size_ = 0;
};

}  // namespace operazioni::tty
