// The gap buffer under the edited line.
#include "editor/gap_buffer.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace operazioni::editor {

namespace {

// The least a gap grows by: a key typed after a long line has grown does not grow it again.
constexpr std::size_t least_gap = 4096;

}  // namespace

std::string::iterator GapBuffer::byte(std::size_t offset)
{
    return bytes_.begin() + static_cast<std::ptrdiff_t>(offset);
}

void GapBuffer::move_gap(std::size_t offset)
{
    offset = std::min(offset, size());
    if (gap_begin_ == gap_end_) {
        // No gap: nothing to move, only where it is counted from.
        gap_begin_ = offset;
        gap_end_ = offset;
    } else if (offset < gap_begin_) {
        // The bytes between go to the gap's end, last first: the two ranges may overlap.
        std::copy_backward(byte(offset), byte(gap_begin_), byte(gap_end_));
        gap_end_ -= gap_begin_ - offset;
        gap_begin_ = offset;
    } else if (offset > gap_begin_) {
        const std::size_t moved = offset - gap_begin_;
        std::copy(byte(gap_end_), byte(gap_end_ + moved), byte(gap_begin_));
        gap_begin_ += moved;
        gap_end_ += moved;
    }
    check();
}

void GapBuffer::insert(std::string_view typed)
{
    const std::size_t room = gap_end_ - gap_begin_;
    if (typed.size() > room) {
        // The string grows at its end, then what follows the gap moves to the new end. With
        // nothing after the gap, nothing moves: it grows by what is typed alone, and the string
        // keeps its own room to grow, untouched, so that a long paste at the end holds no more
        // memory than its text.
        const std::size_t old_size = bytes_.size();
        const std::size_t needed = typed.size() - room;
        const std::size_t grown =
            gap_end_ == old_size ? needed : std::max({needed, size() / 8, least_gap});
        bytes_.resize(old_size + grown);
        std::copy_backward(byte(gap_end_), byte(old_size), bytes_.end());
        gap_end_ += grown;
    }
    std::copy(typed.begin(), typed.end(), byte(gap_begin_));
    gap_begin_ += typed.size();
    check();
}

void GapBuffer::erase(std::size_t from, std::size_t to)
{
    to = std::min(to, size());
    if (from >= to) {
        return;
    }
    // From the end nearer the gap: what lies between the two is all that moves.
    const std::size_t to_from = from > gap_begin_ ? from - gap_begin_ : gap_begin_ - from;
    const std::size_t to_to = to > gap_begin_ ? to - gap_begin_ : gap_begin_ - to;
    if (to_to < to_from) {
        move_gap(to);
        gap_begin_ = from;
    } else {
        move_gap(from);
        gap_end_ += to - from;
    }
    check();
}

void GapBuffer::assign(std::string_view text)
{
    bytes_.assign(text);
    gap_begin_ = bytes_.size();
    gap_end_ = bytes_.size();
    check();
}

std::string GapBuffer::copy(std::size_t from, std::size_t to) const
{
    to = std::min(to, size());
    return from < to ? halves().substr(from, to - from) : std::string();
}

std::string GapBuffer::take()
{
    move_gap(size());
    bytes_.resize(gap_begin_);
    gap_begin_ = 0;
    gap_end_ = 0;
    return std::exchange(bytes_, {});
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static): it checks in debug builds only
void GapBuffer::check() const
{
    assert(gap_begin_ <= gap_end_ && gap_end_ <= bytes_.size() && "the gap lies inside the bytes");
}

}  // namespace operazioni::editor
