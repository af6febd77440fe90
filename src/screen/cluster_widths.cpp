// Which clusters terminals disagree on, and what this terminal said about them.
//
// The Unicode data gives one width per code point, and a terminal adds up what it draws in its
// own way: xterm, VTE and kitty give each emoji of a joined sequence its own two columns, tmux
// gives the sequence two; terminals set up for CJK give the East Asian Ambiguous characters two
// columns, others one; a terminal whose Unicode data is older than utf8proc's draws a recent
// emoji (U+1FAE8, Unicode 15) in no column, where utf8proc gives it two, and one made wide by
// Unicode 9 (U+231A) in one. Those clusters are measured on the terminal itself: the screen's
// update writes the requests where it draws the clusters, the line editor hands over the answers as
// they come, and what each means is decided here; all others follow the Unicode data.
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

// Both ends belong to the range, so a single code point has `first` equal to `last`. The two
// tables below have to stay sorted by `first` and without overlaps: their lookups are binary
// searches that look at one candidate range alone.
struct Range {
    char32_t first;
    // cppcheck-suppress unusedStructMember ; read through the tables' searches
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

// Widths that depend on the terminal's Unicode version, Unicode 15.0.0
// (tools/version_dependent_widths.cpp)
constexpr std::array version_dependent_ranges{
    Range{0x061D, 0x061D},   Range{0x0870, 0x088E},   Range{0x0890, 0x0891},
    Range{0x0898, 0x089F},   Range{0x08B5, 0x08B5},   Range{0x08BE, 0x08D2},
    Range{0x0B55, 0x0B55},   Range{0x0C3C, 0x0C3C},   Range{0x0C5D, 0x0C5D},
    Range{0x0CDD, 0x0CDD},   Range{0x0CF3, 0x0CF3},   Range{0x0D04, 0x0D04},
    Range{0x0D81, 0x0D81},   Range{0x0ECE, 0x0ECE},   Range{0x170D, 0x170D},
    Range{0x1715, 0x1715},   Range{0x171F, 0x171F},   Range{0x180F, 0x180F},
    Range{0x1ABF, 0x1ACE},   Range{0x1B4C, 0x1B4C},   Range{0x1B7D, 0x1B7E},
    Range{0x1DFA, 0x1DFA},   Range{0x20C0, 0x20C0},   Range{0x231A, 0x231B},
    Range{0x23E9, 0x23EC},   Range{0x23F0, 0x23F0},   Range{0x23F3, 0x23F3},
    Range{0x25FD, 0x25FE},   Range{0x2614, 0x2615},   Range{0x2648, 0x2653},
    Range{0x267F, 0x267F},   Range{0x2693, 0x2693},   Range{0x26A1, 0x26A1},
    Range{0x26AA, 0x26AB},   Range{0x26BD, 0x26BE},   Range{0x26C4, 0x26C5},
    Range{0x26CE, 0x26CE},   Range{0x26D4, 0x26D4},   Range{0x26EA, 0x26EA},
    Range{0x26F2, 0x26F3},   Range{0x26F5, 0x26F5},   Range{0x26FA, 0x26FA},
    Range{0x26FD, 0x26FD},   Range{0x2705, 0x2705},   Range{0x270A, 0x270B},
    Range{0x2728, 0x2728},   Range{0x274C, 0x274C},   Range{0x274E, 0x274E},
    Range{0x2753, 0x2755},   Range{0x2757, 0x2757},   Range{0x2795, 0x2797},
    Range{0x27B0, 0x27B0},   Range{0x27BF, 0x27BF},   Range{0x2B1B, 0x2B1C},
    Range{0x2B50, 0x2B50},   Range{0x2B55, 0x2B55},   Range{0x2B97, 0x2B97},
    Range{0x2C2F, 0x2C2F},   Range{0x2C5F, 0x2C5F},   Range{0x2E50, 0x2E5D},
    Range{0x31BB, 0x31BF},   Range{0x4DB6, 0x4DBF},   Range{0x9FF0, 0x9FFF},
    Range{0xA7C0, 0xA7C1},   Range{0xA7C7, 0xA7CA},   Range{0xA7D0, 0xA7D1},
    Range{0xA7D3, 0xA7D3},   Range{0xA7D5, 0xA7D9},   Range{0xA7F2, 0xA7F6},
    Range{0xA82C, 0xA82C},   Range{0xAB68, 0xAB6B},   Range{0xFBC2, 0xFBC2},
    Range{0xFD40, 0xFD4F},   Range{0xFDCF, 0xFDCF},   Range{0xFDFE, 0xFDFF},
    Range{0x1019C, 0x1019C}, Range{0x10570, 0x1057A}, Range{0x1057C, 0x1058A},
    Range{0x1058C, 0x10592}, Range{0x10594, 0x10595}, Range{0x10597, 0x105A1},
    Range{0x105A3, 0x105B1}, Range{0x105B3, 0x105B9}, Range{0x105BB, 0x105BC},
    Range{0x10780, 0x10785}, Range{0x10787, 0x107B0}, Range{0x107B2, 0x107BA},
    Range{0x10E80, 0x10EA9}, Range{0x10EAB, 0x10EAD}, Range{0x10EB0, 0x10EB1},
    Range{0x10EFD, 0x10EFF}, Range{0x10F70, 0x10F89}, Range{0x10FB0, 0x10FCB},
    Range{0x11070, 0x11075}, Range{0x110C2, 0x110C2}, Range{0x11147, 0x11147},
    Range{0x111CE, 0x111CF}, Range{0x1123F, 0x11241}, Range{0x1145A, 0x1145A},
    Range{0x11460, 0x11461}, Range{0x116B9, 0x116B9}, Range{0x11740, 0x11746},
    Range{0x11900, 0x11906}, Range{0x11909, 0x11909}, Range{0x1190C, 0x11913},
    Range{0x11915, 0x11916}, Range{0x11918, 0x11935}, Range{0x11937, 0x11938},
    Range{0x1193B, 0x11946}, Range{0x11950, 0x11959}, Range{0x11AB0, 0x11ABF},
    Range{0x11B00, 0x11B09}, Range{0x11F00, 0x11F10}, Range{0x11F12, 0x11F3A},
    Range{0x11F3E, 0x11F59}, Range{0x11FB0, 0x11FB0}, Range{0x12F90, 0x12FF2},
    Range{0x1342F, 0x1342F}, Range{0x13439, 0x13455}, Range{0x16A70, 0x16ABE},
    Range{0x16AC0, 0x16AC9}, Range{0x16FE4, 0x16FE4}, Range{0x16FF0, 0x16FF1},
    Range{0x18AF3, 0x18CD5}, Range{0x18D00, 0x18D08}, Range{0x1AFF0, 0x1AFF3},
    Range{0x1AFF5, 0x1AFFB}, Range{0x1AFFD, 0x1AFFE}, Range{0x1B11F, 0x1B122},
    Range{0x1B132, 0x1B132}, Range{0x1B155, 0x1B155}, Range{0x1CF00, 0x1CF2D},
    Range{0x1CF30, 0x1CF46}, Range{0x1CF50, 0x1CFC3}, Range{0x1D1E9, 0x1D1EA},
    Range{0x1D2C0, 0x1D2D3}, Range{0x1DF00, 0x1DF1E}, Range{0x1DF25, 0x1DF2A},
    Range{0x1E030, 0x1E06D}, Range{0x1E08F, 0x1E08F}, Range{0x1E290, 0x1E2AE},
    Range{0x1E4D0, 0x1E4F9}, Range{0x1E7E0, 0x1E7E6}, Range{0x1E7E8, 0x1E7EB},
    Range{0x1E7ED, 0x1E7EE}, Range{0x1E7F0, 0x1E7FE}, Range{0x1F004, 0x1F004},
    Range{0x1F02C, 0x1F02F}, Range{0x1F094, 0x1F09F}, Range{0x1F0AF, 0x1F0B0},
    Range{0x1F0C0, 0x1F0C0}, Range{0x1F0CF, 0x1F0D0}, Range{0x1F0F6, 0x1F0FF},
    Range{0x1F10D, 0x1F10F}, Range{0x1F16D, 0x1F16F}, Range{0x1F18E, 0x1F18E},
    Range{0x1F191, 0x1F19A}, Range{0x1F1AD, 0x1F1E5}, Range{0x1F203, 0x1F20F},
    Range{0x1F23C, 0x1F23F}, Range{0x1F249, 0x1F24F}, Range{0x1F252, 0x1F25F},
    Range{0x1F266, 0x1F2FF}, Range{0x1F680, 0x1F6C5}, Range{0x1F6CC, 0x1F6CC},
    Range{0x1F6D0, 0x1F6D0}, Range{0x1F6D6, 0x1F6DF}, Range{0x1F6EB, 0x1F6EF},
    Range{0x1F6FB, 0x1F6FF}, Range{0x1F774, 0x1F77F}, Range{0x1F7D9, 0x1F7DF},
    Range{0x1F7EC, 0x1F7FF}, Range{0x1F80C, 0x1F80F}, Range{0x1F848, 0x1F84F},
    Range{0x1F85A, 0x1F85F}, Range{0x1F888, 0x1F88F}, Range{0x1F8AE, 0x1F8FF},
    Range{0x1F90C, 0x1F90C}, Range{0x1F972, 0x1F972}, Range{0x1F977, 0x1F979},
    Range{0x1F9A3, 0x1F9A4}, Range{0x1F9AB, 0x1F9AD}, Range{0x1F9CB, 0x1F9CC},
    Range{0x1FA54, 0x1FA5F}, Range{0x1FA6E, 0x1FA6F}, Range{0x1FA74, 0x1FA77},
    Range{0x1FA7B, 0x1FA7F}, Range{0x1FA83, 0x1FA8F}, Range{0x1FA96, 0x1FBFF},
};

// Finds the first range that starts after the code point; only the range just before that one can
// hold it. For U+00A8 the search stops at 0x00AA, and the range before, 0x00A7 to 0x00A8, holds
// it. For U+00A5 it stops at 0x00A7, and the range before ends at 0x00A4: not ambiguous.
bool is_ambiguous(char32_t code_point)
{
    const auto* const after =
        std::upper_bound(ambiguous_ranges.begin(), ambiguous_ranges.end(), code_point,
                         [](char32_t wanted, const Range& range) { return wanted < range.first; });
    // A code point below the table's first range, as all of ASCII is, leaves the search at
    // begin(), which has no range before it to look at; the test must come before std::prev.
    return after != ambiguous_ranges.begin() && code_point <= std::prev(after)->last;
}

// Assigned in a recent Unicode version, or made wide by one (tools/version_dependent_widths.cpp):
// a terminal that follows older data draws it narrower, or in no column at all.
bool depends_on_version(char32_t code_point)
{
    const auto* const after = std::upper_bound(
        version_dependent_ranges.begin(), version_dependent_ranges.end(), code_point,
        [](char32_t wanted, const Range& range) { return wanted < range.first; });
    // The ranges also run over unassigned code points, U+1F2FF for one. Those that utf8proc's own
    // data has as unassigned (category Cn) are left out here, so the answer depends on the
    // utf8proc linked as well as on the table.
    return after != version_dependent_ranges.begin() && code_point <= std::prev(after)->last &&
           utf8proc_category(static_cast<utf8proc_int32_t>(code_point)) != UTF8PROC_CATEGORY_CN;
}

// Unicode's two blocks of selectors, 1 to 16 and 17 to 256. Their general category is that of
// nonspacing marks, so is_combining_mark has to tell them apart by value: a selector can ask for
// the emoji form of the character before it, and terminals differ on the width of that.
bool is_variation_selector(char32_t code_point)
{
    return (code_point >= 0xFE00 && code_point <= 0xFE0F) ||
           (code_point >= 0xE0100 && code_point <= 0xE01EF);
}

// A mark that draws on the character before it: it adds no width of its own anywhere.
bool is_combining_mark(utf8proc_int32_t code_point)
{
    // Nonspacing and enclosing marks only. Spacing marks (Mc), the zero width joiner (Cf) and the
    // skin tone modifiers (Sk) fail this test, so any of them after the first code point makes a
    // cluster's width uncertain.
    const auto category = utf8proc_category(code_point);
    return (category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_ME) &&
           !is_variation_selector(static_cast<char32_t>(code_point));
}

// Counts the bytes that start a code point by leaving out the continuation bytes, without
// decoding: C3 A9 counts as 1. In malformed text a stray continuation byte counts for nothing.
std::size_t code_points(std::string_view text)
{
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char byte) {
        return !is_utf8_continuation(static_cast<unsigned char>(byte));
    }));
}

}  // namespace

// Stops at the first code point that puts the width in dispute; an empty cluster has none. The
// letter e with U+0301 is certain, since the mark adds nothing, yet the single U+00E9 is
// uncertain, being in the ambiguous table. U+2764 alone is certain, and with U+FE0F after it
// uncertain.
bool width_is_uncertain(std::string_view cluster)
{
    bool first = true;
    for (std::size_t at = 0; at < cluster.size(); first = false) {
        const auto [code_point, length] = decode(cluster, at);
        // Bytes that do not decode are not sent to the terminal as they are, so there is nothing
        // to measure. Leaving here also ends the loop, as a length of 0 would keep `at` where it
        // is.
        if (length == 0) {
            return false;  // shown as \xHH
        }
        // Besides the two tables, a regional indicator counts even alone, as terminals differ on
        // whether a pair makes one flag or two letters. The last test catches joined sequences:
        // anything after the first code point that is not a plain mark may or may not get columns
        // of its own.
        if (is_ambiguous(static_cast<char32_t>(code_point)) ||
            depends_on_version(static_cast<char32_t>(code_point)) ||
            utf8proc_get_property(code_point)->boundclass ==
                UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR ||
            (!first && !is_combining_mark(code_point))) {
            return true;
        }
        at += length;
    }
    return false;
}

// An upper estimate: each code point is given its own columns, as a terminal that does not join
// sequences draws them. Two emoji with a joiner between them give 2 + 0 + 2 = 4.
std::size_t widest_width(std::string_view cluster)
{
    std::size_t columns = 0;
    for (std::size_t at = 0; at < cluster.size();) {
        const auto [code_point, length] = decode(cluster, at);
        if (length == 0) {
            // What was added up before the undecodable bytes still counts, with the minimum of 2
            // below.
            break;
        }
        columns += static_cast<std::size_t>(std::max(utf8proc_charwidth(code_point), 0));
        at += length;
    }
    // At least 2, because an ambiguous character that the library counts as one column may be
    // drawn in two. An empty cluster gives 2 as well.
    return std::max<std::size_t>(columns, 2);
}

// The columns to lay a cluster out with, and whether an answer may still change them. The sources
// are tried from the surest down: the library for a width nobody disputes, then a measurement,
// then the room the cluster was cut in, then the library again as a guess.
ClusterWidths::Width ClusterWidths::wider_width(std::string_view cluster)
{
    const auto library = static_cast<std::size_t>(cluster_width(cluster));
    // Clusters longer than `longest_measured` keep the library's width and are not provisional,
    // even when terminals may dispute them.
    if (code_points(cluster) > longest_measured || !width_is_uncertain(cluster)) {
        return {library, false};
    }
    // Looked up before `cut_room_`, since a cluster can be in both: first cut at the margin, later
    // measured where it had room. The measurement is exact, the room only a bound.
    if (const auto known = measured_.find(cluster); known != measured_.end()) {
        return {known->second, false};
    }
    // The cluster filled all the room it had, so it is counted one column wider than that. With a
    // library width of 2, cut in a room of 2, it is laid out in 3, which moves it away from a
    // margin where only 2 columns are left. Once `asking_` is false this width is final too.
    if (const auto cut = cut_room_.find(cluster); cut != cut_room_.end()) {
        return {std::max(library, cut->second + 1), asking_};
    }
    return {library, asking_};
}

// Whether a request for the cluster, drawn from `column` (counted from 0), could teach something
// new. It changes nothing: a caller that writes the request records it with asked().
bool ClusterWidths::worth_asking(std::string_view cluster, std::size_t column,
                                 std::size_t screen_width)
{
    // The test of the column also protects the subtraction below, which is unsigned and would wrap
    // for a column past the screen's width.
    if (!width(cluster).provisional || !asking_ || column >= screen_width) {
        return false;
    }
    // As little room as last time, or less, would only find the cursor at the margin again. After
    // a cut in 2 columns, column 78 of 80 is refused and column 70, with 10 columns left, is
    // accepted.
    if (const auto cut = cut_room_.find(cluster);
        cut != cut_room_.end() && screen_width - column <= cut->second) {
        return false;
    }
    // One request per cluster at a time: a cluster repeated in a line is not asked about again
    // while its answer is on the way.
    return std::none_of(asked_.begin(), asked_.end(),
                        [&](const auto& request) { return request.second.cluster == cluster; });
}

// Keeps where the cluster started and how wide the screen was when the request was written,
// because take_answer() measures against those and the screen may have a new size by then.
void ClusterWidths::asked(tty::Ticket ticket, std::string_view cluster, std::size_t column,
                          std::size_t screen_width)
{
    // The cluster is copied, as the view's bytes may be gone before the answer comes. A ticket
    // already present has its request replaced.
    asked_.insert_or_assign(ticket, Request{std::string(cluster), column, screen_width});
}

// The cluster no longer counts as being asked about, so worth_asking() can accept it again, and an
// answer that still comes for this ticket is refused by take_answer(). An unknown ticket changes
// nothing.
void ClusterWidths::forget_request(tty::Ticket ticket)
{
    asked_.erase(ticket);
}

// `column` is the cursor's column as the terminal reports it, from 1, or 0 when no answer came.
// The result says whether the ticket belonged to a request kept here, not whether a width changed;
// that goes into `learned_` and `differed_`.
bool ClusterWidths::take_answer(tty::Ticket ticket, std::size_t column)
{
    const auto found = asked_.find(ticket);
    if (found == asked_.end()) {
        return false;
    }
    // Taken out of the map before the entry is erased, since the rest of the method still needs
    // it.
    const Request request = std::move(found->second);
    asked_.erase(found);
    // The width in use before this answer, read before any of the state below changes, so that the
    // last step can compare.
    const std::size_t laid_out = wider_width(request.cluster).columns;
    if (column == 0) {
        // The terminal does not answer: the Unicode data's widths stand, for the whole run.
        asking_ = false;
        // No column count changes here, but widths that were provisional are now final.
        learned_ = true;
        return true;
    }
    // The cursor after the cluster, from 0; on the last column it may have been stopped there.
    const std::size_t after = column - 1;
    // On a screen of 80, a cluster started at column 78 with an answer of 80 gives `after` 79: it
    // may fit exactly or have been cut, so only its room, 2, is kept. Started at 70 with an answer
    // of 73, `after` is 72 and its width is 2.
    if (after + 1 >= request.screen_width) {
        // The minimum makes the room 0 for a start past the width, where the unsigned subtraction
        // would wrap.
        const std::size_t room =
            request.screen_width - std::min(request.column, request.screen_width);
        // Adds the cluster, or finds its earlier entry; the largest room it was cut in is the one
        // that stays, so the width laid out from it does not shrink with a later cut in less room.
        auto [cut, added] = cut_room_.try_emplace(request.cluster, room);
        cut->second = std::max(cut->second, room);
        learned_ = true;  // laid out again, wider
    } else {
        // A cursor that did not move is a cluster drawn in no column (a character newer than the
        // terminal's Unicode data, which tmux leaves out). One that moved back gives no width,
        // and asking again would only get the same answer: the Unicode data's width, for good.
        const std::size_t columns = after >= request.column
                                        ? after - request.column
                                        : static_cast<std::size_t>(cluster_width(request.cluster));
        // The first measurement stands; a later answer for the same cluster neither replaces it
        // nor sets `learned_`.
        if (measured_.try_emplace(request.cluster, columns).second) {
            learned_ = true;
        }
    }
    // Once true, it is not set back here. A cluster laid out in 2 columns and measured as 4 sets
    // it; one measured as 2 sets only `learned_`, as the rows already written with it are right.
    differed_ = differed_ || wider_width(request.cluster).columns != laid_out;
    return true;
}

}  // namespace operazioni::screen
