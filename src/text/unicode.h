// UTF-8 text as a terminal shows it: code points, grapheme clusters and their widths, from the
// Unicode data of utf8proc, and the bytes that show a text safely (POSIX).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace operazioni::text {

// The code point at `at`, and how many bytes it takes; length 0 if the bytes there are not valid
// UTF-8 (a surrogate, an overlong form, a sequence cut short).
struct Decoded {
    std::int32_t code_point = 0;
    std::size_t length = 0;
};
Decoded decode(std::string_view text, std::size_t at);

// The most code points a cluster holds here. Real text never comes near it (the Stream-Safe Text
// Format allows 30 combining marks in a row, and the longest emoji sequences hold about ten); a
// longer run that joins (a crafted paste) is cut into clusters of this many, so that no edit,
// layout or drawing ever has to go over more than this at a time.
constexpr std::size_t longest_cluster = 64;

// Where the grapheme cluster that starts at `from` ends (UAX #29, from utf8proc): a letter with
// its combining marks, an emoji sequence, a flag; at most longest_cluster code points. A byte
// that is not valid UTF-8 is a cluster of its own.
std::size_t cluster_end(std::string_view text, std::size_t from);

// How many clusters from `from` on, at most `limit`, are each one ASCII character alone (and so
// end one byte after they start): the common case, taken without a cluster_end each.
std::size_t ascii_clusters(std::string_view text, std::size_t from, std::size_t limit);

// Where the cluster that ends at `end` (a cluster boundary, past 0) starts.
std::size_t cluster_start(std::string_view text, std::size_t end);

// `at` if a cluster starts there (or it is the end of the text), else where the cluster that
// holds it starts.
std::size_t cluster_boundary_at_or_before(std::string_view text, std::size_t at);

// A byte that is not valid UTF-8 is shown as \xHH, in four columns on any terminal; a C1
// control, in eight.
constexpr int invalid_byte_width = 4;

// The columns a cluster takes on a terminal, from the Unicode data: the widest of its code
// points (2 for East Asian wide characters and emoji, 0 for combining marks), and 2 for a flag
// (two regional indicators); 1 for a Tab, shown as one space.
int cluster_width(std::string_view cluster);

// The bytes that show `text` on the screen: a Tab as one space, a byte that is not valid UTF-8 as
// \xHH (so the terminal neither drops it nor takes it for part of a command), and so are both
// bytes of a C1 control.
std::string shown(std::string_view text);

// Whether `character` is one of the C1 control characters (U+0080 to U+009F), which some
// terminals obey as commands.
bool is_c1_control(std::string_view character);

// How many clusters `text` holds.
std::size_t cluster_count(std::string_view text);

// `text` with every letter in capitals, in small letters, or in small letters but for its first
// letter or digit, in title case (readline's upcase-word, downcase-word and capitalize-word),
// from utf8proc's simple case mappings of each code point: a letter with no capital of one code
// point (ŉ, whose capital is ʼN) stays as it is, combining marks stay with their letter, and a byte
// that is not valid UTF-8 is kept. The result may differ from `text` in length (ı, ſ).
std::string upper_case(std::string_view text);
std::string lower_case(std::string_view text);
std::string capitalized(std::string_view text);

// Where the cluster numbered `index` (from 0) starts in `text`; its size if there are fewer.
std::size_t cluster_offset(std::string_view text, std::size_t index);

}  // namespace operazioni::text
