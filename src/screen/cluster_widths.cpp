// Which clusters terminals disagree on, and what this terminal said about them.
//
// The Unicode data gives one width per code point, and a terminal adds up what it draws in its
// own way: xterm, VTE and kitty give each emoji of a joined sequence its own two columns, tmux
// gives the sequence two; terminals set up for CJK give the East Asian Ambiguous characters two
// columns, others one. Those clusters are measured on the terminal itself: the screen's update
// writes the requests where it draws the clusters, the line editor hands over the answers as they
// come, and what each means is decided here; all others follow the Unicode data.
#include "screen/cluster_widths.h"

#include "text/unicode.h"
#include "text/utf8_bytes.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <utility>

namespace operazioni::screen {

using text::cluster_width;
using text::decode;
using text::is_utf8_continuation;

namespace {

struct Range {
    char32_t first;
    // cppcheck-suppress unusedStructMember ; read through is_ambiguous's search
    char32_t last;
};

// East Asian Ambiguous, Unicode 14.0.0 (tools/ambiguous_widths.py)
constexpr std::array ambiguous_ranges{
    Range{0x00A1, 0x00A1},   Range{0x00A4, 0x00A4},     Range{0x00A7, 0x00A8},
    Range{0x00AA, 0x00AA},   Range{0x00AD, 0x00AE},     Range{0x00B0, 0x00B4},
    Range{0x00B6, 0x00BA},   Range{0x00BC, 0x00BF},     Range{0x00C6, 0x00C6},
    Range{0x00D0, 0x00D0},   Range{0x00D7, 0x00D8},     Range{0x00DE, 0x00E1},
    Range{0x00E6, 0x00E6},   Range{0x00E8, 0x00EA},     Range{0x00EC, 0x00ED},
    Range{0x00F0, 0x00F0},   Range{0x00F2, 0x00F3},     Range{0x00F7, 0x00FA},
    Range{0x00FC, 0x00FC},   Range{0x00FE, 0x00FE},     Range{0x0101, 0x0101},
    Range{0x0111, 0x0111},   Range{0x0113, 0x0113},     Range{0x011B, 0x011B},
    Range{0x0126, 0x0127},   Range{0x012B, 0x012B},     Range{0x0131, 0x0133},
    Range{0x0138, 0x0138},   Range{0x013F, 0x0142},     Range{0x0144, 0x0144},
    Range{0x0148, 0x014B},   Range{0x014D, 0x014D},     Range{0x0152, 0x0153},
    Range{0x0166, 0x0167},   Range{0x016B, 0x016B},     Range{0x01CE, 0x01CE},
    Range{0x01D0, 0x01D0},   Range{0x01D2, 0x01D2},     Range{0x01D4, 0x01D4},
    Range{0x01D6, 0x01D6},   Range{0x01D8, 0x01D8},     Range{0x01DA, 0x01DA},
    Range{0x01DC, 0x01DC},   Range{0x0251, 0x0251},     Range{0x0261, 0x0261},
    Range{0x02C4, 0x02C4},   Range{0x02C7, 0x02C7},     Range{0x02C9, 0x02CB},
    Range{0x02CD, 0x02CD},   Range{0x02D0, 0x02D0},     Range{0x02D8, 0x02DB},
    Range{0x02DD, 0x02DD},   Range{0x02DF, 0x02DF},     Range{0x0391, 0x03A1},
    Range{0x03A3, 0x03A9},   Range{0x03B1, 0x03C1},     Range{0x03C3, 0x03C9},
    Range{0x0401, 0x0401},   Range{0x0410, 0x044F},     Range{0x0451, 0x0451},
    Range{0x2010, 0x2010},   Range{0x2013, 0x2016},     Range{0x2018, 0x2019},
    Range{0x201C, 0x201D},   Range{0x2020, 0x2022},     Range{0x2024, 0x2027},
    Range{0x2030, 0x2030},   Range{0x2032, 0x2033},     Range{0x2035, 0x2035},
    Range{0x203B, 0x203B},   Range{0x203E, 0x203E},     Range{0x2074, 0x2074},
    Range{0x207F, 0x207F},   Range{0x2081, 0x2084},     Range{0x20AC, 0x20AC},
    Range{0x2103, 0x2103},   Range{0x2105, 0x2105},     Range{0x2109, 0x2109},
    Range{0x2113, 0x2113},   Range{0x2116, 0x2116},     Range{0x2121, 0x2122},
    Range{0x2126, 0x2126},   Range{0x212B, 0x212B},     Range{0x2153, 0x2154},
    Range{0x215B, 0x215E},   Range{0x2160, 0x216B},     Range{0x2170, 0x2179},
    Range{0x2189, 0x2189},   Range{0x2190, 0x2199},     Range{0x21B8, 0x21B9},
    Range{0x21D2, 0x21D2},   Range{0x21D4, 0x21D4},     Range{0x21E7, 0x21E7},
    Range{0x2200, 0x2200},   Range{0x2202, 0x2203},     Range{0x2207, 0x2208},
    Range{0x220B, 0x220B},   Range{0x220F, 0x220F},     Range{0x2211, 0x2211},
    Range{0x2215, 0x2215},   Range{0x221A, 0x221A},     Range{0x221D, 0x2220},
    Range{0x2223, 0x2223},   Range{0x2225, 0x2225},     Range{0x2227, 0x222C},
    Range{0x222E, 0x222E},   Range{0x2234, 0x2237},     Range{0x223C, 0x223D},
    Range{0x2248, 0x2248},   Range{0x224C, 0x224C},     Range{0x2252, 0x2252},
    Range{0x2260, 0x2261},   Range{0x2264, 0x2267},     Range{0x226A, 0x226B},
    Range{0x226E, 0x226F},   Range{0x2282, 0x2283},     Range{0x2286, 0x2287},
    Range{0x2295, 0x2295},   Range{0x2299, 0x2299},     Range{0x22A5, 0x22A5},
    Range{0x22BF, 0x22BF},   Range{0x2312, 0x2312},     Range{0x2460, 0x24E9},
    Range{0x24EB, 0x254B},   Range{0x2550, 0x2573},     Range{0x2580, 0x258F},
    Range{0x2592, 0x2595},   Range{0x25A0, 0x25A1},     Range{0x25A3, 0x25A9},
    Range{0x25B2, 0x25B3},   Range{0x25B6, 0x25B7},     Range{0x25BC, 0x25BD},
    Range{0x25C0, 0x25C1},   Range{0x25C6, 0x25C8},     Range{0x25CB, 0x25CB},
    Range{0x25CE, 0x25D1},   Range{0x25E2, 0x25E5},     Range{0x25EF, 0x25EF},
    Range{0x2605, 0x2606},   Range{0x2609, 0x2609},     Range{0x260E, 0x260F},
    Range{0x261C, 0x261C},   Range{0x261E, 0x261E},     Range{0x2640, 0x2640},
    Range{0x2642, 0x2642},   Range{0x2660, 0x2661},     Range{0x2663, 0x2665},
    Range{0x2667, 0x266A},   Range{0x266C, 0x266D},     Range{0x266F, 0x266F},
    Range{0x269E, 0x269F},   Range{0x26BF, 0x26BF},     Range{0x26C6, 0x26CD},
    Range{0x26CF, 0x26D3},   Range{0x26D5, 0x26E1},     Range{0x26E3, 0x26E3},
    Range{0x26E8, 0x26E9},   Range{0x26EB, 0x26F1},     Range{0x26F4, 0x26F4},
    Range{0x26F6, 0x26F9},   Range{0x26FB, 0x26FC},     Range{0x26FE, 0x26FF},
    Range{0x273D, 0x273D},   Range{0x2776, 0x277F},     Range{0x2B56, 0x2B59},
    Range{0x3248, 0x324F},   Range{0xE000, 0xF8FF},     Range{0xFFFD, 0xFFFD},
    Range{0x1F100, 0x1F10A}, Range{0x1F110, 0x1F12D},   Range{0x1F130, 0x1F169},
    Range{0x1F170, 0x1F18D}, Range{0x1F18F, 0x1F190},   Range{0x1F19B, 0x1F1AC},
    Range{0xF0000, 0xFFFFD}, Range{0x100000, 0x10FFFD},
};

bool is_ambiguous(char32_t code_point)
{
    const auto* const after =
        std::upper_bound(ambiguous_ranges.begin(), ambiguous_ranges.end(), code_point,
                         [](char32_t wanted, const Range& range) { return wanted < range.first; });
    return after != ambiguous_ranges.begin() && code_point <= std::prev(after)->last;
}

bool is_variation_selector(char32_t code_point)
{
    return (code_point >= 0xFE00 && code_point <= 0xFE0F) ||
           (code_point >= 0xE0100 && code_point <= 0xE01EF);
}

// A mark that draws on the character before it: it adds no width of its own anywhere.
bool is_combining_mark(utf8proc_int32_t code_point)
{
    const auto category = utf8proc_category(code_point);
    return (category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_ME) &&
           !is_variation_selector(static_cast<char32_t>(code_point));
}

std::size_t code_points(std::string_view text)
{
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char byte) {
        return !is_utf8_continuation(static_cast<unsigned char>(byte));
    }));
}

}  // namespace

bool width_is_uncertain(std::string_view cluster)
{
    bool first = true;
    for (std::size_t at = 0; at < cluster.size(); first = false) {
        const auto [code_point, length] = decode(cluster, at);
        if (length == 0) {
            return false;  // shown as \xHH
        }
        if (is_ambiguous(static_cast<char32_t>(code_point)) ||
            utf8proc_get_property(code_point)->boundclass ==
                UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR ||
            (!first && !is_combining_mark(code_point))) {
            return true;
        }
        at += length;
    }
    return false;
}

std::size_t widest_width(std::string_view cluster)
{
    std::size_t columns = 0;
    for (std::size_t at = 0; at < cluster.size();) {
        const auto [code_point, length] = decode(cluster, at);
        if (length == 0) {
            break;
        }
        columns += static_cast<std::size_t>(std::max(utf8proc_charwidth(code_point), 0));
        at += length;
    }
    return std::max<std::size_t>(columns, 2);
}

ClusterWidths::Width ClusterWidths::wider_width(std::string_view cluster)
{
    const auto library = static_cast<std::size_t>(cluster_width(cluster));
    if (code_points(cluster) > longest_measured || !width_is_uncertain(cluster)) {
        return {library, false};
    }
    if (const auto known = measured_.find(cluster); known != measured_.end()) {
        return {known->second, false};
    }
    if (const auto cut = cut_room_.find(cluster); cut != cut_room_.end()) {
        return {std::max(library, cut->second + 1), asking_};
    }
    return {library, asking_};
}

bool ClusterWidths::worth_asking(std::string_view cluster, std::size_t column,
                                 std::size_t screen_width)
{
    if (!width(cluster).provisional || !asking_ || column >= screen_width) {
        return false;
    }
    if (const auto cut = cut_room_.find(cluster);
        cut != cut_room_.end() && screen_width - column <= cut->second) {
        return false;
    }
    return std::none_of(asked_.begin(), asked_.end(),
                        [&](const auto& request) { return request.second.cluster == cluster; });
}

void ClusterWidths::asked(tty::Ticket ticket, std::string_view cluster, std::size_t column,
                          std::size_t screen_width)
{
    asked_.insert_or_assign(ticket, Request{std::string(cluster), column, screen_width});
}

bool ClusterWidths::take_answer(tty::Ticket ticket, std::size_t column)
{
    const auto found = asked_.find(ticket);
    if (found == asked_.end()) {
        return false;
    }
    const Request request = std::move(found->second);
    asked_.erase(found);
    const std::size_t laid_out = wider_width(request.cluster).columns;
    if (column == 0) {
        // The terminal does not answer: the Unicode data's widths stand, for the whole run.
        asking_ = false;
        learned_ = true;
        return true;
    }
    // The cursor after the cluster, from 0; on the last column it may have been stopped there.
    const std::size_t after = column - 1;
    if (after + 1 >= request.screen_width) {
        const std::size_t room =
            request.screen_width - std::min(request.column, request.screen_width);
        auto [cut, added] = cut_room_.try_emplace(request.cluster, room);
        cut->second = std::max(cut->second, room);
        learned_ = true;  // laid out again, wider
    } else {
        // A cursor that did not move, or moved back, gives no width, and asking again would only
        // get the same answer: the Unicode data's width, for good.
        const std::size_t columns = after > request.column
                                        ? after - request.column
                                        : static_cast<std::size_t>(cluster_width(request.cluster));
        if (measured_.try_emplace(request.cluster, columns).second) {
            learned_ = true;
        }
    }
    differed_ = differed_ || wider_width(request.cluster).columns != laid_out;
    return true;
}

}  // namespace operazioni::screen
