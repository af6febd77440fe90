// UTF-8 by its bytes alone, for code that must tell where a character starts or ends before
// (or without) decoding it: the key reader, the editor's text, and the tests' terminal model.
#pragma once

#include <cstddef>

namespace operazioni::text {

constexpr bool is_utf8_continuation(unsigned char byte)
{
    return (byte & 0xC0U) == 0x80U;
}

// How many continuation bytes a UTF-8 lead byte announces; 0 for any other byte.
constexpr std::size_t utf8_continuations(unsigned char lead)
{
    if ((lead & 0xE0U) == 0xC0U) {
        return 1;
    }
    if ((lead & 0xF0U) == 0xE0U) {
        return 2;
    }
    if ((lead & 0xF8U) == 0xF0U) {
        return 3;
    }
    return 0;
}

}  // namespace operazioni::text
