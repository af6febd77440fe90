// How fast, and in how much memory, the line editor takes a paste on a terminal.
//
//   paste_benchmark [KiB [runs]]      (defaults: 1024 KiB, 3 runs)
//   paste_benchmark KiB runs marked   only the memory of a marked paste of KiB
//
// Two pastes, each through a pseudo-terminal, against a floor: paste_floor, which only turns off
// canonical input and echo, reads the same bytes in blocks, keeps them and writes each block
// back, then shows the next prompt. Both are timed from the first byte to that prompt.
//   end:    a paste of KiB at the end of an empty answer, until the next prompt shows;
//   middle: a paste of KiB/10 after Home into an answer already KiB/10 long.
// The best wall time of each is kept, over the given number of runs. It prints the figures and
// their ratios against the targets (2 for the end paste, 3 for the middle one).
// Memory is counted as what reading the name cost: the program's peak resident set once the next
// prompt shows, less its resident set at the name's prompt (both from /proc/PID/status), so that
// what it holds before any name (code, libraries, buffers) is not set against the name. That
// growth, for the end paste, is set against the same through pipes (target 2) and against the
// name's own size (target 2.5); of the runs, the largest growth is kept.
// Last, the cost of one key typed: at the start of a line of KiB, and at the end of a short line
// (10 letters, then the keys themselves), 500 keys each, each sent once the program has answered
// the one before; the CPU time the program spent on them (from /proc/PID/schedstat) and the
// bytes it wrote, per key.
#include "bench_support.h"
#include "process.h"
#include "pty_program.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using bench::against_target;
using bench::MemoryGrowth;
using testing_support::PtyProgram;

constexpr int rows = 24;
constexpr int columns = 80;
constexpr auto deadline = std::chrono::minutes(5);

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Whether the last part of what was written holds `text`: a long paste is not searched again
// from its start at each read.
bool ends_with_text(const std::string& written, const std::string& text)
{
    const std::size_t tail = 65536;
    return written.find(text, written.size() > tail ? written.size() - tail : 0) !=
           std::string::npos;
}

// Types `keys` from a thread of its own while the caller reads, and waits for `done`.
double time_paste(PtyProgram& program, const std::string& keys, const std::string& done_text)
{
    const auto start = Clock::now();
    std::thread typist([&] { program.type(keys); });
    const bool done = program.read_until(
        [&](const std::string& written) { return ends_with_text(written, done_text); }, deadline);
    const double seconds = seconds_since(start);
    typist.join();
    if (!done) {
        (void)std::fprintf(stderr, "the paste never ended with \"%s\"\n", done_text.c_str());
        std::exit(1);
    }
    return seconds;
}

void finish_the_pass(PtyProgram& program)
{
    program.type("7\r2\rxxx");
    if (program.wait_for_exit(deadline) != "exit 0") {
        (void)std::fprintf(stderr, "the program did not end well\n");
        std::exit(1);
    }
}

// The paste's time, and in `memory` what the program held at the name's prompt and at its peak
// once it has the name.
double program_end_paste(std::size_t bytes, MemoryGrowth& memory, bool marked = false)
{
    PtyProgram program({OPERAZIONI_PATH}, rows, columns);
    if (!program.read_until_contains("Nominativo: ", deadline)) {
        (void)std::fprintf(stderr, "the program never asked for the name\n");
        std::exit(1);
    }
    memory.before_kib = bench::status_kib(program.pid(), "VmRSS");
    // Marked as a terminal marks a paste once the editor asks for it (bracketed paste).
    const std::string paste = marked ? "\x1b[200~" + std::string(bytes, 'a') + "\r\x1b[201~"
                                     : std::string(bytes, 'a') + "\r";
    const double seconds = time_paste(program, paste, "N1: ");
    memory.peak_kib = bench::status_kib(program.pid(), "VmHWM");
    finish_the_pass(program);
    return seconds;
}

double program_middle_paste(std::size_t bytes)
{
    PtyProgram program({OPERAZIONI_PATH}, rows, columns);
    (void)program.read_until_contains("Nominativo: ");
    // Home: the top of the line is drawn, and the cursor goes back after the prompt.
    (void)time_paste(program, std::string(bytes, 'a') + "\x1b[H", "\r\x1b[12C");
    program.read_for(std::chrono::milliseconds(300));
    const double seconds = time_paste(program, std::string(bytes, 'b') + "\r", "N1: ");
    finish_the_pass(program);
    return seconds;
}

double floor_paste(std::size_t bytes)
{
    PtyProgram floor({FLOOR_PATH, std::to_string(bytes)}, rows, columns);
    (void)floor.read_until_contains("> ");
    const double seconds = time_paste(floor, std::string(bytes, 'a'), "N1: ");
    const std::string status = floor.wait_for_exit(deadline);
    if (status != "exit 0") {
        (void)std::fprintf(stderr, "the floor did not end well: %s\n", status.c_str());
        std::exit(1);
    }
    return seconds;
}

// The CPU time the process has had, in seconds.
double cpu_seconds(int pid)
{
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    double nanoseconds = 0;
    if (!(schedstat >> nanoseconds)) {
        (void)std::fprintf(stderr, "no CPU time for process %d\n", pid);
        std::exit(1);
    }
    return nanoseconds / 1e9;
}

struct KeyCost {
    double cpu_ms = 0;
    double bytes = 0;
};

// Types `count` keys one after another into a line of `line_bytes` letters, after Home or not,
// each once the program has written something for the one before. The letters go through the
// alphabet, so that every row shown changes as a key shifts them all.
KeyCost key_cost(std::size_t line_bytes, bool at_start, int count)
{
    std::string line(line_bytes, ' ');
    for (std::size_t at = 0; at < line.size(); ++at) {
        line[at] = static_cast<char>('a' + (at % 26));
    }
    PtyProgram program({OPERAZIONI_PATH}, rows, columns);
    (void)program.read_until_contains("Nominativo: ");
    (void)time_paste(program, line + (at_start ? "\x1b[H" : ""),
                     at_start ? "\r\x1b[12C" : line.substr(0, 40));
    program.read_for(std::chrono::milliseconds(300));
    const double cpu_before = cpu_seconds(program.pid());
    const std::size_t written_before = program.transcript().size();
    for (int key = 0; key < count; ++key) {
        const std::size_t before = program.transcript().size();
        program.type("k");
        if (!program.read_until([&](const std::string& written) { return written.size() > before; },
                                deadline)) {
            (void)std::fprintf(stderr, "a key typed was never answered\n");
            std::exit(1);
        }
    }
    program.read_for(std::chrono::milliseconds(100));
    const KeyCost cost{(cpu_seconds(program.pid()) - cpu_before) * 1000 / count,
                       static_cast<double>(program.transcript().size() - written_before) / count};
    program.type("\r");
    (void)program.read_until_contains("N1: ", deadline);
    finish_the_pass(program);
    return cost;
}

// The same through pipes, the whole name written once the program asks for it.
MemoryGrowth piped_growth(std::size_t bytes)
{
    const std::string name = std::string(bytes, 'a') + "\n";
    MemoryGrowth memory;
    const auto run = testing_support::run_process_in_parts(
        {OPERAZIONI_PATH},
        {{"Nominativo: ", name,
          [&](int pid) { memory.before_kib = bench::status_kib(pid, "VmRSS"); }},
         {"N1: ", "7\n2\n", [&](int pid) { memory.peak_kib = bench::status_kib(pid, "VmHWM"); }}});
    if (run.timed_out || testing_support::describe_wait_status(run.wait_status) != "exit 0") {
        (void)std::fprintf(stderr, "the program did not end well through a pipe\n");
        std::exit(1);
    }
    return memory;
}

void report_time(const char* name, double program, double floor, double target)
{
    std::printf("%-7s program %.3f s, floor %.3f s: %.2f times the floor (%s)\n", name, program,
                floor, program / floor, against_target(program / floor, target).c_str());
}

constexpr double growth_to_name_target = 2.5;
constexpr double terminal_to_pipe_target = 2.0;

// One line that starts with `name`: the growth, and against the name's size when `against_name`.
void report_growth(const char* name, const MemoryGrowth& memory, std::size_t kib, bool against_name)
{
    std::printf("%s %ld KiB at the peak less %ld KiB at the prompt: %ld KiB", name, memory.peak_kib,
                memory.before_kib, memory.growth_kib());
    if (against_name) {
        const double times_name =
            static_cast<double>(memory.growth_kib()) / static_cast<double>(kib);
        std::printf(", %.2f times the name (%s)", times_name,
                    against_target(times_name, growth_to_name_target).c_str());
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    const std::span arguments(argv, static_cast<std::size_t>(argc));
    const long kib_argument = bench::positive_argument(arguments, 1, 1024);
    const long runs = bench::positive_argument(arguments, 2, 3);
    const bool marked = arguments.size() > 3 && std::string_view(arguments[3]) == "marked";
    if (kib_argument == 0 || runs == 0 || arguments.size() > 4 ||
        (arguments.size() > 3 && !marked)) {
        (void)std::fputs("usage: paste_benchmark [KiB [runs [marked]]]\n", stderr);
        return 2;
    }
    const auto kib = static_cast<std::size_t>(kib_argument);
    const std::size_t end_bytes = kib * 1024;
    const std::size_t middle_bytes = end_bytes / 10;
    if (marked) {
        MemoryGrowth largest;
        double seconds = 1e300;
        for (long run = 0; run < runs; ++run) {
            MemoryGrowth memory;
            seconds = std::min(seconds, program_end_paste(end_bytes, memory, true));
            largest = memory.growth_kib() > largest.growth_kib() ? memory : largest;
        }
        std::printf("marked paste of %zu KiB: best of %ld runs %.3f s; memory while the name is "
                    "read, the largest of the runs:\n",
                    kib, runs, seconds);
        report_growth("  on a terminal:", largest, kib, true);
        return 0;
    }

    double end_program = 1e300;
    double end_floor = 1e300;
    double middle_program = 1e300;
    double middle_floor = 1e300;
    MemoryGrowth on_terminal;
    for (long run = 0; run < runs; ++run) {
        MemoryGrowth memory;
        end_program = std::min(end_program, program_end_paste(end_bytes, memory));
        on_terminal = memory.growth_kib() > on_terminal.growth_kib() ? memory : on_terminal;
        end_floor = std::min(end_floor, floor_paste(end_bytes));
        middle_program = std::min(middle_program, program_middle_paste(middle_bytes));
        middle_floor = std::min(middle_floor, floor_paste(middle_bytes));
    }
    const MemoryGrowth through_pipe = piped_growth(end_bytes);

    std::printf("paste of %zu KiB at the end of an empty answer, and of %zu KiB after Home into "
                "%zu KiB; best of %ld runs\n",
                kib, middle_bytes / 1024, middle_bytes / 1024, runs);
    report_time("end", end_program, end_floor, 2.0);
    report_time("middle", middle_program, middle_floor, 3.0);
    std::printf("memory while the name is read: the program's peak resident set once it has the "
                "name, less its resident set at the name's prompt (on a terminal, the largest "
                "of the runs)\n");
    report_growth("  on a terminal: ", on_terminal, kib, true);
    report_growth("  through a pipe:", through_pipe, kib, false);
    const double terminal_to_pipe = static_cast<double>(on_terminal.growth_kib()) /
                                    static_cast<double>(through_pipe.growth_kib());
    std::printf("  on a terminal against through a pipe: %.2f times (%s)\n", terminal_to_pipe,
                against_target(terminal_to_pipe, terminal_to_pipe_target).c_str());
    constexpr int keys = 500;
    const KeyCost at_start = key_cost(end_bytes, true, keys);
    const KeyCost short_line = key_cost(10, false, keys);
    std::printf("a key typed at the start of the %zu KiB line: %.3f ms of CPU, %.0f bytes "
                "written; at the end of a short line: %.3f ms, %.0f bytes (%d keys each)\n",
                kib, at_start.cpu_ms, at_start.bytes, short_line.cpu_ms, short_line.bytes, keys);
    return 0;
}
