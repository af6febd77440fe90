// What the terminal tests share: the program's screens as a pass shows them, and the fixtures
// that run it in a tmux pane, under pane_runner (a small stand-in for a job-control shell), as the
// pane's own command, or under a real bash. Each fixture checks at its end that the pane left no
// process behind.
#pragma once

#include "tmux_pane.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// How long a wait must hold with no key before we believe it waits for one.
constexpr std::chrono::milliseconds hold_time{300};

extern const std::string key_prompt;
extern const Screen first_screen_asking;
extern const Screen first_screen_done;  // after Mario, 7 and 2
extern const Screen second_screen;
extern const Screen third_screen;  // the results for Mario, 7 and 2

// Names each instance of a parameterised test after the label of its row.
template <typename Row> std::string row_name(const ::testing::TestParamInfo<Row>& row)
{
    return row.param.label;
}

// The results screen for these answers, as the program shows it when they come through a pipe,
// with the wait prompt after it.
Screen results_for(const std::string& answers);

// The program in a pane of its own, 80 columns wide unless a fixture says otherwise, from its
// first screen on.
class TerminalPass : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    virtual Screen first_screen() const { return first_screen_asking; }
    virtual int pane_columns() const { return 80; }

    // What of a screen a test compares: all of it, trailing blanks included.
    virtual Screen comparable(Screen lines) const { return lines; }

    // What the pane runs: the program under pane_runner, unless a test says otherwise.
    virtual std::vector<std::string> pane_command() const;

    bool under_runner() const;

    void send_keys(const std::vector<std::string>& keys) const { pane_->send_keys(keys); }
    void type_text(const std::string& text) const { pane_->type_text(text); }
    void paste(const std::string& text) const { pane_->paste(text); }
    // By the bytes the program wrote: bracketed paste is on (ESC [?2004h came last) or off
    // (ESC [?2004l came last, or neither came). Waits for it, since tmux writes the bytes out
    // a little after it shows them.
    void expect_pastes_marked(bool on) const;
    Screen screen() const { return pane_->screen(); }
    std::string pane_value(const std::string& format) const { return pane_->value(format); }

    // A file pane_runner (or a test's own script) wrote into the test's directory.
    std::optional<std::string> runner_file(const std::string& name) const;

    // The screen shows exactly these lines from the top-left, with nothing above it in the
    // scrollback: the program cleared before it wrote.
    void wait_for_screen(const Screen& expected) const;

    // "exit N" or "signal N" once the program has ended, as the runner or tmux saw it.
    std::optional<std::string> ended_status() const;

    // Nothing moves while no key is pressed.
    void expect_holds() const;

    std::string wait_for_status() const;

    // The pane's terminal settings now, as `stty -a` shows them.
    std::string terminal_settings() const;

    void expect_settings_as_before() const;

    // From the first wait to the end: one key for each wait, each screen holding until it comes.
    void take_the_last_two_screens() const;

    pid_t program_pid() const;

    // Answers one prompt at a time, as a person does; typing ahead would mix echo and prompts.
    void enter_data() const;

    std::filesystem::path directory_;
    std::optional<TmuxPane> pane_;
};

// Stopped during the first wait, the program must give the terminal back; continued in the
// foreground, as `fg` does, it must take single keys again, and end with the terminal as it found
// it. The runner takes the terminal back at each stop, as a shell does.
class StoppedPass : public TerminalPass {
protected:
    void expect_stopped(int stops) const;
    void set_terminal(const std::vector<std::string>& settings) const;
    // `fg`: the runner gives the terminal back to the job and continues it.
    void bring_to_foreground() const;
    void resume_and_finish() const;
};

// Answers edited before Enter, on a terminal that can be driven: the screen shows the edited
// line with no escape bytes, and the reads get exactly what the screen shows.
class EditedAnswers : public StoppedPass {
protected:
    // A cell the editor erased stays a blank cell for tmux; on the screen, it is nothing.
    Screen comparable(Screen lines) const override;

    // The screen, compared as above, and the cursor at "x,y".
    void wait_for_screen_and_cursor(const Screen& expected, const std::string& cursor) const;

    // The three waits, the last showing `results`, and a clean end.
    void finish_with(const Screen& results) const;
};

// tmux rewraps what it shows when the size changes; the editor writes the whole screen again at
// the new size, so that the prompt and the line show once, and the cursor is on its character.
class ResizedPane : public EditedAnswers {
protected:
    int pane_columns() const override { return 40; }
};

// A real job-control shell (bash) in the pane, which starts, stops and continues the program as
// a user does. bash's line editor holds the terminal in its own raw mode while it reads.
class ShellJobs : public EditedAnswers {
protected:
    void SetUp() override;
    std::vector<std::string> pane_command() const override;
    Screen first_screen() const override { return {"$ "}; }

    void run(const std::string& command_line) const { type_text(command_line + "\r"); }

    void wait_for_last_lines(const Screen& expected) const;
    // The lines are on the screen, one after another, wherever they are.
    void wait_for_lines_in_a_row(const Screen& expected) const;
    void wait_for_output(const std::string& text) const;

    // Started with &, the job stops before it writes anything, as a read in the background
    // would stop it; bash says so at its next prompt.
    void wait_until_stopped_in_the_background() const;

    // Answers and the three waits, from the first prompt shown at the bottom of the screen.
    void answer_and_take_the_waits(const std::string& rest_of_name = "Mario") const;
};

// The pane was closed and nothing it ran is left: `left` is what TmuxPane::close() found.
void expect_nothing_left(const std::vector<std::string>& left);

}  // namespace testing_support
