// What the program has asked of the terminal and not had answered yet, and the one reading of
// what the terminal sends back: answers and paste markers (POSIX only).
#pragma once

#include "tty/sequences.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

namespace operazioni::tty {

// What the terminal's bytes at a point are, as far as they are not keys: an answer to a request,
// a paste marker, the start of one of them (more is to come), or none of them.
enum class Reply { none, partial, position, attributes, paste_begins, paste_ends };
struct Recognized {
    Reply what = Reply::none;
    std::size_t length = 0;  // of a whole one
};
// Which of them may come now: a position report only while the oldest request outstanding asks
// for a position (the same bytes are otherwise a key, xterm's Shift-F3); an attributes answer
// while any request is; the markers wherever they may matter.
struct Expected {
    bool position = false;
    bool attributes = false;
    bool paste_start = false;
    bool paste_end = false;
};
// What `bytes` begin with, of what is expected. The key reader and the settling of the input in
// a signal's handler both read the terminal through it, so it is async-signal-safe: no
// allocation, no lock, nothing thrown.
Recognized recognize(std::string_view bytes, Expected expected) noexcept;
// The column of a whole position report (ESC [ row ; column R); at most six digits count, so that
// no number overflows.
std::size_t reported_column(std::string_view report) noexcept;
// Its row, the same way.
std::size_t reported_row(std::string_view report) noexcept;

// A request written to the terminal. Its answer comes back with the same ticket, issued in the
// order of the writes, from 1.
struct Ticket {
    std::uint64_t number = 0;
    friend bool operator==(const Ticket&, const Ticket&) = default;
    friend bool operator<(const Ticket& one, const Ticket& other)
    {
        return one.number < other.number;
    }
};

// What the record publishes for the signal handlers, which may read nothing else of it: how many
// answers the terminal still owes and whether the rest of a marked paste is still to come. Each
// position request is followed by an attributes request, so of an even count of answers owed the
// oldest is a position report. The main flow writes it with each change of the record; a handler
// that reads the terminal itself (the settling before a hand-back) brings it up to date with what
// it read, and the record's next change overwrites it.
struct PublishedRequests {
    volatile std::sig_atomic_t answers_owed = 0;
    volatile std::sig_atomic_t paste_coming = 0;
};

// What may come next of `answers_owed` answers owed: async-signal-safe.
Expected expected_of(std::sig_atomic_t answers_owed) noexcept;
// The answers still owed once `what` is read, of `answers_owed`: an attributes answer that comes
// while the position report before it is owed shows that the report will never come.
std::sig_atomic_t owed_after(std::sig_atomic_t answers_owed, Reply what) noexcept;

// How the screen asks the terminal: the bytes of a request, to be written at once, and the ticket
// its answer will come back with.
class TerminalRequests {
public:
    struct Asked {
        Ticket ticket;
        std::string_view bytes;
    };

    TerminalRequests() = default;
    virtual ~TerminalRequests() = default;
    TerminalRequests(const TerminalRequests&) = delete;
    TerminalRequests& operator=(const TerminalRequests&) = delete;
    TerminalRequests(TerminalRequests&&) = delete;
    TerminalRequests& operator=(TerminalRequests&&) = delete;

    // A request for the cursor's position (followed by one for the primary device attributes,
    // which every terminal answers).
    virtual Asked ask_position() = 0;
};

// The requests outstanding, oldest first, each with its ticket: the one record of what was asked,
// kept by the input side, which reads the answers. Answers come in the order of the requests.
class RequestRecord final : public TerminalRequests {
public:
    explicit RequestRecord(PublishedRequests& published) : published_(&published) {}

    Asked ask_position() override;

    // Whether any answer is still to come.
    [[nodiscard]] bool empty() const { return outstanding_.empty(); }
    // Which answers may come next.
    [[nodiscard]] Expected expected() const
    {
        return {.position = !empty() && outstanding_.front().answer == Reply::position,
                .attributes = !empty()};
    }
    // The position report that was expected came: the ticket of its request.
    Ticket position_answered();
    // The attributes answer came: the ticket of the position request it shows unanswered, if its
    // report had not come.
    std::optional<Ticket> attributes_answered();
    // Whether the rest of a marked paste is still to come from the terminal.
    void paste_coming(bool coming);
    // Nothing more is read: every request is given up.
    void clear();

private:
    struct Outstanding {
        Ticket ticket;
        Reply answer = Reply::position;  // or attributes
    };

    void publish();

    std::deque<Outstanding> outstanding_;
    std::uint64_t last_ticket_ = 0;
    bool paste_coming_ = false;
    PublishedRequests* published_;
};

}  // namespace operazioni::tty
