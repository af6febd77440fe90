// A real terminal emulator for the tests: a tmux server of its own, with one pane (80x24 unless
// a test asks for another width) that runs a program. Tests type at it with send-keys and read the
// screen with capture-pane. Closed, it waits until nothing it ran is left, and says what is.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

using Screen = std::vector<std::string>;

// How long any one tmux command, or any one wait of a test, may take.
constexpr std::chrono::seconds pane_deadline{15};

// Calls `done` every 20 ms until it holds; false if it still does not at the deadline.
bool poll_until(const std::function<bool()>& done,
                std::chrono::milliseconds deadline = pane_deadline);

// Removes a test's directory, once whatever the pane's shell still writes there has landed.
void remove_directory(const std::filesystem::path& directory);

// "|line|" per line, so that trailing blanks show in a failure message.
std::string describe(const Screen& screen);

class TmuxPane {
public:
    static bool tmux_installed();

    // Starts `command` in the pane, through a shell that leads the pane's session and has no job
    // control, so the command runs in the session leader's process group. The server's socket,
    // every byte the program writes to the pane (the file "output") and how the command ended
    // go into `directory`, which must exist.
    TmuxPane(const std::filesystem::path& directory, const std::vector<std::string>& command,
             int columns = 80);
    // Kills the server, unless close() did, and waits for nothing.
    ~TmuxPane();
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;
    TmuxPane(TmuxPane&&) = delete;
    TmuxPane& operator=(TmuxPane&&) = delete;

    void send_keys(const std::vector<std::string>& keys) const;  // as send-keys takes them
    void type_text(const std::string& text) const;
    // Pastes `text` as tmux's paste command does: between ESC [200~ and ESC [201~ when the
    // pane's program has bracketed paste on, as it is, newlines and all, otherwise.
    void paste(const std::string& text) const;
    // The same with the text of a file, for a paste too long for a command line.
    void paste_file(const std::filesystem::path& path) const;
    // A new size for the pane; its program gets SIGWINCH.
    void resize(int columns, int rows) const;

    // The visible lines from the top, without the blank lines below the last written one.
    Screen screen() const;
    // The scrollback's lines, then the visible ones, the same way.
    Screen all_lines() const;
    // The scrollback's lines, then the visible ones, with each row that the terminal wrapped
    // joined to the next, as a copy from the screen takes them (capture-pane -J).
    Screen joined_lines() const;
    // A tmux format, such as "#{cursor_x}", expanded for the pane.
    std::string value(const std::string& format) const;
    // "exit N" or "signal N" once the pane's command has ended.
    std::optional<std::string> ended_status() const;
    // Everything the pane's program has written so far.
    std::string output() const;

    // Kills the server, then waits until every process it started is gone: the server, what
    // runs in the pane's session, and what those started, even in a session of their own. Each
    // one still there at the deadline is killed, so that nothing outlives the test, and listed
    // as "pid command" for the test to fail on. (Processes are found in /proc; elsewhere the
    // list is always empty.)
    std::vector<std::string> close();

private:
    std::string tmux(std::vector<std::string> arguments) const;
    Screen captured(std::vector<std::string> capture) const;

    std::filesystem::path socket_;
    std::filesystem::path output_;
    std::filesystem::path status_;
    // What capture-pane needs to show each row up to its last written cell (see captured()).
    std::vector<std::string> capture_flags_{"-N"};
    bool closed_ = false;
};

}  // namespace testing_support
