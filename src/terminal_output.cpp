// Standard output on a terminal: every byte gets there, and the line being written is known.
#include "terminal_output.h"

#include "edited_line.h"
#include "standard_streams.h"

#include <algorithm>

namespace operazioni::console {

namespace {

constexpr char escape = '\x1b';
constexpr std::size_t screen_memory = 65536;
// Text is held back until a flush, or until this much is waiting.
constexpr std::size_t flush_size = 16384;

}  // namespace

void write_to_terminal(std::string_view text)
{
    write_output(text);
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
    try {
        write_to_terminal(pending_);
    } catch (...) {
        pending_.clear();
        throw;
    }
    pending_.clear();
    return 0;
}

void TerminalOutput::note(char c)
{
    if (in_sequence_) {
        // A CSI sequence ends with a byte from 0x40 to 0x7E, after its '['. The only sequences
        // written are the clear's, which go home and end with an erase (J).
        in_sequence_ = c == '[' || c < 0x40 || c > 0x7E;
        if (c == 'J') {
            screen_.clear();
        }
    } else if (c == escape) {
        line_.clear();
        in_sequence_ = true;
    } else {
        if (c == '\n' || c == '\r') {
            line_.clear();
        } else {
            line_.push_back(c);
        }
        add_to_screen(std::string_view(&c, 1));
    }
}

void TerminalOutput::add_shown_line(std::string_view line)
{
    add_to_screen(shown(line.substr(line.size() - std::min(line.size(), screen_memory))));
    add_to_screen("\n");
    line_.clear();
}

void TerminalOutput::add_to_screen(std::string_view text)
{
    screen_ += text;
    if (screen_.size() > 2 * screen_memory) {
        screen_.erase(0, screen_.size() - screen_memory);
    }
}

}  // namespace operazioni::console
