// The settling of the terminal's input in a signal's handler, a byte at a time, with the key
// reader's recognition of answers and paste markers.
#include "tty/input_settler.h"

#include "tty/sequences.h"

#include <algorithm>
#include <string_view>

namespace operazioni::tty {

void InputSettler::keep(std::span<const char> bytes) noexcept
{
    const std::size_t count = std::min(into_.size() - std::min(kept_, into_.size()), bytes.size());
    std::copy_n(bytes.begin(), count, into_.subspan(kept_).begin());
    kept_ += count;
}

void InputSettler::key_bytes(std::span<const char> bytes) noexcept
{
    if (!in_paste_ && how_.keys) {
        keep(bytes);
    }
}

void InputSettler::take(char byte) noexcept
{
    if (size_ == 0 && byte != sequences::escape) {
        key_bytes(std::span(&byte, 1));
        return;
    }
    if (size_ == sequence_.size()) {
        finish();  // never an answer nor a marker: none is so long
    }
    sequence_.at(size_++) = byte;
    const Recognized found =
        recognize(std::string_view(sequence_.data(), size_), expected_of(owed_));
    switch (found.what) {
    case Reply::partial:
        return;
    case Reply::position:
    case Reply::attributes:
        owed_ = owed_after(owed_, found.what);
        if (how_.answers) {
            keep(std::span(sequence_).first(size_));
        }
        break;
    case Reply::paste_begins:
    case Reply::paste_ends:
        in_paste_ = found.what == Reply::paste_begins;
        break;
    case Reply::none:
        // Keys; an ESC that cut them short may begin what follows.
        if (byte == sequences::escape && size_ > 1) {
            key_bytes(std::span(sequence_).first(size_ - 1));
            sequence_[0] = byte;
            size_ = 1;
            return;
        }
        key_bytes(std::span(sequence_).first(size_));
        break;
    }
    size_ = 0;
}

void InputSettler::finish() noexcept
{
    key_bytes(std::span(sequence_).first(size_));
    size_ = 0;
}

}  // namespace operazioni::tty
