// A text held in two pieces, one after the other, that is read as one without joining them: the
// edited line hands its text this way, parted at the cursor, so that drawing it copies nothing.
#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>

namespace operazioni::text {

// What a text can be viewed from: a string, a view, a literal.
template <typename Whole>
concept ViewableText = std::convertible_to<const Whole&, std::string_view>;

// `first` followed by `second`. Whoever parts a text so puts the cut on a cluster boundary:
// then no cluster, and so no code point, lies across it, and each piece can be walked by
// cluster as it is.
struct SplitText {
    std::string_view first;
    std::string_view second;

    SplitText() = default;
    SplitText(std::string_view before, std::string_view after) : first(before), second(after) {}
    // A whole text, in one piece.
    template <ViewableText Whole>
    // cppcheck-suppress noExplicitConstructor ; a whole text is a text in two pieces
    SplitText(const Whole& whole) : first(whole)
    {
    }
    // Not a temporary string: it would be gone before the text is read.
    SplitText(std::string&&) = delete;

    [[nodiscard]] std::size_t size() const { return first.size() + second.size(); }
    [[nodiscard]] bool empty() const { return first.empty() && second.empty(); }

    // The piece that offset `at` falls in (the second from first.size() on, unless it is
    // empty), and the offset where that piece starts.
    struct Piece {
        std::string_view text;
        std::size_t start = 0;
    };
    [[nodiscard]] Piece piece_at(std::size_t at) const
    {
        if (at < first.size() || second.empty()) {
            return {first, 0};
        }
        return {second, first.size()};
    }

    // The bytes from `from`, `count` of them (or up to the end), as one string.
    [[nodiscard]] std::string substr(std::size_t from,
                                     std::size_t count = std::string_view::npos) const
    {
        const std::size_t to = count < size() - from ? from + count : size();
        std::string bytes;
        if (from < first.size()) {
            bytes = first.substr(from, std::min(to, first.size()) - from);
        }
        if (to > first.size()) {
            const std::size_t second_from = from > first.size() ? from - first.size() : 0;
            bytes += second.substr(second_from, to - first.size() - second_from);
        }
        return bytes;
    }

    [[nodiscard]] bool operator==(std::string_view whole) const
    {
        return whole.size() == size() && whole.starts_with(first) && whole.ends_with(second);
    }
};

}  // namespace operazioni::text
