// The lines the program wants on the screen since the last clear.
#include "screen/desired_screen.h"

#include <utility>

namespace operazioni::screen {

void DesiredScreen::clear()
{
    // One empty line, not none: the other methods use lines_.back() unchecked.
    lines_.assign(1, Line{});
    closed_bytes_ = 0;
    holds_all_ = true;
}

void DesiredScreen::add_text(std::string_view text)
{
    // With "a\nb", "a" ends the open line and "b" stays open for the next call to extend.
    for (std::size_t newline = text.find('\n'); newline != std::string_view::npos;
         newline = text.find('\n')) {
        lines_.back().text += text.substr(0, newline);
        close_line();
        text.remove_prefix(newline + 1);
    }
    lines_.back().text += text;
}

void DesiredScreen::add_answer(std::shared_ptr<const std::string> answer)
{
    lines_.back().kept_answer = std::move(answer);
    close_line();
}

void DesiredScreen::close_line()
{
    // Counted before emplace_back(), while back() is still the line being closed.
    closed_bytes_ += lines_.back().text.size() + lines_.back().answer().size();
    lines_.emplace_back();
    while (closed_bytes_ > memory_limit && lines_.size() > 2) {  // the latest line stays
        // Closed lines do not change, so this takes off exactly what closing added and the count
        // cannot wrap.
        closed_bytes_ -= lines_.front().text.size() + lines_.front().answer().size();
        lines_.pop_front();
        holds_all_ = false;
    }
}

}  // namespace operazioni::screen
