// Clusters and widths from utf8proc.
//
// utf8proc (MIT) gives both the grapheme cluster breaks of UAX #29 and the terminal widths of
// code points, from Unicode data that the distribution updates; it is small and has no
// dependencies of its own.
#include "text/unicode.h"

#include "text/utf8_bytes.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <utility>

namespace operazioni::text {

Decoded decode(std::string_view text, std::size_t at)
{
    Decoded decoded;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): utf8proc reads unsigned bytes
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at);
    const auto length = utf8proc_iterate(bytes, static_cast<utf8proc_ssize_t>(text.size() - at),
                                         &decoded.code_point);
    decoded.length = length > 0 ? static_cast<std::size_t>(length) : 0;
    return decoded;
}

namespace {

bool is_ascii(char byte)
{
    return static_cast<unsigned char>(byte) < 0x80;
}

}  // namespace

std::size_t cluster_end(std::string_view text, std::size_t from)
{
    // Two ASCII characters in a row always break (a line holds no CR LF): most text, and every
    // long paste of it, needs no look at the Unicode data.
    if (is_ascii(text[from]) && (from + 1 == text.size() || is_ascii(text[from + 1]))) {
        return from + 1;
    }
    const Decoded first = decode(text, from);
    if (first.length == 0) {
        return from + 1;
    }
    utf8proc_int32_t state = 0;
    utf8proc_int32_t previous = first.code_point;
    std::size_t end = from + first.length;
    for (std::size_t code_points = 1; end < text.size() && code_points < longest_cluster;
         ++code_points) {
        const Decoded next = decode(text, end);
        if (next.length == 0 ||
            utf8proc_grapheme_break_stateful(previous, next.code_point, &state)) {
            break;
        }
        previous = next.code_point;
        end += next.length;
    }
    return end;
}

std::size_t ascii_clusters(std::string_view text, std::size_t from, std::size_t limit)
{
    const std::size_t end = from + std::min(limit, text.size() - from);
    std::size_t at = from;
    // As in cluster_end: an ASCII character ends its cluster when ASCII, or nothing, follows it.
    while (at < end && is_ascii(text[at]) && (at + 1 == text.size() || is_ascii(text[at + 1]))) {
        ++at;
    }
    return at - from;
}

namespace {

bool is_prepend(utf8proc_int32_t code_point)
{
    return utf8proc_get_property(code_point)->boundclass == UTF8PROC_BOUNDCLASS_PREPEND;
}

// Whether a cluster surely starts at `at`: at the start of the line, or at an ASCII character
// that does not follow a prepended mark (such as U+0600), which joins whatever comes after it.
// Nothing else joins an ASCII character to what is before it (a line holds no CR LF).
bool surely_starts_cluster(std::string_view text, std::size_t at)
{
    if (at == 0) {
        return true;
    }
    if (!is_ascii(text[at])) {
        return false;
    }
    std::size_t lead = at - 1;
    while (lead > 0 && at - lead < 4 &&
           is_utf8_continuation(static_cast<unsigned char>(text[lead]))) {
        --lead;
    }
    const Decoded before = decode(text.substr(0, at), lead);
    return before.length != at - lead || !is_prepend(before.code_point);
}

}  // namespace

std::size_t cluster_boundary_at_or_before(std::string_view text, std::size_t at)
{
    if (at >= text.size()) {
        return text.size();
    }
    // Breaks are found going forwards, from a place known to be one.
    std::size_t start = at;
    while (!surely_starts_cluster(text, start)) {
        --start;
    }
    for (std::size_t next = cluster_end(text, start); next <= at; next = cluster_end(text, start)) {
        start = next;
    }
    return start;
}

std::size_t cluster_start(std::string_view text, std::size_t end)
{
    return cluster_boundary_at_or_before(text, end - 1);
}

int cluster_width(std::string_view cluster)
{
    if (cluster.size() == 1 && is_ascii(cluster.front())) {
        return 1;  // a printable character or a Tab: the line holds no other control character
    }
    if (is_c1_control(cluster)) {
        return 2 * invalid_byte_width;  // shown as its two bytes
    }
    int width = 0;
    for (std::size_t at = 0; at < cluster.size();) {
        const Decoded decoded = decode(cluster, at);
        if (decoded.length == 0) {
            return invalid_byte_width;
        }
        // A flag is a pair of regional indicators, each one column alone: an emoji, two.
        const bool regional_indicator = utf8proc_get_property(decoded.code_point)->boundclass ==
                                        UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR;
        const bool flag = regional_indicator && decoded.length < cluster.size();
        width = std::max(width, flag ? 2 : utf8proc_charwidth(decoded.code_point));
        at += decoded.length;
    }
    return width;
}

std::string shown(std::string_view text)
{
    static constexpr std::string_view hex_digits = "0123456789abcdef";
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        // A run of printable ASCII and valid UTF-8 goes as it is, in one piece. A C1 control
        // (which bytes typed apart can join into) is shown byte by byte, like invalid bytes:
        // some terminals obey it.
        std::size_t end = at;
        while (end < text.size() && text[end] != '\t') {
            if (is_ascii(text[end])) {
                ++end;
            } else if (const std::size_t length = decode(text, end).length;
                       length > 0 && !is_c1_control(text.substr(end, length))) {
                end += length;
            } else {
                break;
            }
        }
        bytes.append(text.substr(at, end - at));
        if (end == text.size()) {
            break;
        }
        if (text[end] == '\t') {
            bytes += ' ';
        } else {
            const auto value = static_cast<unsigned char>(text[end]);
            bytes.append("\\x")
                .append(1, hex_digits[value >> 4U])
                .append(1, hex_digits[value & 0xFU]);
        }
        at = end + 1;
    }
    return bytes;
}

bool is_c1_control(std::string_view character)
{
    // U+0080 to U+009F are C2 80 to C2 9F.
    return character.size() == 2 && character[0] == '\xc2' &&
           static_cast<unsigned char>(character[1]) <= 0x9F;
}

std::size_t cluster_count(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at = cluster_end(text, at)) {
        ++count;
    }
    return count;
}

std::size_t cluster_offset(std::string_view text, std::size_t index)
{
    std::size_t at = 0;
    for (; index > 0 && at < text.size(); --index) {
        at = cluster_end(text, at);
    }
    return at;
}

namespace {

bool is_letter_or_digit(std::int32_t code_point)
{
    switch (utf8proc_category(code_point)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
        return true;
    default:
        return false;
    }
}

// `text` with each code point mapped by `map`, told whether a letter or digit came before it.
template <typename Map> std::string mapped(std::string_view text, Map map)
{
    std::string result;
    result.reserve(text.size());
    bool after_letter = false;
    for (std::size_t at = 0; at < text.size();) {
        const Decoded decoded = decode(text, at);
        if (decoded.length == 0) {
            result += text[at];  // not UTF-8: kept as it is
            ++at;
            continue;
        }
        std::array<utf8proc_uint8_t, 4> encoded{};
        const auto length =
            utf8proc_encode_char(map(decoded.code_point, after_letter), encoded.data());
        std::transform(encoded.begin(), encoded.begin() + length, std::back_inserter(result),
                       [](utf8proc_uint8_t byte) { return static_cast<char>(byte); });
        after_letter = after_letter || is_letter_or_digit(decoded.code_point);
        at += decoded.length;
    }
    return result;
}

}  // namespace

std::string upper_case(std::string_view text)
{
    return mapped(text, [](std::int32_t code_point, bool) { return utf8proc_toupper(code_point); });
}

std::string lower_case(std::string_view text)
{
    return mapped(text, [](std::int32_t code_point, bool) { return utf8proc_tolower(code_point); });
}

std::string capitalized(std::string_view text)
{
    return mapped(text, [](std::int32_t code_point, bool after_letter) {
        return after_letter || !is_letter_or_digit(code_point) ? utf8proc_tolower(code_point)
                                                               : utf8proc_totitle(code_point);
    });
}

}  // namespace operazioni::text
