// A terminal at the far end of a slow link, for the width benchmark: it keeps its cells and its
// cursor as xterm does, for the sequences the program writes, draws each emoji of a joined
// sequence in two columns of its own (a joiner takes none), and answers the cursor position and
// device attributes requests. What it writes back is handed to the caller, who sends it on when
// the link delivers it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

class FarTerminal {
public:
    // `answers_positions` false: a terminal that answers the attributes request alone, as one
    // that knows nothing of position reports.
    FarTerminal(std::size_t columns, std::size_t rows, bool answers_positions = true);

    // Obeys `bytes`, which the program wrote, and returns the answers they ask for, in order.
    std::string take(std::string_view bytes);

    [[nodiscard]] std::size_t position_requests() const { return position_requests_; }
    [[nodiscard]] bool marks_pastes() const { return marks_pastes_; }
    // Each row's text, a wide character once, trailing spaces left out.
    [[nodiscard]] std::vector<std::string> screen_rows() const;

    // How many columns this terminal gives `text`: two for each emoji, none for a joiner or a
    // variation selector, one for anything else.
    static std::size_t columns_of(std::string_view text);

private:
    struct Cell {
        std::string text;  // empty: blank, or the right half of a wide character
        bool right_half = false;
    };

    void ground(char byte);
    void put(std::string_view character, std::size_t width);
    void csi(char final_byte, std::string& answers);
    void line_feed();
    void erase_screen(std::size_t which);
    std::string position_report();
    void erase(std::size_t row, std::size_t from, std::size_t to);
    [[nodiscard]] std::size_t parameter(std::size_t index, std::size_t absent) const;

    std::size_t columns_;
    std::size_t rows_;
    bool answers_positions_;
    std::vector<std::vector<Cell>> grid_;
    std::size_t row_ = 0;
    std::size_t column_ = 0;
    bool pending_wrap_ = false;
    bool autowrap_ = true;
    bool marks_pastes_ = false;
    std::size_t position_requests_ = 0;

    enum class State { ground, escape, csi } state_ = State::ground;
    std::string sequence_;  // a CSI's parameters so far
    std::string utf8_;      // a character begun
};

}  // namespace bench
