// What the benchmarks share.
#include "bench_support.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace bench {

long positive_argument(std::span<char*> arguments, std::size_t index, long absent)
{
    // The whole argv is passed in, so index 1 is the first argument after the program's name.
    if (index >= arguments.size()) {
        return absent;
    }
    const std::string_view text = arguments[index];
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is not part of the number, so the test on `end`
    // refuses "12x" as well as "". An overflow sets `error`, and "-3" parses but falls to the
    // `value > 0` test; each gives 0.
    return error == std::errc{} && end == text.data() + text.size() && value > 0 ? value : 0;
}

std::string against_target(double figure, double target)
{
    std::array<char, 64> text{};
    const int length = std::snprintf(text.data(), text.size(), "target at most %.1f: %s", target,
                                     figure <= target ? "met" : "MISSED");
    return {text.data(), length > 0 ? static_cast<std::size_t>(length) : 0U};
}

long status_kib(int pid, std::string_view field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        const std::string_view text = line;
        // The colon must follow directly, so a field whose name merely begins with `field` is
        // passed over.
        if (!text.starts_with(field) || !text.substr(field.size()).starts_with(":")) {
            continue;
        }
        const std::size_t digits = text.find_first_not_of(" \t", field.size() + 1);
        long kib = 0;
        // Only the error is tested, not where parsing stopped: a unit follows the digits on these
        // lines.
        if (digits != std::string_view::npos &&
            std::from_chars(text.data() + digits, text.data() + text.size(), kib).ec ==
                std::errc{}) {
            return kib;
        }
    }
    (void)std::fprintf(stderr, "no %.*s for process %d\n", static_cast<int>(field.size()),
                       field.data(), pid);
    // Also reached when the status file could not be opened, since the first getline then fails.
    std::exit(1);
}

}  // namespace bench
