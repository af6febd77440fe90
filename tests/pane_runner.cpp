// Runs a program in a terminal pane the way a job-control shell would, and records what a test
// cannot see from outside the pane.
//
//   pane_runner <directory> <program>
//
// It first leaves a few lines on the screen, for the program's clear to remove. It saves the
// terminal settings (`stty -a`) to <directory>/stty_before, starts the program as the foreground
// job in a process group of its own (so Ctrl-Z stops it and a signal sent to it reaches it alone),
// and writes its pid to <directory>/pid. When the program ends, it takes the terminal back, saves
// the settings to <directory>/stty_after, and last writes <directory>/status: "exit N" or
// "signal N". It then stays, so the pane can still be read, until its pane is closed.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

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
        dup2(file, STDOUT_FILENO);
        execlp("stty", "stty", "-a", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        return 2;
    }
    const std::string directory = argv[1];
    // Handing the terminal back and forth must not stop the runner itself.
    (void)signal(SIGTTOU, SIG_IGN);

    (void)std::fputs("una riga rimasta da prima\nun'altra riga rimasta\n", stdout);
    (void)std::fflush(stdout);
    save_terminal_settings(directory + "/stty_before");

    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        tcsetpgrp(STDIN_FILENO, getpid());
        (void)signal(SIGTTOU, SIG_DFL);
        const rlimit no_core{0, 0};  // SIGQUIT must not leave a core file behind
        setrlimit(RLIMIT_CORE, &no_core);
        execl(argv[2], argv[2], static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(child, child);
    tcsetpgrp(STDIN_FILENO, child);
    write_file(directory + "/pid", std::to_string(child));

    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    tcsetpgrp(STDIN_FILENO, getpgrp());
    save_terminal_settings(directory + "/stty_after");
    write_file(directory + "/status", WIFSIGNALED(status)
                                          ? "signal " + std::to_string(WTERMSIG(status))
                                          : "exit " + std::to_string(WEXITSTATUS(status)));
    pause();
    return 0;
}
