// Runs a real program with its three standard streams on pipes, under a deadline.
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace {

// Both ends are close-on-exec, so the program started keeps only the copies dup2 puts on
// descriptors 0 to 2. A stray write end of its own input pipe would keep it from ever seeing end
// of file there.
struct Pipe {
    std::array<int, 2> fds{-1, -1};
    Pipe()
    {
        if (pipe2(fds.data(), O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
    }
    int read_end() const { return fds[0]; }
    int write_end() const { return fds[1]; }
};

// Sets the descriptor to -1 as it closes it, so a second call does nothing and poll skips the
// entry.
void close_fd(int& fd)
{
    if (fd >= 0) {
        (void)close(fd);
        fd = -1;
    }
}

[[noreturn]] void exec_child(const std::vector<std::string>& argv, const ProcessOptions& options,
                             const Pipe& in, const Pipe& out, const Pipe& err)
{
    (void)dup2(in.read_end(), STDIN_FILENO);
    (void)dup2(out.write_end(), STDOUT_FILENO);
    (void)dup2(err.write_end(), STDERR_FILENO);
    // The test ignores SIGPIPE; an ignored signal would stay ignored across exec.
    (void)signal(SIGPIPE, SIG_DFL);
    // putenv keeps the pointer and copies nothing. The strings belong to options, which lives
    // until exec replaces the process.
    for (const auto& entry : options.extra_environment) {
        (void)putenv(const_cast<char*>(entry.c_str()));
    }
    // The one extra element stays null and ends the list, as execvp requires.
    std::vector<char*> args(argv.size() + 1, nullptr);
    std::transform(argv.begin(), argv.end(), args.begin(),
                   [](const std::string& arg) { return const_cast<char*>(arg.c_str()); });
    // execvp returns only on failure. _exit then ends the child without flushing stdio buffers
    // copied from the test, and the caller sees "exit 127".
    execvp(args[0], args.data());
    _exit(127);
}

// Writes what the pipe takes now of the input, part by part, each once the output shows what it
// waits for; closes the pipe once everything is written or the reader has gone.
class Feeder {
public:
    Feeder(const std::vector<InputPart>& parts, int pid) : parts_(parts), pid_(pid) {}

    // Whether the next bytes may go: their part's wait is over, now that the output is `out`.
    bool ready(int fd, const std::string& out)
    {
        // Goes round again only past empty parts: skip_empty clears released_ for them, so several
        // may pass in one call, each with its meanwhile called. A part with bytes leaves released_
        // set, and later calls neither search nor call meanwhile again for it.
        for (; fd >= 0 && part_ < parts_.size() && !released_; skip_empty()) {
            const InputPart& part = parts_[part_];
            const std::size_t found = out.find(part.after, searched_);
            if (found == std::string::npos) {
                return false;
            }
            // The next search starts behind this match, so one prompt cannot release two parts.
            // With "> " awaited twice and "> a> " written, the first match is at 0, the second
            // search starts at 2 and finds 3.
            searched_ = found + part.after.size();
            released_ = true;
            if (part.meanwhile) {
                part.meanwhile(pid_);
            }
        }
        return fd >= 0 && part_ < parts_.size();
    }

    void feed(int& fd)
    {
        const std::string_view bytes = parts_[part_].bytes;
        const ssize_t count = write(fd, bytes.data() + written_, bytes.size() - written_);
        if (count > 0) {
            written_ += static_cast<std::size_t>(count);
        }
        // A full pipe (EAGAIN) or a signal keeps the place for the next round. Other errors, such
        // as EPIPE once the reader has gone, give up the remaining input.
        if (count < 0 && errno != EAGAIN && errno != EINTR) {
            close_fd(fd);
            return;
        }
        // After a partial write this changes nothing: if 65536 of 100000 bytes went in, the next
        // call writes the other 34464.
        skip_empty();
        if (part_ == parts_.size()) {
            close_fd(fd);
        }
    }

    [[nodiscard]] bool done() const { return part_ == parts_.size(); }

private:
    // Past the part just written, if it is.
    void skip_empty()
    {
        if (released_ && written_ == parts_[part_].bytes.size()) {
            ++part_;
            written_ = 0;
            released_ = false;
        }
    }

    const std::vector<InputPart>& parts_;
    int pid_;
    std::size_t part_ = 0;
    std::size_t written_ = 0;
    bool released_ = false;
    std::size_t searched_ = 0;
};

// Appends what the pipe holds now; closes it at end of file.
void drain(int& fd, std::string& sink)
{
    // One read for each call, made after poll reported the descriptor, so it does not block. EINTR
    // leaves the descriptor open for another try.
    std::array<char, 65536> buffer{};
    const ssize_t count = read(fd, buffer.data(), buffer.size());
    if (count > 0) {
        sink.append(buffer.data(), static_cast<std::size_t>(count));
    } else if (count == 0 || errno != EINTR) {
        close_fd(fd);
    }
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, std::string_view input,
                          const ProcessOptions& options)
{
    // An empty wait text is found at position 0 even in empty output, so the input is released at
    // once.
    return run_process_in_parts(argv, {InputPart{"", input, {}}}, options);
}

ProcessResult run_process_in_parts(const std::vector<std::string>& argv,
                                   const std::vector<InputPart>& parts,
                                   const ProcessOptions& options)
{
    (void)signal(SIGPIPE, SIG_IGN);  // a program that stops reading must not kill the test
    const Pipe in;
    const Pipe out;
    const Pipe err;
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        exec_child(argv, options, in, out, err);
    }
    // The test must close the ends it does not use: while it held a write end of an output pipe,
    // read would never report end of file. Its writing end is non-blocking, because a blocked
    // write could leave both sides waiting, the program on its full output pipe and the test on
    // the input.
    int to_child = in.write_end();
    int from_out = out.read_end();
    int from_err = err.read_end();
    (void)close(in.read_end());
    (void)close(out.write_end());
    (void)close(err.write_end());
    (void)fcntl(to_child, F_SETFL, O_NONBLOCK);

    ProcessResult result;
    Feeder feeder(parts, pid);
    const auto deadline = std::chrono::steady_clock::now() + options.deadline;
    while (from_out >= 0 || from_err >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The cast drops fractions, so less than a millisecond left counts as none. It also keeps
        // a negative timeout, which would mean waiting forever, from reaching poll.
        if (left.count() <= 0) {
            (void)kill(pid, SIGKILL);
            result.timed_out = true;
            break;
        }
        const bool feeding = feeder.ready(to_child, result.out);
        // An empty last part is finished inside ready, without feed being called, so the input has
        // to be closed here.
        if (feeder.done()) {
            close_fd(to_child);
        }
        // A closed descriptor (-1), or one held back, is skipped by poll.
        std::array<pollfd, 3> waiting{
            {{feeding ? to_child : -1, POLLOUT, 0}, {from_out, POLLIN, 0}, {from_err, POLLIN, 0}}};
        // After EINTR the revents fields are still zero, so nothing is read or written and the
        // round starts again with the time recomputed.
        if (poll(waiting.data(), waiting.size(), static_cast<int>(left.count())) < 0 &&
            errno != EINTR) {
            throw std::runtime_error("poll failed");
        }
        if (waiting[0].revents != 0) {
            feeder.feed(to_child);
        }
        if (waiting[1].revents != 0) {
            drain(from_out, result.out);
        }
        if (waiting[2].revents != 0) {
            drain(from_err, result.err);
        }
    }
    // Closed before the wait, so that a program still reading its input gets end of file.
    close_fd(to_child);
    close_fd(from_out);
    close_fd(from_err);
    rusage usage{};
    while (wait4(pid, &result.wait_status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.peak_memory_kib = usage.ru_maxrss;
    return result;
}

// On Linux 256 gives "exit 1", and 134 gives "signal 6", since WTERMSIG leaves out the core dump
// flag of 128.
std::string describe_wait_status(int wait_status)
{
    if (WIFEXITED(wait_status)) {
        return "exit " + std::to_string(WEXITSTATUS(wait_status));
    }
    if (WIFSIGNALED(wait_status)) {
        return "signal " + std::to_string(WTERMSIG(wait_status));
    }
    return "status " + std::to_string(wait_status);
}

std::vector<std::string> lines_of(const std::string& text)
{
    // "a\n\nb" gives "a", "" and "b"; an empty text gives no lines.
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::filesystem::path make_temporary_directory(const std::string& prefix)
{
    std::string pattern = std::filesystem::temp_directory_path() / (prefix + "-XXXXXX");
    // mkdtemp replaces the six X in place, so pattern holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return pattern;
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

}  // namespace testing_support
