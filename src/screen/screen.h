// The terminal's screen while the program runs: the screen it wants, the screen it left, the one
// update between them, and the waits (POSIX only).
#pragma once

#include "screen/cluster_widths.h"
#include "screen/desired_screen.h"
#include "screen/screen_update.h"
#include "screen/terminal.h"
#include "screen/terminal_output.h"
#include "tty/key_reader.h"

#include <memory>
#include <optional>
#include <string>

namespace operazioni::screen {

// Standard output goes through `output()` when it is a terminal; `keys()` reads standard input
// when it is one. Everything written on the terminal goes through `update()`.
class Screen {
public:
    // `drawn`: both standard streams are on a terminal that can be driven, held in key mode for
    // the whole pass, and the program draws on it (the line editor).
    Screen(Terminal& terminal, bool output_on_terminal, bool can_clear, bool drawn);

    [[nodiscard]] bool output_on_terminal() const { return output_.has_value(); }
    TerminalOutput& output() { return *output_; }
    tty::KeyReader& keys() { return keys_; }
    // What the terminal's widths are, as far as they were asked of it, for the whole run.
    ClusterWidths& widths() { return widths_; }
    ScreenUpdate& update() { return update_; }
    [[nodiscard]] const ScreenUpdate& update() const { return update_; }
    Terminal& terminal() { return terminal_; }

    void clear();
    // Shows the wait prompt and returns once one key is pressed. A new size, or a return to the
    // foreground, shows the screen again meanwhile.
    void wait_for_key();
    // The screen written again, for `why` (see ScreenUpdate::show_again). Nothing, where the
    // program does not draw.
    void show_again(ShowAgain why);
    // Enter handed `answer` over: it stays on the screen after its prompt, as a line of its own.
    void add_answer(std::shared_ptr<const std::string> answer)
    {
        desired_.add_answer(std::move(answer));
        update_.drop_line();
    }

private:
    Terminal& terminal_;
    DesiredScreen desired_;
    tty::KeyReader keys_;
    ClusterWidths widths_;
    ScreenUpdate update_;
    std::optional<TerminalOutput> output_;
    bool can_clear_;
    bool drawn_;
};

}  // namespace operazioni::screen
