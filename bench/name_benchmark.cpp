// How fast, and in how much memory, the program takes a very long name.
//
//   name_benchmark [MiB [runs]]      (defaults: 256 MiB, 3 runs)
//
// It pipes a one-word name of the given size, then "7" and "2", through operazioni and through
// a floor program that only reads the same bytes into memory. The two alternate; the best wall
// time of each is kept. In each run the program also takes the name once more, written when it
// asks for it, for what reading the name costs in memory: its peak resident set at the next
// prompt less its resident set at the name's prompt (the largest of the runs is kept). It prints
// the figures, their ratios against the targets, and exits non-zero if the program's results
// were wrong.
#include "bench_support.h"
#include "process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

namespace {

using bench::against_target;
using bench::MemoryGrowth;
using bench::positive_argument;
using bench::status_kib;
using testing_support::describe_wait_status;
using testing_support::ProcessOptions;
using testing_support::run_process;
using testing_support::run_process_in_parts;

constexpr double time_target = 2.0;    // at most this many times the floor's wall time
constexpr double memory_target = 2.2;  // what the name costs, at most this many times its size

constexpr std::string_view expected_output =
    "Nominativo: N1: N2: Elaborazione in corso \n"
    "Somma: 9\nDifferenza: 5\nProdotto: 14\nQuoziente: 3.5\n";

struct Best {
    double seconds = 1e300;
    bool right = true;
};

void run_once(const char* program, const std::string& input, Best& best, bool check_output)
{
    ProcessOptions options;
    options.deadline = std::chrono::minutes(10);
    const auto start = std::chrono::steady_clock::now();
    const auto run = run_process({program}, input, options);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    best.seconds = std::min(best.seconds, wall.count());
    if (run.timed_out || describe_wait_status(run.wait_status) != "exit 0" ||
        (check_output && (run.out != expected_output || !run.err.empty()))) {
        best.right = false;
    }
}

// The name written once the program asks for it, and the numbers once it asks for the first.
MemoryGrowth memory_growth(std::string_view name, Best& program)
{
    MemoryGrowth memory;
    ProcessOptions options;
    options.deadline = std::chrono::minutes(10);
    const auto run = run_process_in_parts(
        {OPERAZIONI_PATH},
        {{"Nominativo: ", name, [&](int pid) { memory.before_kib = status_kib(pid, "VmRSS"); }},
         {"N1: ", "7\n2\n", [&](int pid) { memory.peak_kib = status_kib(pid, "VmHWM"); }}},
        options);
    if (run.timed_out || describe_wait_status(run.wait_status) != "exit 0" ||
        run.out != expected_output || !run.err.empty()) {
        program.right = false;
    }
    return memory;
}

double mebibytes(long kib)
{
    return static_cast<double>(kib) / 1024.0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::span arguments(argv, static_cast<std::size_t>(argc));
    const long name_mib = positive_argument(arguments, 1, 256);
    const long runs = positive_argument(arguments, 2, 3);
    if (name_mib == 0 || runs == 0) {
        (void)std::fputs("usage: name_benchmark [MiB [runs]]\n", stderr);
        return 2;
    }
    const auto name_bytes = static_cast<std::size_t>(name_mib) << 20U;
    std::string input(name_bytes, 'x');
    input += "\n7\n2\n";
    const std::string_view name(input.data(), name_bytes + 1);

    Best program;
    Best floor;
    MemoryGrowth memory;
    for (long run = 0; run < runs; ++run) {
        run_once(OPERAZIONI_PATH, input, program, true);
        run_once(FLOOR_PATH, input, floor, false);
        const MemoryGrowth this_run = memory_growth(name, program);
        memory = this_run.growth_kib() > memory.growth_kib() ? this_run : memory;
    }

    const double time_ratio = program.seconds / floor.seconds;
    const double memory_ratio =
        static_cast<double>(memory.growth_kib()) * 1024.0 / static_cast<double>(name_bytes);
    std::printf("name of %ld MiB, best of %ld runs each\n", name_mib, runs);
    std::printf("operazioni: %.3f s\n", program.seconds);
    std::printf("floor:      %.3f s\n", floor.seconds);
    std::printf("time ratio:   %.2f (%s)\n", time_ratio,
                against_target(time_ratio, time_target).c_str());
    std::printf("memory while the name is read: %.1f MiB at the peak less %.1f MiB at the "
                "prompt: %.1f MiB (the largest of the runs)\n",
                mebibytes(memory.peak_kib), mebibytes(memory.before_kib),
                mebibytes(memory.growth_kib()));
    std::printf("memory ratio: %.2f of the name's size (%s)\n", memory_ratio,
                against_target(memory_ratio, memory_target).c_str());
    std::printf("results: %s\n", program.right && floor.right ? "right" : "WRONG");
    return program.right && floor.right ? 0 : 1;
}
