// How the drawing's structures check their invariants (POSIX only).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace operazioni::screen {

// A broken invariant stops a debug build where it breaks; elsewhere it is a fault of the view,
// which the line editor survives without losing the text.
inline void expect(bool holds, const char* what)
{
    if (holds) {
        return;
    }
#ifndef NDEBUG
    std::fprintf(stderr, "operazioni: %s\n", what);
    std::abort();
#else
    throw std::logic_error(what);
#endif
}

}  // namespace operazioni::screen
