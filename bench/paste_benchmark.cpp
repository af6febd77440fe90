// How fast, and in how much memory, the line editor takes a paste on a terminal, against the
// least a program can do with the same bytes.
//
//   paste_benchmark [runs [program]]   every figure, the best of runs (default 3); `program` runs
//                                      another build of operazioni in place of this one
//   paste_benchmark marked KiB [runs]  only the memory of a marked (bracketed) paste of KiB
//
// Every paste goes through a pseudo-terminal of 24 x 80, and so does the floor, paste_floor,
// which only turns off canonical input and echo, reads the same bytes in blocks, keeps them and
// writes each block back, then shows the next prompt. Both are timed from the first byte to that
// prompt. The figures, each set against its target:
//   end:    4 MiB pasted at the end of an empty answer, against the floor (at most 1.3 times);
//   after Home: 800 KiB pasted after Home into an answer already 800 KiB long, against the floor
//           pasting 800 KiB (at most 1.5 times); and the same from 1 to 16 MiB, the wall time
//           and the program's CPU time of each fitted by least squares to a n + b n^2 (n in
//           MiB), with the share of b n^2 in the fit at 16 MiB (at most 0.1: the time grows
//           with the text, not with its square; the CPU time is the one load does not stretch);
//   bytes:  what the program wrote for the end paste against the text pasted, and for the
//           paste after Home against the answer's whole text, whose every row it shifts (at most
//           1.1 times each);
//   memory: what reading a 32 MiB name cost (the peak resident set once the next prompt shows,
//           less the resident set at the name's prompt, both from /proc/PID/status), against
//           the name (at most 2 times), and against the same through pipes (at most 2 times);
//   a key:  500 keys typed one at a time at the start of a 1 MiB line, each once the one before
//           is answered: the CPU time spent on each (from /proc/PID/schedstat), the least of the
//           runs, against the floor's for the same keys after the same line (at most 1.5
//           times), and the bytes written; and, with no target, the same at the end of a short
//           line.
#include "bench_support.h"
#include "process.h"
#include "pty_program.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using bench::against_target;
using bench::MemoryGrowth;
using testing_support::PtyProgram;

constexpr int rows = 24;
constexpr int columns = 80;
constexpr auto deadline = std::chrono::minutes(5);
constexpr std::size_t mebibyte = std::size_t{1024} * 1024;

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

// What one paste cost: its time, and the bytes written for it.
struct Paste {
    double seconds = 0;
    std::size_t written = 0;
    double cpu_seconds = 0;  // the program's, where it is counted
};

// Types `keys` from a thread of its own while the caller reads, and waits for `done`.
Paste time_paste(PtyProgram& program, const std::string& keys, const std::string& done_text)
{
    const std::size_t before = program.transcript().size();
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
    return {seconds, program.transcript().size() - before};
}

void finish_the_pass(PtyProgram& program)
{
    program.type("7\r2\rxxx");
    if (program.wait_for_exit(deadline) != "exit 0") {
        (void)std::fprintf(stderr, "the program did not end well\n");
        std::exit(1);
    }
}

// The paste's time and bytes, and in `memory` what the program held at the name's prompt and at
// its peak once it has the name.
Paste program_end_paste(const std::string& path, std::size_t bytes, MemoryGrowth& memory,
                        bool marked = false)
{
    PtyProgram program({path}, rows, columns);
    if (!program.read_until_contains("Nominativo: ", deadline)) {
        (void)std::fprintf(stderr, "the program never asked for the name\n");
        std::exit(1);
    }
    memory.before_kib = bench::status_kib(program.pid(), "VmRSS");
    // Marked as a terminal marks a paste once the editor asks for it (bracketed paste).
    const std::string paste = marked ? "\x1b[200~" + std::string(bytes, 'a') + "\r\x1b[201~"
                                     : std::string(bytes, 'a') + "\r";
    const Paste paste_cost = time_paste(program, paste, "N1: ");
    memory.peak_kib = bench::status_kib(program.pid(), "VmHWM");
    finish_the_pass(program);
    return paste_cost;
}

// `bytes` pasted after Home into an answer already `bytes` long, until the next prompt.
Paste program_paste_after_home(const std::string& path, std::size_t bytes)
{
    PtyProgram program({path}, rows, columns);
    (void)program.read_until_contains("Nominativo: ");
    // Home: the top of the line is drawn, and the cursor goes back after the prompt.
    (void)time_paste(program, std::string(bytes, 'a') + "\x1b[H", "\r\x1b[12C");
    program.read_for(std::chrono::milliseconds(300));
    const double cpu_before = cpu_seconds(program.pid());
    Paste paste = time_paste(program, std::string(bytes, 'b') + "\r", "N1: ");
    paste.cpu_seconds = cpu_seconds(program.pid()) - cpu_before;
    finish_the_pass(program);
    return paste;
}

Paste floor_paste(std::size_t bytes)
{
    PtyProgram floor({FLOOR_PATH, std::to_string(bytes)}, rows, columns);
    (void)floor.read_until_contains("> ");
    const Paste paste = time_paste(floor, std::string(bytes, 'a'), "N1: ");
    const std::string status = floor.wait_for_exit(deadline);
    if (status != "exit 0") {
        (void)std::fprintf(stderr, "the floor did not end well: %s\n", status.c_str());
        std::exit(1);
    }
    return paste;
}

struct KeyCost {
    double cpu_ms = 0;
    double bytes = 0;
};

// The letters of the alphabet over and over, so that every row shown changes as a key shifts
// them all.
std::string alphabet_line(std::size_t bytes)
{
    std::string line(bytes, ' ');
    for (std::size_t at = 0; at < line.size(); ++at) {
        line[at] = static_cast<char>('a' + (at % 26));
    }
    return line;
}

// `count` keys typed one after another into `program`, each once it has written something for
// the one before: the CPU time it spent and the bytes it wrote, per key.
KeyCost type_keys(PtyProgram& program, int count)
{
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
    return {(cpu_seconds(program.pid()) - cpu_before) * 1000 / count,
            static_cast<double>(program.transcript().size() - written_before) / count};
}

// Keys into a line of `line_bytes` letters, after Home or not.
KeyCost key_cost(const std::string& path, std::size_t line_bytes, bool at_start, int count)
{
    const std::string line = alphabet_line(line_bytes);
    PtyProgram program({path}, rows, columns);
    (void)program.read_until_contains("Nominativo: ");
    (void)time_paste(program, line + (at_start ? "\x1b[H" : ""),
                     at_start ? "\r\x1b[12C" : line.substr(0, 40));
    const KeyCost cost = type_keys(program, count);
    program.type("\r");
    (void)program.read_until_contains("N1: ", deadline);
    finish_the_pass(program);
    return cost;
}

// The floor's keys: the same line read and echoed, then the keys one at a time.
KeyCost floor_key_cost(std::size_t line_bytes, int count)
{
    const std::string line = alphabet_line(line_bytes);
    // One byte more than the keys, typed once they are counted: the floor ends when it has
    // them all, and its CPU time goes with it.
    PtyProgram floor({FLOOR_PATH, std::to_string(line_bytes + static_cast<std::size_t>(count) + 1)},
                     rows, columns);
    (void)floor.read_until_contains("> ");
    // Every byte of the line echoed, so that no echo of it is counted against the keys.
    std::thread typist([&] { floor.type(line); });
    const bool echoed = floor.read_until(
        [&](const std::string& written) { return written.size() >= line_bytes + 2; }, deadline);
    typist.join();
    if (!echoed) {
        (void)std::fprintf(stderr, "the floor never echoed the line\n");
        std::exit(1);
    }
    const KeyCost cost = type_keys(floor, count);
    floor.type("k");
    (void)floor.read_until_contains("N1: ", deadline);
    if (floor.wait_for_exit(deadline) != "exit 0") {
        (void)std::fprintf(stderr, "the floor did not end well\n");
        std::exit(1);
    }
    return cost;
}

// The same through pipes, the whole name written once the program asks for it.
MemoryGrowth piped_growth(const std::string& path, std::size_t bytes)
{
    const std::string name = std::string(bytes, 'a') + "\n";
    MemoryGrowth memory;
    const auto run = testing_support::run_process_in_parts(
        {path},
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
    std::printf("%-10s program %.3f s, floor %.3f s: %.2f times the floor (%s)\n", name, program,
                floor, program / floor, against_target(program / floor, target).c_str());
}

void report_bytes(const char* name, std::size_t written, std::size_t text, std::size_t floor)
{
    const double ratio = static_cast<double>(written) / static_cast<double>(text);
    std::printf("%-10s %zu bytes written for %zu of text (the floor %zu): %.3f times the text "
                "(%s)\n",
                name, written, text, floor, ratio, against_target(ratio, 1.1).c_str());
}

// One line that starts with `name`: the growth, and against the name's size when `against_name`.
void report_growth(const char* name, const MemoryGrowth& memory, std::size_t kib, bool against_name,
                   double target)
{
    std::printf("%s %ld KiB at the peak less %ld KiB at the prompt: %ld KiB", name, memory.peak_kib,
                memory.before_kib, memory.growth_kib());
    if (against_name) {
        const double times_name =
            static_cast<double>(memory.growth_kib()) / static_cast<double>(kib);
        std::printf(", %.2f times the name (%s)", times_name,
                    against_target(times_name, target).c_str());
    }
    std::printf("\n");
}

constexpr std::size_t end_bytes = 4 * mebibyte;
constexpr std::size_t after_home_bytes = std::size_t{800} * 1024;
constexpr std::array<double, 5> fitted_mib = {1, 2, 4, 8, 16};
constexpr std::size_t memory_bytes = 32 * mebibyte;
constexpr std::size_t key_line_bytes = mebibyte;
constexpr int keys = 500;

// Times t measured at sizes n, fitted by least squares to a n + b n^2.
struct Fit {
    double linear = 0;
    double square = 0;
};

Fit fit_linear_and_square(std::span<const double> sizes, std::span<const double> times)
{
    double n2 = 0;
    double n3 = 0;
    double n4 = 0;
    double nt = 0;
    double n2t = 0;
    for (std::size_t at = 0; at < sizes.size(); ++at) {
        const double n = sizes[at];
        n2 += n * n;
        n3 += n * n * n;
        n4 += n * n * n * n;
        nt += n * times[at];
        n2t += n * n * times[at];
    }
    const double determinant = n2 * n4 - n3 * n3;
    return {(nt * n4 - n2t * n3) / determinant, (n2 * n2t - n3 * nt) / determinant};
}

// The times after Home from 1 to 16 MiB, their fit, and the share of its square at 16 MiB.
void report_fit(const char* what, std::span<const double> times)
{
    std::printf("after Home, 1 to 16 MiB, %s time:", what);
    for (std::size_t size = 0; size < fitted_mib.size(); ++size) {
        std::printf(" %.0f MiB %.3f s%s", fitted_mib.at(size), times[size],
                    size + 1 < fitted_mib.size() ? "," : "\n");
    }
    const Fit fit = fit_linear_and_square(fitted_mib, times);
    const double n = fitted_mib.back();
    const double square_share = fit.square * n * n / (fit.linear * n + fit.square * n * n);
    std::printf("  fitted: %.4f n + %.6f n^2 seconds (n in MiB); the square's share at %.0f MiB "
                "%.3f (%s)\n",
                fit.linear, fit.square, n, square_share, against_target(square_share, 0.1).c_str());
}

int marked_memory(std::span<char*> arguments)
{
    const long kib = bench::positive_argument(arguments, 2, 0);
    const long runs = bench::positive_argument(arguments, 3, 3);
    if (kib == 0 || runs == 0 || arguments.size() > 4) {
        (void)std::fputs("usage: paste_benchmark marked KiB [runs]\n", stderr);
        return 2;
    }
    MemoryGrowth largest;
    double seconds = 1e300;
    for (long run = 0; run < runs; ++run) {
        MemoryGrowth memory;
        seconds =
            std::min(seconds, program_end_paste(OPERAZIONI_PATH,
                                                static_cast<std::size_t>(kib) * 1024, memory, true)
                                  .seconds);
        largest = memory.growth_kib() > largest.growth_kib() ? memory : largest;
    }
    std::printf("marked paste of %ld KiB: best of %ld runs %.3f s; memory while the name is "
                "read, the largest of the runs:\n",
                kib, runs, seconds);
    report_growth("  on a terminal:", largest, static_cast<std::size_t>(kib), true, 2.5);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::span arguments(argv, static_cast<std::size_t>(argc));
    (void)std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes, through a pipe too
    if (arguments.size() > 1 && std::string_view(arguments[1]) == "marked") {
        return marked_memory(arguments);
    }
    const long runs = bench::positive_argument(arguments, 1, 3);
    if (runs == 0 || arguments.size() > 3) {
        (void)std::fputs("usage: paste_benchmark [runs [program]]\n"
                         "       paste_benchmark marked KiB [runs]\n",
                         stderr);
        return 2;
    }
    const std::string program = arguments.size() > 2 ? arguments[2] : OPERAZIONI_PATH;
    std::printf("program %s, best of %ld runs\n", program.c_str(), runs);

    Paste end{1e300, 0};
    Paste end_floor{1e300, 0};
    Paste after_home{1e300, 0};
    Paste after_home_floor{1e300, 0};
    std::vector<double> fitted_times(fitted_mib.size(), 1e300);
    std::vector<double> fitted_cpu(fitted_mib.size(), 1e300);
    MemoryGrowth on_terminal;
    for (long run = 0; run < runs; ++run) {
        MemoryGrowth unused;
        const auto best = [](Paste& kept, const Paste& now) {
            kept = now.seconds < kept.seconds ? now : kept;
        };
        best(end, program_end_paste(program, end_bytes, unused));
        best(end_floor, floor_paste(end_bytes));
        best(after_home, program_paste_after_home(program, after_home_bytes));
        best(after_home_floor, floor_paste(after_home_bytes));
        for (std::size_t size = 0; size < fitted_mib.size(); ++size) {
            const auto bytes = static_cast<std::size_t>(fitted_mib.at(size)) * mebibyte;
            const Paste paste = program_paste_after_home(program, bytes);
            fitted_times[size] = std::min(fitted_times[size], paste.seconds);
            fitted_cpu[size] = std::min(fitted_cpu[size], paste.cpu_seconds);
        }
        MemoryGrowth memory;
        (void)program_end_paste(program, memory_bytes, memory);
        on_terminal = memory.growth_kib() > on_terminal.growth_kib() ? memory : on_terminal;
    }
    const MemoryGrowth through_pipe = piped_growth(program, memory_bytes);

    report_time("end", end.seconds, end_floor.seconds, 1.3);
    report_time("after Home", after_home.seconds, after_home_floor.seconds, 1.5);
    report_fit("wall", fitted_times);
    report_fit("CPU", fitted_cpu);
    report_bytes("end", end.written, end_bytes, end_floor.written);
    report_bytes("after Home", after_home.written, 2 * after_home_bytes, after_home_floor.written);
    std::printf("memory while a name of %zu MiB is read: the program's peak resident set once "
                "it has the name, less its resident set at the name's prompt (on a terminal, "
                "the largest of the runs)\n",
                memory_bytes / mebibyte);
    report_growth("  on a terminal: ", on_terminal, memory_bytes / 1024, true, 2.0);
    report_growth("  through a pipe:", through_pipe, memory_bytes / 1024, false, 0);
    const double terminal_to_pipe = static_cast<double>(on_terminal.growth_kib()) /
                                    static_cast<double>(through_pipe.growth_kib());
    std::printf("  on a terminal against through a pipe: %.2f times (%s)\n", terminal_to_pipe,
                against_target(terminal_to_pipe, 2.0).c_str());
    // The least CPU time of the runs: a busy machine only ever adds to it.
    const auto least = [](const KeyCost& kept, const KeyCost& now) {
        return now.cpu_ms < kept.cpu_ms ? now : kept;
    };
    KeyCost at_start{1e300, 0};
    KeyCost floor_keys{1e300, 0};
    KeyCost short_line{1e300, 0};
    for (long run = 0; run < runs; ++run) {
        at_start = least(at_start, key_cost(program, key_line_bytes, true, keys));
        floor_keys = least(floor_keys, floor_key_cost(key_line_bytes, keys));
        short_line = least(short_line, key_cost(program, 10, false, keys));
    }
    std::printf("a key at the start of a %zu KiB line: %.4f ms of CPU, %.0f bytes written; the "
                "floor %.4f ms, %.0f bytes: %.2f times the floor's CPU (%s)\n",
                key_line_bytes / 1024, at_start.cpu_ms, at_start.bytes, floor_keys.cpu_ms,
                floor_keys.bytes, at_start.cpu_ms / floor_keys.cpu_ms,
                against_target(at_start.cpu_ms / floor_keys.cpu_ms, 1.5).c_str());
    std::printf("a key at the end of a short line: %.4f ms of CPU, %.0f bytes written (%d keys "
                "each)\n",
                short_line.cpu_ms, short_line.bytes, keys);
    return 0;
}
