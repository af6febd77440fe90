// What the program has put on the screen since it was last cleared, as lines (POSIX only).
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace operazioni::console {

// Each line is the program's own text (a prompt, a result, the wait's prompt) and the answer the
// user gave after it, if any; the screen lays each one out into rows whenever it writes it
// again. The last line is open: the text written since the last newline, where the cursor is.
//
// Only what can still be on the screen is kept: the most recent lines, about memory_limit bytes
// of them, and of an answer longer than that, its end.
class ScreenLines {
public:
    struct Line {
        std::string text;
        std::string answer;
    };

    static constexpr std::size_t memory_limit = 65536;

    ScreenLines() { clear(); }

    void clear();
    // Plain text from the program: a newline ends the open line and opens the next.
    void add_text(std::string_view text);
    // An answer handed over after the open line's text, and the newline that Enter echoes.
    void add_answer(std::string_view answer);

    [[nodiscard]] const std::deque<Line>& lines() const { return lines_; }
    [[nodiscard]] const std::string& open_text() const { return lines_.back().text; }

private:
    void close_line();

    std::deque<Line> lines_;  // never empty: the last one is open
    std::size_t closed_bytes_ = 0;
};

}  // namespace operazioni::console
