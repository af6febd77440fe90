// The edited line's bytes, kept with a gap where the edits are, so that an edit costs what it
// inserts or erases, not what follows it (POSIX).
#pragma once

#include "text/split_text.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace operazioni::editor {

// A text in one string with a gap in it: the text is the bytes before the gap followed by those
// after it. An insert at the gap fills it from its start, an erase next to it widens it; moving
// the gap moves the bytes it passes, and nothing else. When the gap is full and text follows it,
// the string grows and the gap with it by an eighth of the text at least, so that a long paste
// in the middle moves what follows it a few times per doubling of the text; at the end, it grows
// by what is typed. The bytes of the gap are the only ones it holds beyond the text.
//
// Invariants, checked after every change in debug builds:
//   - gap_begin_ <= gap_end_ <= bytes_.size();
//   - size() == bytes_.size() - (gap_end_ - gap_begin_).
class GapBuffer {
public:
    [[nodiscard]] std::size_t size() const { return bytes_.size() - (gap_end_ - gap_begin_); }
    [[nodiscard]] bool empty() const { return size() == 0; }
    [[nodiscard]] std::size_t gap() const { return gap_begin_; }
    [[nodiscard]] std::string_view before_gap() const
    {
        return std::string_view(bytes_).substr(0, gap_begin_);
    }
    [[nodiscard]] std::string_view after_gap() const
    {
        return std::string_view(bytes_).substr(gap_end_);
    }
    // The text, parted at the gap.
    [[nodiscard]] text::SplitText halves() const { return {before_gap(), after_gap()}; }
    [[nodiscard]] char at(std::size_t offset) const
    {
        return offset < gap_begin_ ? bytes_[offset] : bytes_[offset - gap_begin_ + gap_end_];
    }

    // The gap to `offset` of the text (at most its size).
    void move_gap(std::size_t offset);
    // At the gap; the gap ends up after them.
    void insert(std::string_view typed);
    // The bytes from `from` to `to`; the gap ends up where they were, from whichever end of them
    // it is nearer.
    void erase(std::size_t from, std::size_t to);
    void assign(std::string_view text);
    // The bytes from `from` to `to`, copied.
    [[nodiscard]] std::string copy(std::size_t from, std::size_t to) const;
    // The whole text in one piece, the gap moved after it.
    [[nodiscard]] std::string_view contiguous()
    {
        move_gap(size());
        return before_gap();
    }
    // The text, handed over without a copy; the buffer is empty after.
    std::string take();

private:
    std::string::iterator byte(std::size_t offset);
    void check() const;

    std::string bytes_;
    std::size_t gap_begin_ = 0;
    std::size_t gap_end_ = 0;
};

}  // namespace operazioni::editor
