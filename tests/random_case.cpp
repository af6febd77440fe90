// The record of a random case and its replay (random_case.h).
#include "random_case.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <system_error>

namespace testing_support {

namespace {

// The executable this test runs in, as the kernel names it; the name alone if it cannot tell.
std::string this_executable()
{
    std::error_code error;
    // This overload reports a failed read in `error` instead of throwing, so a failure report can
    // still be built, with the placeholder where the path would be.
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("<test executable>") : path.string();
}

// `text` as CTest's regular expressions take it literally.
std::string literal_pattern(std::string_view text)
{
    std::string pattern;
    for (const char c : text) {
        // Each character with a meaning in a pattern gets a backslash before it: `RandomCase.x`
        // becomes `RandomCase\.x`, whose dot matches a dot alone.
        if (std::string_view(".[]()*+?^$|\\{}").find(c) != std::string_view::npos) {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern;
}

}  // namespace

// cppcheck-suppress passedByValue ; handed back as it is when no seed is named
std::vector<unsigned> seeds_to_run(std::vector<unsigned> usual)
{
    // Read once per test, before any case runs; no thread sets the environment meanwhile.
    const char* chosen = std::getenv(seed_variable);  // NOLINT(concurrency-mt-unsafe)
    // Null means the variable is not set. Set to nothing, it goes on to the parsing below and is
    // refused.
    if (chosen == nullptr) {
        return usual;
    }
    const std::string_view text(chosen);
    unsigned seed = 0;
    // from_chars skips no blanks and takes no sign for an unsigned type. It stops at the first
    // character that is not a digit, so "5x" yields 5 without an error; only comparing `end` with
    // the end of the text refuses it.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        // ADD_FAILURE does not leave the function. The test is marked failed, and the empty list
        // makes the caller's loop over the seeds run no case.
        ADD_FAILURE() << seed_variable << "=" << literal(text)
                      << " is not a seed: give a whole number, as a failure printed it";
        return {};
    }
    return {seed};
}

std::vector<unsigned> seeds_from(unsigned first, unsigned last)
{
    // Both ends count, so 1 to 40 makes 40 seeds. `first` must not be above `last`, because the
    // unsigned subtraction would wrap.
    std::vector<unsigned> seeds(last - first + 1);
    std::iota(seeds.begin(), seeds.end(), first);
    return seeds;
}

std::string escaped(std::string_view bytes)
{
    static constexpr std::string_view digits = "0123456789abcdef";
    std::string text;
    for (const char byte : bytes) {
        // Where char is signed, a byte such as 0xc3 is negative; as unsigned char it gives the
        // right digits below: 0xc3 >> 4 is 12, `c`, and 0xc3 & 0xF is 3, `3`.
        const auto value = static_cast<unsigned char>(byte);
        if (byte == '\\' || byte == '"') {
            text += '\\';
            text += byte;
        } else if (byte == '\r') {
            text += "\\r";
        } else if (byte == '\n') {
            text += "\\n";
        } else if (byte == '\t') {
            text += "\\t";
        } else if (value >= 0x20 && value < 0x7f) {
            text += byte;
        } else {
            text += "\\x";
            text += digits[value >> 4U];
            text += digits[value & 0xFU];
        }
    }
    return text;
}

std::string literal(std::string_view bytes)
{
    return '"' + escaped(bytes) + '"';
}

std::string replay_commands(unsigned seed)
{
    // Null when no test is running; the commands then carry a placeholder name.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = test == nullptr
                                 ? std::string("<test>")
                                 : std::string(test->test_suite_name()) + "." + test->name();
    const std::string executable = this_executable();
    const std::string folder = std::filesystem::path(executable).parent_path().string();
    const std::string setting = std::string(seed_variable) + "=" + std::to_string(seed);
    // `^` and `$` keep CTest from also running tests whose names merely contain this one.
    // GoogleTest's filter is no regular expression, so it takes the name unescaped.
    return "  " + setting + " ctest --test-dir " + folder + " -R '^" + literal_pattern(name) +
           "$' --output-on-failure\n  " + setting + " " + executable + " --gtest_filter='" + name +
           "'\n";
}

void RandomCase::wrote(std::string_view bytes)
{
    // back() needs an element, so text that comes before the first step gets a placeholder step,
    // which then counts in steps() and in the report's numbering.
    if (steps_.empty()) {
        step("(before any step)");
    }
    steps_.back().wrote += bytes;
}

void RandomCase::note(std::string_view text)
{
    if (steps_.empty()) {
        step("(before any step)");
    }
    steps_.back().notes += text;
}

std::string RandomCase::report(std::string_view what_failed) const
{
    std::string text = "seed " + std::to_string(seed_) + ", after step " +
                       std::to_string(steps_.size()) + ": " + std::string(what_failed) + "\n";
    text += "steps, in order, each with the bytes it wrote if it wrote any:\n";
    for (std::size_t at = 0; at < steps_.size(); ++at) {
        const Step& taken = steps_[at];
        text += "  " + std::to_string(at + 1) + ". " + taken.what + "\n";
        if (!taken.notes.empty()) {
            text += "     " + taken.notes + "\n";
        }
        if (!taken.wrote.empty()) {
            // The bytes go through literal() so that an escape sequence shows as text on one row
            // instead of acting on the reader's terminal; notes are printed as they are.
            text += "     wrote " + literal(taken.wrote) + "\n";
        }
    }
    // The commands name the test running now, so the report has to be made inside the test that
    // failed.
    text += "replay this case alone:\n" + replay_commands(seed_);
    return text;
}

}  // namespace testing_support
