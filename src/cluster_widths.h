// How many columns each cluster takes on the user's terminal, measured where terminals disagree
// (POSIX only).
#pragma once

#include "edited_line.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace operazioni::console {

// Whether terminals give `cluster` different widths, so that no table can know what this one
// does: emoji sequences (several code points beyond combining marks: joiners, skin tones,
// variation selectors), regional indicators, and East Asian Ambiguous characters, which are
// wide in terminals set up for CJK. Never for ASCII.
bool width_is_uncertain(std::string_view cluster);

// The widths the line's layout uses. An uncertain cluster's width is asked of the terminal once,
// and kept for the rest of the run; until it is known, and whenever the terminal does not answer,
// the Unicode data's width (cluster_width) stands in.
class ClusterWidths {
public:
    struct Width {
        std::size_t columns = 0;
        bool provisional = false;  // uncertain, and not measured yet: it is wanted
    };

    Width width(std::string_view cluster)
    {
        if (cluster.size() == 1) {  // ASCII, or a byte that is not UTF-8: never uncertain
            const bool ascii = static_cast<unsigned char>(cluster.front()) < 0x80;
            return {ascii ? 1U : static_cast<std::size_t>(invalid_byte_width), false};
        }
        return wider_width(cluster);
    }

    [[nodiscard]] bool anything_wanted() const { return !wanted_.empty(); }
    // The uncertain clusters looked up since the last call, each once, to be measured.
    std::vector<std::string> take_wanted();
    void set_measured(std::string_view cluster, std::size_t columns);
    // The terminal does not answer: nothing more is wanted, the Unicode data's widths stand.
    void stop_measuring();

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const
        {
            return std::hash<std::string_view>{}(text);
        }
    };
    static constexpr std::size_t not_measured = ~std::size_t{0};

    Width wider_width(std::string_view cluster);

    // Every uncertain cluster met: its measured width, or not_measured while it is wanted.
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> measured_;
    std::vector<std::string> wanted_;
    bool measuring_ = true;
};

}  // namespace operazioni::console
