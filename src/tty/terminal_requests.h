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
#include <utility>
#include <vector>

namespace operazioni::tty {

// What the terminal's bytes at a point are, as far as they are not keys: an answer to a request,
// a paste marker, the start of one of them (more is to come), or none of them.
enum class Reply { none, partial, position, attributes, paste_begins, paste_ends };
struct Recognized {
    Reply what = Reply::none;
    std::size_t length = 0;  // of a whole one
};
// Which of them may come now: a position report only while one is owed (the same bytes are
// otherwise a key, xterm's Shift-F3); an attributes answer while any is; the markers wherever
// they may matter.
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
// answers the terminal still owes, of each kind, and whether the rest of a marked paste is still
// to come. The main flow writes the first three with each change of the record; a handler that
// reads the terminal itself (the settling before a hand-back) brings them up to date with what it
// read, and the record's next change overwrites them. The handlers alone write `epochs_begun`,
// which only counts up: each stop that hands the terminal to others, and each new size, begins an
// epoch, after which the answers still owed are worth nothing.
struct PublishedRequests {
    volatile std::sig_atomic_t positions_owed = 0;
    volatile std::sig_atomic_t attributes_owed = 0;
    volatile std::sig_atomic_t paste_coming = 0;
    volatile std::sig_atomic_t epochs_begun = 0;
};

// The answers owed as a signal handler counts them, oldest first: attributes answers whose
// position report came already (or that will never come), then a position report and an
// attributes answer for each request not answered yet. Async-signal-safe.
struct Owed {
    std::sig_atomic_t positions = 0;
    std::sig_atomic_t attributes = 0;  // at least `positions`
    [[nodiscard]] bool none() const noexcept { return positions == 0 && attributes == 0; }
};
// What may come next of what is owed, paste markers included.
Expected expected_of(Owed owed) noexcept;
// What is still owed once `what` is read: a position report closes the oldest request whose
// report is owed, and shows that the attributes answers owed before it will never come; an
// attributes answer that comes while the oldest is a report owed shows that the report will not
// come.
Owed owed_after(Owed owed, Reply what) noexcept;

// How the screen asks the terminal: the bytes of a request, to be written at once, and the ticket
// its answer will come back with.
class TerminalRequests {
public:
    struct Asked {
        Ticket ticket;
        std::string_view bytes;
    };
    // Where the answer must put the cursor, if it is the answer: the request is written right
    // after a cluster that starts at `column` (from 0) of a row `width` columns wide, so the
    // cursor is past that column and inside the row. A width of 0: anywhere.
    struct Where {
        std::size_t column = 0;
        std::size_t width = 0;
    };

    TerminalRequests() = default;
    virtual ~TerminalRequests() = default;
    TerminalRequests(const TerminalRequests&) = delete;
    TerminalRequests& operator=(const TerminalRequests&) = delete;
    TerminalRequests(TerminalRequests&&) = delete;
    TerminalRequests& operator=(TerminalRequests&&) = delete;

    // A request for the cursor's position (followed by one for the primary device attributes,
    // which every terminal answers), asked `where`.
    virtual Asked ask_position(Where where) = 0;
};

// The requests outstanding, oldest first, each with its ticket, where its answer must land and
// its epoch: the one record of what was asked, kept by the input side, which reads the answers.
// Answers come in the order of the requests. A new size or a stop begins a new epoch: the
// requests of the epochs before are void (voided() lists them once), and their answers, when they
// come, are read and thrown away, never taken for another request's.
class RequestRecord final : public TerminalRequests {
public:
    explicit RequestRecord(PublishedRequests& published) : published_(&published) {}

    Asked ask_position(Where where) override;

    // Whether any answer is still to come.
    [[nodiscard]] bool empty() const { return outstanding_.empty(); }
    // Whether a position report is still to come: a lone ESC may be the start of one.
    [[nodiscard]] bool position_owed() const;
    // Which answers may come next.
    [[nodiscard]] Expected expected() const
    {
        return {.position = position_owed(), .attributes = !empty()};
    }
    // Whether `report`, a whole position report, can be the answer to the oldest request whose
    // report is owed: the cursor it gives is where that request's cluster puts it. Otherwise it
    // is a key (xterm's Shift-F3 is ESC [1;2R).
    [[nodiscard]] bool fits(std::string_view report) const;
    // The position report that was expected came: the ticket of its request, or nothing if it
    // is of an epoch gone by.
    std::optional<Ticket> position_answered();
    // The attributes answer came: the ticket of the position request it shows unanswered, if its
    // report had not come and it is of this epoch.
    std::optional<Ticket> attributes_answered();
    // A new epoch begins: the requests outstanding are void.
    void begin_epoch();
    // Begins a new epoch if a signal handler began one since the last look.
    void catch_up();
    // Takes the tickets made void since the last call, oldest first.
    std::vector<Ticket> voided() { return std::exchange(voided_, {}); }
    // Whether the rest of a marked paste is still to come from the terminal.
    void paste_coming(bool coming);
    // Nothing more is read: every request is given up.
    void clear();
    // The main flow reads nothing more, but the answers still owed stay published, so that the
    // settling before the terminal is handed back reads them.
    void leave_to_the_settling();

private:
    struct Outstanding {
        Ticket ticket;
        Reply answer = Reply::position;  // or attributes
        std::uint64_t epoch = 0;
        Where where;
        // For an attributes answer: its request's report came, or it is a fence, which has none.
        bool position_came = false;
    };

    void publish();

    std::deque<Outstanding> outstanding_;
    std::vector<Ticket> voided_;
    std::uint64_t last_ticket_ = 0;
    std::uint64_t epoch_ = 0;
    std::uint64_t fence_epoch_ = 0;  // the last epoch whose requests went after a fence
    std::sig_atomic_t epochs_seen_ = 0;
    bool paste_coming_ = false;
    PublishedRequests* published_;
};

}  // namespace operazioni::tty
