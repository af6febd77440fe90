// The screen the program wants: what it has put there since it was last cleared, as lines
// (POSIX only). The update lays them out afresh at the terminal's width whenever it writes them.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace operazioni::screen {

// Each line is the program's own text (a prompt, a result, the wait's prompt) and the answer the
// user gave after it, if any. The last line is open: the text written since the last newline,
// where the cursor is; the line being edited, if any, follows its text.
//
// An answer is kept whole, shared with whoever else keeps it (the editor's recall), so that it is
// laid out as it was handed over, whatever its length, at no cost in memory. Of the lines before,
// only the most recent are kept, about memory_limit bytes of them. A line let go may still be on
// the screen, or in the scrollback: whoever writes the screen again must then leave what is
// above the lines kept as it is (holds_all()).
class DesiredScreen {
public:
    struct Line {
        std::string text;
        std::shared_ptr<const std::string> kept_answer;  // null when there is none

        [[nodiscard]] std::string_view answer() const
        {
            return kept_answer ? std::string_view(*kept_answer) : std::string_view();
        }
    };

    static constexpr std::size_t memory_limit = 65536;

    DesiredScreen() { clear(); }

    void clear();
    // Plain text from the program: a newline ends the open line and opens the next.
    void add_text(std::string_view text);
    // An answer handed over after the open line's text, and the newline that Enter echoes.
    void add_answer(std::shared_ptr<const std::string> answer);

    [[nodiscard]] const std::deque<Line>& lines() const { return lines_; }
    // Whether every line since the last clear is still kept: false once the oldest has gone.
    [[nodiscard]] bool holds_all() const { return holds_all_; }
    [[nodiscard]] const std::string& open_text() const { return lines_.back().text; }

private:
    void close_line();

    std::deque<Line> lines_;  // never empty: the last one is open
    std::size_t closed_bytes_ = 0;
    bool holds_all_ = true;
};

}  // namespace operazioni::screen
