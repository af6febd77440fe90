// Runs a real program with its three standard streams on pipes, under a deadline, and the
// small file helpers around it. The tests and the benchmarks share it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct ProcessResult {
    std::string out;
    std::string err;
    int wait_status = 0;       // as waitpid reports it
    bool timed_out = false;    // killed at the deadline
    long peak_memory_kib = 0;  // largest resident set, as the kernel accounted it
};

struct ProcessOptions {
    std::chrono::milliseconds deadline{std::chrono::seconds(30)};
    std::vector<std::string> extra_environment;  // "NAME=value" entries added to ours
};

// For a tool that does heavy work (cpack, lintian, rpmlint): beside other tests and builds on a
// busy machine it can take many times what it takes alone, and its deadline is only there to turn
// a hang into a failure.
inline ProcessOptions heavy_tool_options()
{
    ProcessOptions options;
    options.deadline = std::chrono::minutes(10);
    return options;
}

// Feeds `input` to the program's standard input, then closes it, and collects both outputs.
// A program still running at the deadline is killed and reported as timed out.
// The peak memory is wait4's, which also counts what this process had resident when it forked.
ProcessResult run_process(const std::vector<std::string>& argv, std::string_view input,
                          const ProcessOptions& options = {});

// A part of the input held back until the program's standard output shows `after` (after where
// the part before found its own); then `meanwhile` is called with the program's process id, while
// the program waits for this part, and the part is written.
struct InputPart {
    std::string_view after;
    std::string_view bytes;
    std::function<void(int pid)> meanwhile;
};

// As run_process, with the input written part by part; standard input is closed after the last.
ProcessResult run_process_in_parts(const std::vector<std::string>& argv,
                                   const std::vector<InputPart>& parts,
                                   const ProcessOptions& options = {});

// "exit 0", "signal 2", ...: a readable form of a wait status, for assertions.
std::string describe_wait_status(int wait_status);

// A new empty directory under the temporary directory, named `prefix` and a random suffix.
std::filesystem::path make_temporary_directory(const std::string& prefix);

// The lines of a text, each without its line feed (a last line without one counts too).
std::vector<std::string> lines_of(const std::string& text);

// A file's bytes, exactly; empty if it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Whether this test was built under AddressSanitizer, which keeps memory limits from meaning
// what they say.
inline bool under_sanitizers()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
    return __has_feature(address_sanitizer);
#else
    return false;
#endif
}

}  // namespace testing_support
