// A real terminal emulator for the tests: a tmux server of its own, with one pane.
#include "tmux_pane.h"

#include "process.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace testing_support {

namespace {

// One process as /proc shows it. Its start time tells it from a later one given the same pid.
struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t session = 0;
    std::string start_time;
    char state = '?';
};

std::optional<pid_t> parse_pid(const std::string& text)
{
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (error != std::errc() || end != text.data() + text.size() || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

// A file of /proc, whole; empty once its process is gone, as reading it then fails. (A stream
// would throw from the middle of the read.)
std::string read_proc_file(const std::string& path)
{
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return {};
    }
    std::string text;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t count = read(file, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            if (count < 0) {
                text.clear();
            }
            break;
        }
        text.append(buffer.data(), static_cast<std::size_t>(count));
    }
    (void)::close(file);
    return text;
}

std::optional<ProcessEntry> read_process(pid_t pid)
{
    // "pid (name) state ppid pgrp session ... starttime ...": the name may hold spaces and
    // parentheses, so the fields are counted from the last ')'.
    const std::string stat = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(stat.substr(name_end + 1));
    std::vector<std::string> field;
    for (std::string word; fields >> word;) {
        field.push_back(word);
    }
    constexpr std::size_t start_time_field = 19;  // the 22nd, counted after the name's
    if (field.size() <= start_time_field || field[0].empty()) {
        return std::nullopt;
    }
    const auto parent = parse_pid(field[1]);
    const auto session = parse_pid(field[3]);
    return ProcessEntry{pid, parent.value_or(0), session.value_or(0), field[start_time_field],
                        field[0][0]};
}

std::vector<ProcessEntry> all_processes()
{
    std::vector<ProcessEntry> processes;
    std::error_code error;
    // Processes come and go meanwhile: a failed step ends the listing, never the test.
    for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
         entry.increment(error)) {
        if (const auto pid = parse_pid(entry->path().filename().string())) {
            if (auto process = read_process(*pid)) {
                processes.push_back(*process);
            }
        }
    }
    return processes;
}

// The server, every process of the pane's session, and all that descend from either.
std::vector<ProcessEntry> processes_of(pid_t server, pid_t pane_session)
{
    const std::vector<ProcessEntry> processes = all_processes();
    std::multimap<pid_t, const ProcessEntry*> children;
    std::vector<ProcessEntry> found;
    for (const auto& process : processes) {
        children.emplace(process.parent, &process);
        if (process.pid == server || (pane_session > 0 && process.session == pane_session)) {
            found.push_back(process);
        }
    }
    for (std::size_t next = 0; next < found.size(); ++next) {
        const auto [first, last] = children.equal_range(found[next].pid);
        for (auto child = first; child != last; ++child) {
            const pid_t pid = child->second->pid;
            if (std::none_of(found.begin(), found.end(),
                             [&](const ProcessEntry& known) { return known.pid == pid; })) {
                found.push_back(*child->second);
            }
        }
    }
    return found;
}

// Still running: there, not yet dead, and not a new process given the same pid.
bool still_running(const ProcessEntry& process)
{
    const auto now = read_process(process.pid);
    return now && now->start_time == process.start_time && now->state != 'Z' && now->state != 'X';
}

std::string describe_process(const ProcessEntry& process)
{
    std::string command = read_proc_file("/proc/" + std::to_string(process.pid) + "/cmdline");
    std::replace(command.begin(), command.end(), '\0', ' ');
    return std::to_string(process.pid) + " " + command;
}

}  // namespace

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

    // With -N, tmux 3.3 shows each row up to the last cell anything was written to, blanks the
    // program wrote or erased included. From 3.4 on, -N goes on to the end of the row's storage,
    // which tmux sizes to a quarter, a half or all of the width, whatever was written (a prompt
    // of 12 columns shows as 20 in a pane of 80), and the new -T stops where 3.3 did.
    // Older versions refuse -T, so it is asked for only where this tmux takes it.
    const std::vector<std::string> probe{
        "tmux", "-S", socket_.string(), "capture-pane", "-p", "-N", "-T", "-t", "pass"};
    ProcessOptions options;
    options.deadline = pane_deadline;
    if (run_process(probe, "", options).wait_status == 0) {
        capture_flags_.emplace_back("-T");
    }
}

TmuxPane::~TmuxPane()
{
    if (!closed_) {
        tmux({"kill-server"});
    }
}

std::vector<std::string> TmuxPane::close()
{
    closed_ = true;
    const auto server = parse_pid(value("#{pid}"));
    const auto pane_session = parse_pid(value("#{pane_pid}"));  // the pane's shell leads it
    const std::vector<ProcessEntry> started =
        server ? processes_of(*server, pane_session.value_or(0)) : std::vector<ProcessEntry>{};
    tmux({"kill-server"});

    const auto left = [&] {
        std::vector<ProcessEntry> running;
        std::copy_if(started.begin(), started.end(), std::back_inserter(running), still_running);
        return running;
    };
    (void)poll_until([&] { return left().empty(); }, std::chrono::seconds(5));
    std::vector<std::string> described;
    for (const auto& process : left()) {
        described.push_back(describe_process(process));
        (void)kill(process.pid, SIGKILL);
    }
    return described;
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

void TmuxPane::paste(const std::string& text) const
{
    tmux({"set-buffer", "-b", "test", "--", text});
    // -r: newlines as they are, not turned into CR.
    tmux({"paste-buffer", "-p", "-r", "-d", "-b", "test", "-t", "pass"});
}

void TmuxPane::paste_file(const std::filesystem::path& path) const
{
    tmux({"load-buffer", "-b", "test", path.string()});
    tmux({"paste-buffer", "-p", "-r", "-d", "-b", "test", "-t", "pass"});
}

void TmuxPane::resize(int columns, int rows) const
{
    tmux(
        {"resize-window", "-t", "pass", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

Screen TmuxPane::screen() const
{
    return captured({"capture-pane", "-p", "-t", "pass"});
}

Screen TmuxPane::all_lines() const
{
    return captured({"capture-pane", "-p", "-S", "-", "-t", "pass"});
}

Screen TmuxPane::joined_lines() const
{
    return captured({"capture-pane", "-p", "-J", "-S", "-", "-t", "pass"});
}

Screen TmuxPane::captured(std::vector<std::string> capture) const
{
    capture.insert(capture.end(), capture_flags_.begin(), capture_flags_.end());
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
