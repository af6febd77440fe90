// How many columns each cluster takes on the user's terminal, measured where terminals disagree
// (POSIX only).
#pragma once

#include "text/unicode.h"
#include "tty/terminal_requests.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace operazioni::screen {

// Whether terminals give `cluster` different widths, so that no table can know what this one
// does: emoji sequences (several code points beyond combining marks: joiners, skin tones,
// variation selectors), regional indicators, East Asian Ambiguous characters, which are wide in
// terminals set up for CJK, and characters whose width depends on the Unicode version the
// terminal knows: those assigned in Unicode 13.0 or later (and, in the emoji blocks, those a later
// utf8proc may know), and emoji that Unicode 9.0 made wide. Never for ASCII.
bool width_is_uncertain(std::string_view cluster);
// The most columns a terminal may well give `cluster`: each of its code points in columns of its
// own, as xterm draws the emoji of a joined sequence, and at least two, as a terminal set up for
// CJK draws an ambiguous character.
std::size_t widest_width(std::string_view cluster);

// The widths the line's layout uses, and the asking of the terminal for them. An uncertain
// cluster is measured where the line draws it anyway: the drawing writes its row as usual and a
// cursor position request right after the cluster (tty::TerminalRequests), whose ticket it is
// told; the answer comes whenever it comes, among the keys, and the key reader hands it over with
// that ticket, applied then. Every uncertain cluster of the rows drawn is asked about in the
// same drawing, each from the column the layout gives it, so a screenful costs one round trip.
// Until a cluster is measured, and when the terminal does not answer, the Unicode data's width
// (cluster_width) stands in.
//
// What holds, and why:
// - Each answer comes with the ticket of its request (the key reader's record pairs them), and
//   measures the cluster asked about with that ticket (`asked_`). Keys read before it keep their
//   place.
// - A request is written right after its cluster, which was written from the column the layout
//   gives it (`column`): the first uncertain cluster of a row is there already, as every width
//   before it is known, and the drawing moves the cursor back there after each request before
//   the next. So the answer's column, less the cluster's first column, is its width, however
//   wide the terminal drew the clusters before it.
// - An answer at the margin may be a cluster cut short by it: it is not kept. The cluster is
//   asked again only where it has more room, and until then is laid out one column wider than
//   the room it was cut in (`cut_room_`), so that the layout gives it a place with more.
// - Every answer ends its request: a width, a cut, or, for an answer that makes no sense, the
//   Unicode data's width for good. So no cluster is asked about over and over.
// - A cluster of more than `longest_measured` code points is never asked about: it takes the
//   Unicode data's width, so what is written and kept grows with the text, never with the square
//   of one long cluster as a paste of it arrives.
// - A terminal that shows it does not answer position requests (the key reader hands over an
//   answer without a column) is asked nothing more in the run. No clock decides it.
class ClusterWidths {
public:
    struct Width {
        std::size_t columns = 0;
        bool provisional = false;  // uncertain, and not measured yet
    };

    static constexpr std::size_t longest_measured = 32;  // code points

    Width width(std::string_view cluster)
    {
        if (cluster.size() == 1) {  // ASCII, or a byte that is not UTF-8: never uncertain
            const bool ascii = static_cast<unsigned char>(cluster.front()) < 0x80;
            return {ascii ? 1U : static_cast<std::size_t>(text::invalid_byte_width), false};
        }
        return wider_width(cluster);
    }

    // Whether to write a request right after `cluster`, which starts at `column` (from 0) of its
    // row: it is provisional, not asked already, and the terminal still answers.
    bool worth_asking(std::string_view cluster, std::size_t column, std::size_t screen_width);
    // The request of `ticket` was written right after `cluster`, at `column` of a row of
    // `screen_width`.
    void asked(tty::Ticket ticket, std::string_view cluster, std::size_t column,
               std::size_t screen_width);
    // The answer to the request of `ticket`: the column (from 1) of the cursor after its
    // cluster, or 0 where the terminal does not answer. The width it gives is kept, unless it
    // came at the margin. False if no width was asked with that ticket.
    bool take_answer(tty::Ticket ticket, std::size_t column);
    // The request of `ticket` is void (a new size or a stop came first): nothing is learned, and
    // its cluster may be asked about again.
    void forget_request(tty::Ticket ticket);
    // Whether a width was learned since the last call: the layout is to be redone.
    bool take_learned() { return std::exchange(learned_, false); }
    // Nothing is asked of the terminal from now on, and the Unicode data's widths stand: for a
    // screen whose answers would not come back where the program reads.
    void ask_nothing() { asking_ = false; }
    // Whether a request is still to be answered.
    [[nodiscard]] bool answers_due() const { return !asked_.empty(); }
    // Whether a width learned since the last call is not the one the layout had for the cluster
    // until then: the rows written with it may show other than their bytes.
    bool take_differed() { return std::exchange(differed_, false); }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const
        {
            return std::hash<std::string_view>{}(text);
        }
    };
    struct Request {
        std::string cluster;
        std::size_t column;
        std::size_t screen_width;
    };
    template <typename Value>
    using ByCluster = std::unordered_map<std::string, Value, Hash, std::equal_to<>>;

    Width wider_width(std::string_view cluster);

    ByCluster<std::size_t> measured_;
    ByCluster<std::size_t> cut_room_;       // the most columns it had where it reached the margin
    std::map<tty::Ticket, Request> asked_;  // not answered yet
    bool asking_ = true;
    bool learned_ = false;
    bool differed_ = false;
};
}  // namespace operazioni::screen
