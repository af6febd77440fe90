// Runs a real program with its three standard streams on pipes, under a deadline.
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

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
        close(fd);
        fd = -1;
    }
}

[[noreturn]] void exec_child(const std::vector<std::string>& argv, const ProcessOptions& options,
                             const Pipe& in, const Pipe& out, const Pipe& err)
{
    dup2(in.read_end(), STDIN_FILENO);
    dup2(out.write_end(), STDOUT_FILENO);
    dup2(err.write_end(), STDERR_FILENO);
    // The test ignores SIGPIPE; an ignored signal would stay ignored across exec.
    signal(SIGPIPE, SIG_DFL);
    for (const auto& entry : options.extra_environment) {
        putenv(const_cast<char*>(entry.c_str()));
    }
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, std::string_view input,
                          const ProcessOptions& options)
{
    signal(SIGPIPE, SIG_IGN);  // a program that stops reading must not kill the test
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
    std::array<int, 2> from_child{out.read_end(), err.read_end()};
    close(in.read_end());
    close(out.write_end());
    close(err.write_end());
    fcntl(to_child, F_SETFL, O_NONBLOCK);
    if (input.empty()) {
        close_fd(to_child);
    }

    ProcessResult result;
    std::array<std::string*, 2> sinks{&result.out, &result.err};
    const auto deadline = std::chrono::steady_clock::now() + options.deadline;
    std::size_t written = 0;
    while (from_child[0] >= 0 || from_child[1] >= 0) {
        std::array<pollfd, 3> waiting{{{to_child, POLLOUT, 0},
                                       {from_child[0], POLLIN, 0},
                                       {from_child[1], POLLIN, 0}}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            result.timed_out = true;
            break;
        }
        const int ready = poll(waiting.data(), waiting.size(), static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            throw std::runtime_error("poll failed");
        }
        if (to_child >= 0 && waiting[0].revents != 0) {
            const ssize_t count = write(to_child, input.data() + written, input.size() - written);
            if (count > 0) {
                written += static_cast<std::size_t>(count);
            }
            if ((count < 0 && errno != EAGAIN) || written == input.size()) {
                close_fd(to_child);
            }
        }
        for (std::size_t i = 0; i < 2; ++i) {
            if (from_child[i] >= 0 && waiting[i + 1].revents != 0) {
                std::array<char, 65536> buffer{};
                const ssize_t count = read(from_child[i], buffer.data(), buffer.size());
                if (count > 0) {
                    sinks[i]->append(buffer.data(), static_cast<std::size_t>(count));
                } else if (count == 0 || errno != EINTR) {
                    close_fd(from_child[i]);
                }
            }
        }
    }
    close_fd(to_child);
    close_fd(from_child[0]);
    close_fd(from_child[1]);
    while (waitpid(pid, &result.wait_status, 0) < 0 && errno == EINTR) {
    }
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

}  // namespace testing_support
