// Runs a program in a terminal pane the way a job-control shell would, and records what a test
// cannot see from outside the pane.
//
//   pane_runner <directory> <program> [<signal to ignore>]
//
// It first leaves a few lines on the screen, for the program's clear to remove. It saves the
// terminal settings (`stty -a`) to <directory>/stty_before, starts the program as the foreground
// job in a process group of its own (so Ctrl-Z stops it and a signal sent to it reaches it alone),
// and writes its pid to <directory>/pid, and its own to <directory>/runner_pid. A signal number
// given last is ignored in the program from its start, as a parent may leave it.
//
// Job control, as a shell does it: when the job stops, the runner takes the terminal back, says
// so on the screen and writes <directory>/stopped; on SIGUSR1 (the test's `fg`) it writes the
// job's name, gives the terminal to the job and continues it. When the program ends, it takes the
// terminal back, saves the settings to <directory>/stty_after, and last writes <directory>/status:
// "exit N" or "signal N". It then stays, so the pane can still be read, until its pane is closed.
//
// A closed pane hangs the terminal up. The kernel signals the session's leader, and as that exits
// the group that had the terminal: when it was the job's, no signal reaches the runner, so it
// polls its terminal for the hangup instead. If the job still runs then, the runner ends it as a
// shell ends its jobs at a hangup (SIGHUP, SIGCONT, and at last SIGKILL), so nothing is left.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace {

volatile std::sig_atomic_t foreground_asked = 0;

void on_foreground_asked(int /*signal_number*/)
{
    foreground_asked = 1;
}

void write_file(const std::string& path, const std::string& text)
{
    const std::string partial = path + ".partial";
    std::ofstream(partial) << text;
    (void)std::rename(partial.c_str(), path.c_str());  // appears whole, or not at all
}

void save_terminal_settings(const std::string& path)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file < 0 || dup2(file, STDOUT_FILENO) < 0) {
            _exit(126);
        }
        execlp("stty", "stty", "-a", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// True once the terminal has been hung up. Asked for no event, poll reports only the hangup, so
// keys waiting to be read do not wake it; it waits at most `timeout_ms`.
bool terminal_hung_up(int timeout_ms)
{
    pollfd terminal{STDIN_FILENO, 0, 0};
    const int ready = poll(&terminal, 1, timeout_ms);
    return ready > 0 && (terminal.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void end_job_at_hangup(pid_t job)
{
    (void)kill(-job, SIGHUP);
    (void)kill(-job, SIGCONT);
    for (int tries = 0; tries < 200; ++tries) {  // a second to end at the hangup
        const pid_t ended = waitpid(job, nullptr, WNOHANG);
        if (ended == job || (ended < 0 && errno != EINTR)) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    (void)kill(-job, SIGKILL);
    while (waitpid(job, nullptr, 0) < 0 && errno == EINTR) {
    }
}

[[noreturn]] void run_as_job(const char* program, int ignored_signal)
{
    setpgid(0, 0);
    tcsetpgrp(STDIN_FILENO, getpid());
    (void)signal(SIGTTOU, SIG_DFL);
    (void)signal(SIGUSR1, SIG_DFL);
    if (ignored_signal > 0) {
        (void)signal(ignored_signal, SIG_IGN);
    }
    const rlimit no_core{0, 0};  // SIGQUIT must not leave a core file behind
    setrlimit(RLIMIT_CORE, &no_core);
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        return 2;
    }
    const std::string directory = argv[1];
    const int ignored_signal = argc == 4 ? std::stoi(argv[3]) : 0;
    // Handing the terminal back and forth must not stop the runner itself.
    (void)signal(SIGTTOU, SIG_IGN);
    (void)signal(SIGUSR1, on_foreground_asked);

    (void)std::fputs("una riga rimasta da prima\nun'altra riga rimasta\n", stdout);
    (void)std::fflush(stdout);
    save_terminal_settings(directory + "/stty_before");

    const pid_t child = fork();
    if (child == 0) {
        run_as_job(argv[2], ignored_signal);
    }
    setpgid(child, child);
    tcsetpgrp(STDIN_FILENO, child);
    write_file(directory + "/pid", std::to_string(child));
    write_file(directory + "/runner_pid", std::to_string(getpid()));

    int status = 0;
    int stops = 0;
    for (;;) {
        const pid_t changed = waitpid(child, &status, WUNTRACED | WNOHANG);
        if (changed == child && WIFSTOPPED(status)) {
            tcsetpgrp(STDIN_FILENO, getpgrp());
            (void)std::fputs("\r\n[1]+  Fermato\r\n", stdout);
            (void)std::fflush(stdout);
            write_file(directory + "/stopped", std::to_string(++stops));
        } else if (changed == child || (changed < 0 && errno != EINTR)) {
            break;
        }
        if (foreground_asked != 0) {
            foreground_asked = 0;
            (void)std::fputs("operazioni\r\n", stdout);
            (void)std::fflush(stdout);
            tcsetpgrp(STDIN_FILENO, child);
            kill(-child, SIGCONT);
        }
        if (terminal_hung_up(5)) {
            end_job_at_hangup(child);
            return 0;
        }
    }
    tcsetpgrp(STDIN_FILENO, getpgrp());
    save_terminal_settings(directory + "/stty_after");
    write_file(directory + "/status", WIFSIGNALED(status)
                                          ? "signal " + std::to_string(WTERMSIG(status))
                                          : "exit " + std::to_string(WEXITSTATUS(status)));
    while (!terminal_hung_up(-1)) {
    }
    return 0;
}
