// Standard output on a terminal: every byte gets there, through the screen's update.
#include "editor/terminal_output.h"

#include "editor/cluster_widths.h"
#include "editor/edited_line.h"
#include "editor/screen_update.h"

#include <algorithm>

namespace operazioni::console {

namespace {

// Text is held back until a flush, or until this much is waiting.
constexpr std::size_t flush_size = 16384;

}  // namespace

bool is_all_ascii(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
}

// A last cluster that reaches the margin and carries a combining mark goes with autowrap on: with
// it off, tmux leaves the cursor on the last cell and puts the mark on the letter before. Only
// where no cluster of the row has a width that terminals dispute: one drawn wider would push
// the last one over the margin, onto the next row.
void append_row(std::string& out, std::string_view bytes, std::size_t from, bool reaches_margin)
{
    if (is_all_ascii(bytes)) {
        out += bytes.substr(from);
        return;
    }
    std::size_t cut = bytes.size();
    if (reaches_margin) {
        const std::size_t last = cluster_start(bytes, bytes.size());
        bool certain = decode(bytes, last).length < bytes.size() - last;  // a mark follows
        for (std::size_t at = 0; certain && at < bytes.size();) {
            const std::size_t end = cluster_end(bytes, at);
            certain = !width_is_uncertain(bytes.substr(at, end - at));
            at = end;
        }
        if (certain) {
            cut = last;
        }
    }
    cut = std::max(cut, from);
    out.append(autowrap_off).append(bytes.substr(from, cut - from)).append(autowrap_on);
    out += bytes.substr(cut);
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

}  // namespace operazioni::console
