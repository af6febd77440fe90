// The record that random tests keep: bytes shown so that every control byte is visible, and the
// one seed OPERAZIONI_SEED picks, or the usual ones.
#include "random_case.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>  // setenv, unsetenv (POSIX)
#include <string>
#include <vector>

namespace {

using testing_support::escaped;
using testing_support::seeds_to_run;

struct EscapeCase {
    const char* label;
    std::string bytes;
    std::string shown;
};

// `shown` holds the escape as visible text: the two bytes `\"` become the four characters `\\\"`.
// The row with a NUL gives its length, because a string made from the pointer alone would end at
// the NUL.
const std::vector<EscapeCase> escape_cases = {
    {"printable_ascii_as_it_is", "Nominativo: a b~", "Nominativo: a b~"},
    {"escape_sequence", "\x1b[2J\x1b[?7l", "\\x1b[2J\\x1b[?7l"},
    {"cr_lf_tab_by_name", "\r\n\t", R"(\r\n\t)"},
    {"backslash_and_quote_escaped", R"(\")", R"(\\\")"},
    {"nul_and_delete", std::string("\0\x7f", 2), "\\x00\\x7f"},
    {"utf8_byte_by_byte", "\xc3\xa9", "\\xc3\\xa9"},
    {"invalid_byte", "\xff", "\\xff"},
};

TEST(RandomCase, every_byte_that_is_not_printable_ascii_shows_as_an_escape)
{
    for (const EscapeCase& row : escape_cases) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(escaped(row.bytes), row.shown);
    }
}

// Each test runs in a process of its own under CTest; the variable is put back all the same.
class SeedVariable : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so a value set by one test does not reach the next in the
    // same process.
    void TearDown() override { (void)unsetenv(testing_support::seed_variable); }
    static void set(const char* value)
    {
        // The 1 lets a new value replace the old one, which the loop over bad values relies on. A
        // failure here returns from set() alone, not from the test that called it.
        ASSERT_EQ(setenv(testing_support::seed_variable, value, 1), 0);
    }
};

TEST_F(SeedVariable, unset_runs_the_usual_seeds)
{
    // The environment may already name a seed, as it does in a replay, so it is cleared first.
    ASSERT_EQ(unsetenv(testing_support::seed_variable), 0);
    EXPECT_EQ(seeds_to_run({7U, 11U}), (std::vector<unsigned>{7U, 11U}));
}

TEST_F(SeedVariable, a_number_runs_that_seed_alone)
{
    set("4294967295");
    // The largest value of a 32-bit unsigned int is still a seed; one more, 4294967296, is refused
    // in the next test.
    EXPECT_EQ(seeds_to_run({7U, 11U}), (std::vector<unsigned>{4294967295U}));
}

TEST_F(SeedVariable, anything_else_fails_and_runs_no_seed)
{
    // Nothing to read, a rest after the digits, a sign, a leading blank, and a number one too
    // large.
    for (const char* value : {"", "5x", "-5", " 5", "4294967296"}) {
        SCOPED_TRACE(value);
        set(value);
        // Starts with a seed in it, so that finding it empty shows the call returned an empty
        // list.
        std::vector<unsigned> seeds{1U};
        // The macro catches the expected failure, so this test passes only if seeds_to_run()
        // reports one with that text.
        EXPECT_NONFATAL_FAILURE(seeds = seeds_to_run({7U, 11U}), "is not a seed");
        EXPECT_TRUE(seeds.empty());
    }
}

TEST(RandomCase, the_report_holds_the_seed_each_step_its_bytes_and_the_replay)
{
    testing_support::RandomCase record(42);
    record.step("type \"a\"");
    record.wrote("a");
    record.step("Ctrl-L");
    record.note("line \"a\"");
    // Two writes in one step come out joined, after the step's note.
    record.wrote("\x1b[H");
    record.wrote("\x1b[2J");
    const std::string report = record.report("row 0 is not |a|");
    // Compared exactly only up to the replay part, whose paths depend on where the test was built;
    // the checks below look for its fixed pieces.
    EXPECT_EQ(report.substr(0, report.find("replay")),
              "seed 42, after step 2: row 0 is not |a|\n"
              "steps, in order, each with the bytes it wrote if it wrote any:\n"
              "  1. type \"a\"\n"
              "     wrote \"a\"\n"
              "  2. Ctrl-L\n"
              "     line \"a\"\n"
              "     wrote \"\\x1b[H\\x1b[2J\"\n");
    EXPECT_NE(report.find("OPERAZIONI_SEED=42 ctest --test-dir "), std::string::npos) << report;
    // The dot is escaped here for CTest's pattern and plain in the filter below.
    EXPECT_NE(report.find(" -R '^RandomCase\\.the_report_holds_the_seed_each_step_its_bytes_and_"
                          "the_replay$'"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("random_case_test --gtest_filter='RandomCase.the_report_holds_the_seed_"
                          "each_step_its_bytes_and_the_replay'"),
              std::string::npos)
        << report;
}

}  // namespace
