// The lines on the screen since the last clear, kept to what a screen can still show.
#include "editor/screen_lines.h"

#include "editor/edited_line.h"

namespace operazioni::console {

void ScreenLines::clear()
{
    lines_.assign(1, Line{});
    closed_bytes_ = 0;
}

void ScreenLines::add_text(std::string_view text)
{
    for (std::size_t newline = text.find('\n'); newline != std::string_view::npos;
         newline = text.find('\n')) {
        lines_.back().text += text.substr(0, newline);
        close_line();
        text.remove_prefix(newline + 1);
    }
    lines_.back().text += text;
}

void ScreenLines::add_answer(std::string_view answer)
{
    if (answer.size() > memory_limit) {
        // Its end, from a cluster's start, so that what is kept shows as it did.
        answer.remove_prefix(cluster_boundary_at_or_before(answer, answer.size() - memory_limit));
    }
    lines_.back().answer = answer;
    close_line();
}

void ScreenLines::close_line()
{
    closed_bytes_ += lines_.back().text.size() + lines_.back().answer.size();
    lines_.emplace_back();
    while (closed_bytes_ > memory_limit && lines_.size() > 2) {  // the latest line stays
        closed_bytes_ -= lines_.front().text.size() + lines_.front().answer.size();
        lines_.pop_front();
    }
}

}  // namespace operazioni::console
