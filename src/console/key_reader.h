// Reading a terminal in key mode one key press at a time (POSIX only).
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace operazioni::console {

// What one read of the terminal brings. Every caller handles every kind.
struct Input {
    enum class Kind {
        key,          // `key` holds the bytes of one key press, or of one byte of a marked paste
        paste_ended,  // a marked paste is over: what waited for its end may go on
        resized,      // the terminal has a new size: the whole screen is to be written again
        redraw,   // others wrote on the screen (a stop, then fg): the current line is to be redrawn
        leaving,  // a signal ends or stops the program: the line is to be shown whole, then
                  // KeyMode::leave_now() acts on it
        end,      // end of input
    };
    Kind kind = Kind::end;
    std::string key;
    // The key came inside a paste that the terminal marked (bracketed paste): it is text, or a
    // control byte on its own (ESC among them), never an escape key.
    bool pasted = false;
};

// Reads standard input, which must be a terminal in key mode (a KeyMode lives), in blocks of
// whatever it has waiting, and decides which bytes make one key. Bytes read ahead of the key
// being asked for are kept for the next one, so keys typed ahead of a wait stay for it. A read
// that fails for a reason other than the end of input throws a SystemFailure.
class KeyReader {
public:
    // Waits for a key, and returns it whole: an arrow or a function key, Alt with a key, or a
    // UTF-8 character; inside a marked paste, a character or a byte. Or returns the first event
    // that comes before it. With `answer_expected`,
    // a cursor position report that has begun (ESC [ ...) is waited for whole even when its
    // bytes come in two reads far apart, as over a slow link: it comes back as one key.
    Input next(bool answer_expected = false);

    // Takes, without waiting, the printable ASCII characters kept ahead of the next key, and
    // appends them to `text`: each is a key press that a line editor would insert as it is, so
    // a paste of plain text costs no Input per character.
    void take_plain_text(std::string& text);
    // Whether a key's first byte is kept already, so that next() will not wait for it.
    [[nodiscard]] bool key_waiting() const { return next_kept_ < kept_.size(); }
    // Whether the terminal has bytes waiting that are not read yet (a paste going on, say).
    [[nodiscard]] static bool input_pending();
    // Whether the last marker read began a paste that has not ended yet.
    [[nodiscard]] bool in_paste() const { return in_paste_; }

private:
    enum class BlockRead { got, nothing, ended };

    BlockRead read_block();
    bool take_kept_byte(unsigned char& byte);
    bool read_byte_in_burst(unsigned char& byte);
    bool read_byte_within(unsigned char& byte, int milliseconds);
    void keep_for_next_key() { --next_kept_; }
    void read_rest_of_character(std::string& key, unsigned char lead);
    void read_rest_of_sequence(std::string& key, unsigned char introducer);
    void read_rest_of_escape(std::string& key);
    Input next_input();

    bool answer_expected_ = false;
    bool in_paste_ = false;

    std::string kept_;  // read from the terminal, not yet taken as keys: from next_kept_ on
    std::size_t next_kept_ = 0;
    std::array<char, 16384> block_{};
};

}  // namespace operazioni::console
