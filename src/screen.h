// The terminal's screen as the program has it: what is on it since the last clear, and all that
// writes the whole of it again or waits on it (POSIX only).
#pragma once

#include "cluster_widths.h"
#include "key_reader.h"
#include "terminal_output.h"

#include <optional>

namespace operazioni::console {

// The clear, the waits, the repaint at a new size and the current line written again after
// others wrote on the screen. Standard output goes through `output()` when it is a terminal;
// `keys()` reads standard input when it is one.
class Screen {
public:
    // `drawn`: both standard streams are on a terminal that can be driven, held in key mode for
    // the whole pass, and the program draws on it (the line editor).
    Screen(bool output_on_terminal, bool can_clear, bool drawn);

    [[nodiscard]] bool output_on_terminal() const { return output_.has_value(); }
    TerminalOutput& output() { return *output_; }
    KeyReader& keys() { return keys_; }
    // What the terminal's widths are, as far as they were asked of it, for the whole run.
    ClusterWidths& widths() { return widths_; }

    void clear();
    // Shows the wait prompt and returns once one key is pressed. A new size, or a return to the
    // foreground, shows the screen again meanwhile.
    void wait_for_key();
    // Writes all that is on the screen since the last clear again, from an emptied screen: the
    // terminal has a new size. The cursor ends after the current line, as before.
    void repaint();
    // Writes the current line again from the first column of the cursor's row, erasing what is
    // after: others have written on the screen (a stop, then fg).
    void redraw_current_line();

private:
    std::optional<TerminalOutput> output_;
    bool can_clear_;
    bool drawn_;
    KeyReader keys_;
    ClusterWidths widths_;
};

}  // namespace operazioni::console
