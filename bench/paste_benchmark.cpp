// How fast, and in how much memory, the line editor takes a paste on a terminal.
//
//   paste_benchmark [KiB [runs]]      (defaults: 1024 KiB, 3 runs)
//   paste_benchmark KiB 1 marked      only the peak memory of a marked paste of KiB
//
// Two pastes, each through a pseudo-terminal, against a floor: paste_floor, which only turns off
// canonical input and echo, reads the same bytes in blocks, keeps them and writes each block
// back, then shows the next prompt. Both are timed from the first byte to that prompt.
//   end:    a paste of KiB at the end of an empty answer, until the next prompt shows;
//   middle: a paste of KiB/10 after Home into an answer already KiB/10 long.
// The best wall time of each is kept, over the given number of runs. It prints the figures and
// their ratios against the targets (2 for the end paste, 3 for the middle one), with the peak
// memory of the end paste against that of the same name through a pipe (target 2) and against
// the name's own size (target 2.5).
// Last, the cost of one key typed: at the start of a line of KiB, and at the end of a short line
// (10 letters, then the keys themselves), 500 keys each, each sent once the program has answered
// the one before; the CPU time the program spent on them (from /proc/PID/schedstat) and the
// bytes it wrote, per key.
#include "process.h"
#include "pty_program.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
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

double program_end_paste(std::size_t bytes, long& peak_memory_kib, bool marked = false)
{
    PtyProgram program({OPERAZIONI_PATH}, rows, columns);
    (void)program.read_until_contains("Nominativo: ");
    // Marked as a terminal marks a paste once the editor asks for it (bracketed paste).
    const std::string paste = marked ? "\x1b[200~" + std::string(bytes, 'a') + "\r\x1b[201~"
                                     : std::string(bytes, 'a') + "\r";
    const double seconds = time_paste(program, paste, "N1: ");
    finish_the_pass(program);
    peak_memory_kib = program.peak_memory_kib();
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
        line[at] = static_cast<char>('a' + at % 26);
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

void report(const char* name, double program, double floor, double target)
{
    std::printf("%-7s program %.3f s, floor %.3f s: %.2f times the floor (target: at most %.1f)\n",
                name, program, floor, program / floor, target);
}

std::size_t number_or(const char* text, std::size_t fallback)
{
    std::size_t value = fallback;
    const std::string_view digits(text);
    (void)std::from_chars(digits.data(), std::to_address(digits.end()), value);
    return value;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::span arguments(argv, static_cast<std::size_t>(argc));
    const std::size_t kib = arguments.size() > 1 ? number_or(arguments[1], 1024) : 1024;
    const auto runs = static_cast<int>(arguments.size() > 2 ? number_or(arguments[2], 3) : 3);
    const std::size_t end_bytes = kib * 1024;
    const std::size_t middle_bytes = end_bytes / 10;
    if (arguments.size() > 3 && std::string_view(arguments[3]) == "marked") {
        long peak = 0;
        const double seconds = program_end_paste(end_bytes, peak, true);
        std::printf("marked paste of %zu KiB: %.2f s, peak memory %ld KiB, %.2f times the name "
                    "(target: at most 2.5)\n",
                    kib, seconds, peak, static_cast<double>(peak) / static_cast<double>(kib));
        return 0;
    }

    double end_program = 1e300;
    double end_floor = 1e300;
    double middle_program = 1e300;
    double middle_floor = 1e300;
    long peak_kib = 0;
    for (int run = 0; run < runs; ++run) {
        long peak = 0;
        end_program = std::min(end_program, program_end_paste(end_bytes, peak));
        peak_kib = std::max(peak_kib, peak);
        end_floor = std::min(end_floor, floor_paste(end_bytes));
        middle_program = std::min(middle_program, program_middle_paste(middle_bytes));
        middle_floor = std::min(middle_floor, floor_paste(middle_bytes));
    }
    const auto piped =
        testing_support::run_process({OPERAZIONI_PATH}, std::string(end_bytes, 'a') + "\n7\n2\n");

    std::printf("paste of %zu KiB at the end of an empty answer, and of %zu KiB after Home into "
                "%zu KiB; best of %d runs\n",
                kib, middle_bytes / 1024, middle_bytes / 1024, runs);
    report("end", end_program, end_floor, 2.0);
    report("middle", middle_program, middle_floor, 3.0);
    std::printf("peak memory: %ld KiB on a terminal, %ld KiB through a pipe: %.2f times "
                "(target: at most 2.0); %.2f times the name (target: at most 2.5)\n",
                peak_kib, piped.peak_memory_kib,
                static_cast<double>(peak_kib) / static_cast<double>(piped.peak_memory_kib),
                static_cast<double>(peak_kib) / static_cast<double>(kib));
    constexpr int keys = 500;
    const KeyCost at_start = key_cost(end_bytes, true, keys);
    const KeyCost short_line = key_cost(10, false, keys);
    std::printf("a key typed at the start of the %zu KiB line: %.3f ms of CPU, %.0f bytes "
                "written; at the end of a short line: %.3f ms, %.0f bytes (%d keys each)\n",
                kib, at_start.cpu_ms, at_start.bytes, short_line.cpu_ms, short_line.bytes, keys);
    return 0;
}
