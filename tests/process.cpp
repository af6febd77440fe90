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
#include <stdexcept>

namespace testing_support {

namespace {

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
    for (const auto& entry : options.extra_environment) {
        (void)putenv(const_cast<char*>(entry.c_str()));
    }
    std::vector<char*> args(argv.size() + 1, nullptr);
    std::transform(argv.begin(), argv.end(), args.begin(),
                   [](const std::string& arg) { return const_cast<char*>(arg.c_str()); });
    execvp(args[0], args.data());
    _exit(127);
}

// Writes what the pipe takes now; closes it once everything is written or the reader has gone.
void feed(int& fd, std::string_view input, std::size_t& written)
{
    const ssize_t count = write(fd, input.data() + written, input.size() - written);
    if (count > 0) {
        written += static_cast<std::size_t>(count);
    }
    if ((count < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
        close_fd(fd);
    }
}

// Appends what the pipe holds now; closes it at end of file.
void drain(int& fd, std::string& sink)
{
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
    (void)signal(SIGPIPE, SIG_IGN);  // a program that stops reading must not kill the test
    Pipe in;
    Pipe out;
    Pipe err;
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        exec_child(argv, options, in, out, err);
    }
    int to_child = in.write_end();
    int from_out = out.read_end();
    int from_err = err.read_end();
    (void)close(in.read_end());
    (void)close(out.write_end());
    (void)close(err.write_end());
    (void)fcntl(to_child, F_SETFL, O_NONBLOCK);
    if (input.empty()) {
        close_fd(to_child);
    }

    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + options.deadline;
    std::size_t written = 0;
    while (from_out >= 0 || from_err >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            (void)kill(pid, SIGKILL);
            result.timed_out = true;
            break;
        }
        // A closed descriptor (-1) is skipped by poll.
        std::array<pollfd, 3> waiting{
            {{to_child, POLLOUT, 0}, {from_out, POLLIN, 0}, {from_err, POLLIN, 0}}};
        if (poll(waiting.data(), waiting.size(), static_cast<int>(left.count())) < 0 &&
            errno != EINTR) {
            throw std::runtime_error("poll failed");
        }
        if (waiting[0].revents != 0) {
            feed(to_child, input, written);
        }
        if (waiting[1].revents != 0) {
            drain(from_out, result.out);
        }
        if (waiting[2].revents != 0) {
            drain(from_err, result.err);
        }
    }
    close_fd(to_child);
    close_fd(from_out);
    close_fd(from_err);
    rusage usage{};
    while (wait4(pid, &result.wait_status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.peak_memory_kib = usage.ru_maxrss;
    return result;
}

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

std::filesystem::path make_temporary_directory(const std::string& prefix)
{
    std::string pattern = std::filesystem::temp_directory_path() / (prefix + "-XXXXXX");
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
