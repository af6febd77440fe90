// How fast, and in how much memory, the program takes a very long name.
//
//   name_benchmark [MiB [runs]]      (defaults: 256 MiB, 3 runs)
//
// It pipes a one-word name of the given size, then "7" and "2", through operazioni and through
// a floor program that only reads the same bytes into memory. The two alternate; the best wall
// time and the peak memory (from wait4) of each are kept. It prints both, their ratios against
// the targets, and exits non-zero if the program's results were wrong.
#include "process.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

namespace {

using testing_support::describe_wait_status;
using testing_support::ProcessOptions;
using testing_support::run_process;

constexpr double time_target = 2.0;    // at most this many times the floor's wall time
constexpr double memory_target = 2.2;  // peak memory at most this many times the name's size

constexpr std::string_view expected_output =
    "Nominativo: N1: N2: Elaborazione in corso \n"
    "Somma: 9\nDifferenza: 5\nProdotto: 14\nQuoziente: 3.5\n";

struct Best {
    double seconds = 1e300;
    long peak_memory_kib = 0;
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
    best.peak_memory_kib = std::max(best.peak_memory_kib, run.peak_memory_kib);
    if (run.timed_out || describe_wait_status(run.wait_status) != "exit 0" ||
        (check_output && (run.out != expected_output || !run.err.empty()))) {
        best.right = false;
    }
}

// A positive whole number from the command line, or the default when it is absent.
// Anything else gives 0, which main turns into the usage message.
long positive_argument(std::span<char*> arguments, std::size_t index, long absent)
{
    if (index >= arguments.size()) {
        return absent;
    }
    const std::string_view text = arguments[index];
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && value > 0 ? value : 0;
}

double mebibytes(double bytes)
{
    return bytes / (1024.0 * 1024.0);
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

    Best program;
    Best floor;
    for (long run = 0; run < runs; ++run) {
        run_once(OPERAZIONI_PATH, input, program, true);
        run_once(FLOOR_PATH, input, floor, false);
    }

    const double time_ratio = program.seconds / floor.seconds;
    const double memory_ratio =
        static_cast<double>(program.peak_memory_kib) * 1024.0 / static_cast<double>(name_bytes);
    std::printf("name of %ld MiB, best of %ld runs each\n", name_mib, runs);
    std::printf("operazioni: %.3f s, peak memory %.1f MiB\n", program.seconds,
                mebibytes(static_cast<double>(program.peak_memory_kib) * 1024.0));
    std::printf("floor:      %.3f s, peak memory %.1f MiB\n", floor.seconds,
                mebibytes(static_cast<double>(floor.peak_memory_kib) * 1024.0));
    std::printf("time ratio:   %.2f (target at most %.1f: %s)\n", time_ratio, time_target,
                time_ratio <= time_target ? "met" : "MISSED");
    std::printf("memory ratio: %.2f of the name's size (target at most %.1f: %s)\n", memory_ratio,
                memory_target, memory_ratio <= memory_target ? "met" : "MISSED");
    std::printf("results: %s\n", program.right && floor.right ? "right" : "WRONG");
    return program.right && floor.right ? 0 : 1;
}
