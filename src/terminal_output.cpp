// Standard output on a terminal: every byte gets there, and the line being written is known.
#include "terminal_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace operazioni::console {

namespace {

constexpr char escape = '\x1b';
// Text is held back until a flush, or until this much is waiting.
constexpr std::size_t flush_size = 16384;

}  // namespace

void write_to_terminal(std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
        if (written > 0) {
            text.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd output{STDOUT_FILENO, POLLOUT, 0};
            (void)poll(&output, 1, -1);
        } else if (written < 0 && errno != EINTR) {
            return;
        }
    }
}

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
    const std::string_view written(text, static_cast<std::size_t>(count));
    for (const char c : written) {
        note(c);
    }
    pending_ += written;
    if (pending_.size() >= flush_size) {
        (void)sync();
    }
    return count;
}

int TerminalOutput::sync()
{
    write_to_terminal(pending_);
    pending_.clear();
    return 0;
}

void TerminalOutput::note(char c)
{
    if (in_sequence_) {
        // A CSI sequence ends with a byte from 0x40 to 0x7E, after its '['.
        in_sequence_ = c == '[' || c < 0x40 || c > 0x7E;
    } else if (c == '\n' || c == '\r') {
        line_.clear();
    } else if (c == escape) {
        line_.clear();  // the only sequences written are the clear's, which go home
        in_sequence_ = true;
    } else {
        line_.push_back(c);
    }
}

}  // namespace operazioni::console
