// Standard output on a terminal: every byte gets there, through the screen's update.
#include "screen/terminal_output.h"

#include "screen/screen_update.h"

namespace operazioni::screen {

namespace {

// Text is held back until a flush, or until this much is waiting.
constexpr std::size_t flush_size = 16384;

}  // namespace

TerminalOutput::int_type TerminalOutput::overflow(int_type c)
{
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        const char byte = traits_type::to_char_type(c);
        (void)xsputn(&byte, 1);
    }
    return traits_type::not_eof(c);
}

std::streamsize TerminalOutput::xsputn(const char* text, std::streamsize count)
{
    pending_.append(text, static_cast<std::size_t>(count));
    if (pending_.size() >= flush_size) {
        (void)sync();
    }
    return count;
}

int TerminalOutput::sync()
{
    try {
        update_.program_writes(pending_);
    } catch (...) {
        pending_.clear();
        throw;
    }
    pending_.clear();
    return 0;
}

}  // namespace operazioni::screen
