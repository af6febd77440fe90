// What a random test keeps of each case, so that a failure says how to have it again: the seed,
// the steps in order as a person would name them, the bytes each step wrote (control bytes shown
// as \xHH), and the command lines that run that one case alone. Nothing of it is printed unless
// the test fails.
//
// OPERAZIONI_SEED=<n> in the environment makes every random test run that one seed instead of
// its usual ones; without it, each runs the seeds it always runs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

// The name of the variable that picks the one seed to run.
inline constexpr const char* seed_variable = "OPERAZIONI_SEED";

// `usual`, or only the seed OPERAZIONI_SEED names. A value that is not a whole number that fits
// an unsigned int is a failure of the test (and no seed is run), never a silent fall-back.
[[nodiscard]] std::vector<unsigned> seeds_to_run(std::vector<unsigned> usual);
// The seeds first, first + 1, ..., last.
[[nodiscard]] std::vector<unsigned> seeds_from(unsigned first, unsigned last);

// Bytes as a C string literal would show them: printable ASCII as it is, `\` and `"` escaped,
// CR, LF and tab as \r, \n and \t, every other byte (ESC, UTF-8, invalid bytes) as \xHH.
[[nodiscard]] std::string escaped(std::string_view bytes);
// The bytes between double quotes, as escaped() gives them: a C string literal of them.
[[nodiscard]] std::string literal(std::string_view bytes);

// The commands that run the current test again with `seed` alone: through CTest, and the test
// executable through GoogleTest's filter.
[[nodiscard]] std::string replay_commands(unsigned seed);

// One random case, step by step.
class RandomCase {
public:
    explicit RandomCase(unsigned seed) : seed_(seed) {}

    // A new step, as a person would name it: `type "bc"`, `Left`, `size 43x9`.
    void step(std::string what) { steps_.push_back({std::move(what), {}, {}}); }
    // Bytes the program wrote in the last step (added to those it wrote before in that step).
    void wrote(std::string_view bytes);
    // Something else the last step left, as text already readable: the line after an edit.
    void note(std::string_view text);

    [[nodiscard]] unsigned seed() const { return seed_; }
    [[nodiscard]] std::size_t steps() const { return steps_.size(); }

    // The whole report of a failure: what went wrong, the seed, every step with what it wrote,
    // and how to replay the case.
    [[nodiscard]] std::string report(std::string_view what_failed) const;

private:
    struct Step {
        std::string what;
        std::string wrote;  // bytes as written
        std::string notes;  // readable text
    };
    unsigned seed_;
    std::vector<Step> steps_;
};

}  // namespace testing_support
