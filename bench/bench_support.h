// What the benchmarks share: how they read their arguments, how a figure is set against its
// target, and how much memory a program holds.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace bench {

// A positive whole number from the command line, or `absent` when there is no such argument.
// Anything else gives 0, which the caller turns into its usage message.
long positive_argument(std::span<char*> arguments, std::size_t index, long absent);

// "target at most 2.0: met", or "...: MISSED" when `figure` is above `target`.
std::string against_target(double figure, double target);

// A figure in KiB from /proc/PID/status, read while the program runs: "VmRSS", what it holds
// now, or "VmHWM", the most it has held since it started. wait4's peak is no use here: it also
// counts what the benchmark had resident when it forked the program (a 256 MiB input, say). The
// benchmark stops with a message when the figure cannot be read.
long status_kib(int pid, std::string_view field);

// What reading a name cost: the program's peak once it has the name, less what it held at the
// name's prompt, before any of the name came.
struct MemoryGrowth {
    long before_kib = 0;
    long peak_kib = 0;
    [[nodiscard]] long growth_kib() const { return peak_kib - before_kib; }
};

}  // namespace bench
