// The line being edited: clusters and widths from utf8proc, the edits in plain string terms.
//
// utf8proc (MIT) gives both the grapheme cluster breaks of UAX #29 and the terminal widths of
// code points, from Unicode data that the distribution updates; it is small and has no
// dependencies of its own.
#include "edited_line.h"

#include <utf8proc.h>

#include <algorithm>
#include <utility>

namespace operazioni::console {

namespace {

// The code point at `at`, and how many bytes it takes; length 0 if the bytes are not valid UTF-8.
struct Decoded {
    utf8proc_int32_t code_point = 0;
    std::size_t length = 0;
};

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

bool is_ascii(char byte)
{
    return static_cast<unsigned char>(byte) < 0x80;
}

bool is_blank(char byte)
{
    return byte == ' ' || byte == '\t';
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
    while (end < text.size()) {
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

std::size_t cluster_start(std::string_view text, std::size_t end)
{
    // Breaks are found going forwards, from a place known to be one: an ASCII byte starts a
    // cluster (nothing but a prepended mark joins one to what is before it), and so does the
    // start of the line.
    std::size_t start = end - 1;
    while (start > 0 && !is_ascii(text[start])) {
        --start;
    }
    for (std::size_t next = cluster_end(text, start); next < end; next = cluster_end(text, start)) {
        start = next;
    }
    return start;
}

int cluster_width(std::string_view cluster)
{
    if (cluster.size() == 1 && is_ascii(cluster.front())) {
        return 1;  // a printable character or a Tab: the line holds no other control character
    }
    int width = 0;
    for (std::size_t at = 0; at < cluster.size();) {
        const Decoded decoded = decode(cluster, at);
        if (decoded.length == 0 || decoded.code_point == '\t') {
            return 1;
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

void EditedLine::insert(std::string_view typed)
{
    if (overwrite_ && cursor_ < text_.size()) {
        const std::size_t replaced =
            cluster_offset(std::string_view(text_).substr(cursor_), cluster_count(typed));
        erase(cursor_, cursor_ + replaced);
    }
    text_.insert(cursor_, typed);
    cursor_ += typed.size();
    // Typed after a combining mark's base, say, the cursor stays on a cluster boundary.
    while (cursor_ < text_.size() && cluster_start(text_, cluster_end(text_, cursor_)) < cursor_) {
        cursor_ = cluster_end(text_, cursor_);
    }
}

void EditedLine::move_left()
{
    if (cursor_ > 0) {
        cursor_ = cluster_start(text_, cursor_);
    }
}

void EditedLine::move_right()
{
    if (cursor_ < text_.size()) {
        cursor_ = cluster_end(text_, cursor_);
    }
}

void EditedLine::erase_before()
{
    if (cursor_ > 0) {
        erase(cluster_start(text_, cursor_), cursor_);
    }
}

void EditedLine::erase_under()
{
    if (cursor_ < text_.size()) {
        erase(cursor_, cluster_end(text_, cursor_));
    }
}

void EditedLine::replace_all(std::string_view text)
{
    erase(0, text_.size());
    insert(text);
}

std::size_t EditedLine::word_start_before() const
{
    std::size_t start = cursor_;
    while (start > 0 && is_blank(text_[start - 1])) {
        --start;
    }
    while (start > 0 && !is_blank(text_[start - 1])) {
        --start;
    }
    return start;
}

std::size_t EditedLine::word_end_after() const
{
    std::size_t end = cursor_;
    while (end < text_.size() && is_blank(text_[end])) {
        ++end;
    }
    while (end < text_.size() && !is_blank(text_[end])) {
        ++end;
    }
    return end;
}

void EditedLine::move_to_word_start()
{
    cursor_ = word_start_before();
}

void EditedLine::move_to_next_word_start()
{
    while (cursor_ < text_.size() && !is_blank(text_[cursor_])) {
        ++cursor_;
    }
    while (cursor_ < text_.size() && is_blank(text_[cursor_])) {
        ++cursor_;
    }
}

void EditedLine::move_to_word_end()
{
    cursor_ = word_end_after();
}

void EditedLine::erase_all()
{
    erase(0, text_.size());
}

void EditedLine::erase_to_start()
{
    kill(0, cursor_);
}

void EditedLine::erase_to_end()
{
    kill(cursor_, text_.size());
}

void EditedLine::erase_word_before()
{
    kill(word_start_before(), cursor_);
}

void EditedLine::erase_word_after()
{
    kill(cursor_, word_end_after());
}

void EditedLine::yank()
{
    const bool overwrite = overwrite_;
    overwrite_ = false;  // put back, not over what is there
    insert(killed_);
    overwrite_ = overwrite;
}

void EditedLine::kill(std::size_t from, std::size_t to)
{
    if (from < to) {
        killed_ = text_.substr(from, to - from);
        erase(from, to);
    }
}

std::string EditedLine::take_text()
{
    cursor_ = 0;
    return std::exchange(text_, {});
}

void EditedLine::erase(std::size_t from, std::size_t to)
{
    text_.erase(from, to - from);
    cursor_ = from;
}

}  // namespace operazioni::console
