// The terminal as the screen sees it: where its bytes go, how big it is, and what a signal's
// handler writes on the way out (POSIX only). The program's own is the real terminal on standard
// output; the tests put a terminal model in its place, so that drawing runs in the process.
#pragma once

#include <cstddef>
#include <string_view>

namespace operazioni::screen {

struct TerminalSize {
    std::size_t columns = 0;
    std::size_t rows = 0;
};

class Terminal {
public:
    Terminal() = default;
    virtual ~Terminal() = default;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    Terminal(Terminal&&) = delete;
    Terminal& operator=(Terminal&&) = delete;

    // Writes all of `bytes`, or throws a SystemFailure.
    virtual void write(std::string_view bytes) = 0;
    // The size now; never 0 by 0 (a terminal that does not say counts as 80 by 24).
    virtual TerminalSize size() = 0;
    // What a signal's handler writes if the program ends or stops before the next update: it
    // takes the cursor below all that is shown. Empty when no line is being edited.
    virtual void set_way_out(std::string_view bytes) = 0;
    // Whether input is waiting that was not read yet (a paste going on, say).
    virtual bool input_pending() = 0;
};

// Standard output's terminal, with the way out kept for the signal handlers (KeyMode).
class RealTerminal final : public Terminal {
public:
    void write(std::string_view bytes) override;
    TerminalSize size() override;
    void set_way_out(std::string_view bytes) override;
    bool input_pending() override;
};

}  // namespace operazioni::screen
