// A real terminal emulator for the tests: a tmux server of its own, with one pane.
#include "tmux_pane.h"

#include "process.h"

#include <fstream>
#include <sstream>
#include <thread>

namespace testing_support {

bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds deadline)
{
    const auto give_up = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void remove_directory(const std::filesystem::path& directory)
{
    // A shell killed with its pane may still be writing its status file for a moment.
    std::error_code error;
    (void)poll_until(
        [&] {
            std::filesystem::remove_all(directory, error);
            return !error;
        },
        std::chrono::seconds(5));
}

std::string describe(const Screen& screen)
{
    std::string text;
    for (const auto& line : screen) {
        text += "|" + line + "|\n";
    }
    return text;
}

bool TmuxPane::tmux_installed()
{
    return run_process({"tmux", "-V"}, "").wait_status == 0;
}

TmuxPane::TmuxPane(const std::filesystem::path& directory, const std::vector<std::string>& command,
                   int columns)
    : socket_(directory / "tmux.sock"), output_(directory / "output"),
      status_(directory / "pane_status")
{
    std::vector<std::string> arguments{
        "-f", "/dev/null", "new-session", "-d",  "-x", std::to_string(columns),
        "-y", "24",        "-s",          "pass"};
    // The shell leads the pane's session and runs the command in its own process group, with
    // no job control, then records how it ended: tmux itself does not always learn that.
    const std::string run_then_record =
        R"sh("$@"; status=$?; if [ $status -gt 128 ]; then echo "signal $((status - 128))"; )sh"
        R"sh(else echo "exit $status"; fi > "$0.partial" && mv "$0.partial" "$0")sh";
    arguments.insert(arguments.end(), {"sh", "-c", run_then_record, status_.string()});
    arguments.insert(arguments.end(), command.begin(), command.end());
    // Every byte from the first: tmux sets the pipe up in the same batch of commands, before it
    // reads anything from the pane.
    arguments.insert(arguments.end(),
                     {";", "pipe-pane", "-o", "-t", "pass", "cat > '" + output_.string() + "'"});
    // A pane whose program has ended stays, so that its last screen can still be read.
    arguments.insert(arguments.end(), {";", "set-option", "-t", "pass", "remain-on-exit", "on"});
    tmux(arguments);
}

TmuxPane::~TmuxPane()
{
    tmux({"kill-server"});
}

std::string TmuxPane::tmux(std::vector<std::string> arguments) const
{
    arguments.insert(arguments.begin(), {"tmux", "-S", socket_.string()});
    ProcessOptions options;
    options.deadline = pane_deadline;
    return run_process(arguments, "", options).out;
}

void TmuxPane::send_keys(const std::vector<std::string>& keys) const
{
    std::vector<std::string> arguments{"send-keys", "-t", "pass"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    tmux(arguments);
}

void TmuxPane::type_text(const std::string& text) const
{
    send_keys({"-l", text});
}

void TmuxPane::resize(int columns, int rows) const
{
    tmux(
        {"resize-window", "-t", "pass", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

Screen TmuxPane::screen() const
{
    return captured({"capture-pane", "-p", "-N", "-t", "pass"});
}

Screen TmuxPane::all_lines() const
{
    return captured({"capture-pane", "-p", "-N", "-S", "-", "-t", "pass"});
}

Screen TmuxPane::captured(const std::vector<std::string>& capture) const
{
    std::istringstream text(tmux(capture));
    Screen lines;
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos) {
        lines.pop_back();
    }
    return lines;
}

std::string TmuxPane::value(const std::string& format) const
{
    std::string expanded = tmux({"display-message", "-p", "-t", "pass", format});
    if (!expanded.empty() && expanded.back() == '\n') {
        expanded.pop_back();
    }
    return expanded;
}

std::optional<std::string> TmuxPane::ended_status() const
{
    std::ifstream file(status_);
    std::string status;
    if (!std::getline(file, status)) {
        return std::nullopt;
    }
    return status;
}

std::string TmuxPane::output() const
{
    return read_file(output_);
}

}  // namespace testing_support
