// Reading a terminal in key mode one key press at a time, and the terminal's answers among the
// keys (POSIX only).
#pragma once

#include "tty/keys_ahead.h"
#include "tty/terminal_requests.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace operazioni::tty {

// What one read of the terminal brings. Every caller handles every kind.
struct Input {
    enum class Kind {
        key,          // `key` holds the bytes of one key press, or of one byte of a marked paste
        answer,       // the terminal's answer to the position request of `ticket` (`column`)
        paste_ended,  // a marked paste is over, or an end marker came with none begun: what
                      // waited for its end may go on
        resized,      // the terminal has a new size: the whole screen is to be written again
        redraw,   // others wrote on the screen (a stop, then fg): the current line is to be redrawn
        leaving,  // a signal ends or stops the program (sent, or its key typed): the line is to
                  // be shown whole, then KeyMode::leave_now() acts on it
        end,      // end of input
    };
    Kind kind = Kind::end;
    std::string key;
    // The key came inside a paste that the terminal marked (bracketed paste): it is text, or a
    // control byte on its own (ESC among them), never an escape key.
    bool pasted = false;
    // For an answer: the request it answers, and the column (from 1) the terminal reported for
    // the cursor, or 0 where its answer to the request that followed showed that it does not
    // answer position requests.
    Ticket ticket{};
    std::size_t column = 0;
    // The request is void (a new size or a stop came before its answer): nothing was measured,
    // and its answer, if it comes, is thrown away.
    bool worthless = false;
    std::size_t row = 0;  // the row it reported, from 1, with the column; 0 with no column
};

// Reads the terminal in blocks of whatever it has waiting, and decides which bytes make one key
// and which are the terminal's answers to what the program asked (key_reader.cpp). Bytes read
// ahead of the key being asked for are kept for the next one, so keys typed ahead of a wait stay
// for it. A read that fails for a reason other than the end of input throws a SystemFailure.
// What was asked of the terminal is in its record (requests()), which whoever writes a request
// asks through; each answer comes back from next() with the ticket of its request.
class KeyReader final : public KeysAhead {
public:
    // Where the bytes come from, and how the reader waits for them: the terminal under KeyMode,
    // or, in tests, a model of one with a clock of its own.
    class Source {
    public:
        enum class Ready { input, timed_out, redraw, resized, leaving };
        // The signal that a typed byte stands for, if the terminal's settings make it one.
        struct TypedSignal {
            unsigned char byte = 0;
            int signal_number = 0;
        };
        using Clock = std::chrono::steady_clock;

        Source() = default;
        virtual ~Source() = default;
        Source(const Source&) = delete;
        Source& operator=(const Source&) = delete;
        Source(Source&&) = delete;
        Source& operator=(Source&&) = delete;

        // Waits for input, or an event, for at most `at_most` (nullopt: as long as it takes).
        virtual Ready wait(std::optional<std::chrono::milliseconds> at_most) = 0;
        // Reads what is waiting into `block`: a count, 0 at the end of input, -1 for nothing
        // now (an interrupted read, or one that would block). Any other failure is thrown.
        virtual long read(std::span<char> block) = 0;
        [[nodiscard]] virtual Clock::time_point now() const = 0;
        // The terminal's own signal keys (VINTR, VQUIT, VSUSP) that the program acts on itself;
        // a signal number of 0 for one that is off.
        [[nodiscard]] virtual std::array<TypedSignal, 3> signal_keys() const = 0;
        // The key of `signal_number` was typed: true if it is to leave the line (a `leaving`
        // follows); false where the signal would change nothing (ignored, or a stop that the
        // kernel would discard).
        virtual bool signal_typed(int signal_number) = 0;
        // Where the record of requests publishes what a signal handler must read before the
        // terminal is handed back: the answers owed, and whether the rest of a marked paste is
        // still to come from the terminal.
        virtual PublishedRequests& published() = 0;
        // Appends what was read for the reader while it was not reading (before a stop); true if
        // a paste going on was cut meanwhile: its rest thrown away, or the program stopped.
        virtual bool take_read_meanwhile(std::string& into) = 0;
        // Puts `bytes` back in the terminal's input, for whoever reads it next (the shell), where
        // the terminal allows it.
        virtual void hand_to_shell(std::string_view bytes) = 0;
    };

    // Reads standard input, which must be a terminal in key mode (a KeyMode lives).
    KeyReader();
    explicit KeyReader(Source& source) : source_(&source), requests_(source.published()) {}

    // Waits for a key, and returns it whole: an arrow or a function key, Alt with a key, or a
    // UTF-8 character; inside a marked paste, a character or a byte. Or returns the first event
    // or answer that comes before it.
    Input next();

    // The requests outstanding. A request asked through it is written by the caller; its answer
    // comes back from next() as an answer with its ticket, wherever it comes among the keys, and
    // however late.
    RequestRecord& requests() { return requests_; }
    [[nodiscard]] const RequestRecord& requests() const { return requests_; }

    // Takes, without waiting, the printable ASCII characters kept ahead of the next key, and
    // appends them to `text`: each is a key press that a line editor would insert as it is, so
    // a paste of plain text costs no Input per character.
    void take_plain_text(std::string& text);
    // Whether a key's first byte is kept already, so that next() will not wait for it: not the
    // start of an answer still coming, nor an answer that only closes its request.
    [[nodiscard]] bool key_waiting() const override;
    // Whether the terminal has bytes waiting that are not read yet (a paste going on, say).
    [[nodiscard]] static bool input_pending();
    // Whether the last marker read began a paste that has not ended yet.
    [[nodiscard]] bool in_paste() const override { return in_paste_; }
    // How many bytes have been looked at so far in search of the end of escape sequences: what a
    // long one costs, which is its length, however many reads bring it.
    [[nodiscard]] std::size_t bytes_examined() const { return bytes_examined_; }

    // At the end: waits for the answers still due (for a while), then hands what was typed ahead
    // and not read as keys back to the terminal's input, for the shell, where the terminal allows
    // it (`to_shell`), or throws it away.
    void hand_back(bool to_shell);

    // From the first wait on: the terminal is read a byte at a time outside a marked paste, so
    // that no byte after a wait's key is taken from it. What follows the last wait's key stays in
    // the terminal's input for whoever reads it next, as in line mode, and needs no handing back.
    void read_singly() { singly_ = true; }

private:
    struct Scan;

    [[nodiscard]] Scan scan(std::string_view bytes, bool more_may_come) const;
    [[nodiscard]] static Scan key_of(std::string_view bytes, std::size_t length,
                                     bool more_may_come);
    [[nodiscard]] int typed_signal(unsigned char byte) const;
    [[nodiscard]] bool is_signal_key(unsigned char byte) const;
    [[nodiscard]] std::optional<Scan> due_answer(const Recognized& found,
                                                 std::string_view bytes) const;
    [[nodiscard]] bool holds(std::string_view begun) const;
    [[nodiscard]] std::optional<Scan> scan_answer(std::string_view bytes, bool more_may_come) const;
    std::optional<Input> after_voided(std::optional<Input> event);
    [[nodiscard]] Scan scan_escape_key(std::string_view bytes, bool more_may_come) const;
    [[nodiscard]] Scan scan_sequence(std::string_view bytes, std::size_t at,
                                     bool more_may_come) const;
    [[nodiscard]] static Scan scan_pasted_escape(std::string_view bytes, bool more_may_come);
    std::optional<Input> wait_for_more(std::string_view rest, const Scan& scanned);
    bool hand_back_one(std::string_view rest, bool more_may_come, std::string& handed);
    bool read_at_the_end();
    std::optional<Input> take(const Scan& scanned);
    bool read_block();
    void take_read_meanwhile();
    void tell_paste_coming();
    [[nodiscard]] std::string_view unread() const
    {
        return std::string_view(kept_).substr(next_kept_);
    }
    Input next_input();

    Source* source_;
    RequestRecord requests_;
    std::deque<Input> pending_;  // to be returned before anything is read
    bool in_paste_ = false;
    bool paste_end_read_ = false;  // in a paste, its end marker is among the kept bytes
    bool ended_ = false;           // the last read found the end of input
    // A lone ESC at the start of the unread bytes, held for an answer that was due: when it came
    // and how many bytes were kept then. What comes after it later than a key's burst is no part
    // of the same key press.
    std::optional<Source::Clock::time_point> escape_held_since_;
    bool escape_stands_alone_ = false;  // what followed the held ESC came after a key's burst
    // The unread bytes begin with an escape sequence that holds no final byte up to here: its
    // search goes on from here when more is read.
    std::size_t sequence_searched_ = 0;
    // When bytes last came, and whether the last read brought one byte alone after a silence,
    // with nothing unread before it: inside a paste, a signal key so typed ends the paste.
    std::optional<Source::Clock::time_point> last_read_at_;
    bool typed_alone_ = false;
    mutable std::size_t bytes_examined_ = 0;

    std::string kept_;  // read from the terminal, not yet taken as keys: from next_kept_ on
    std::size_t next_kept_ = 0;
    std::array<char, 16384> block_{};
    bool singly_ = false;  // see read_singly()
};

}  // namespace operazioni::tty
