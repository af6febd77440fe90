/*
 * Runs lintian or a packaged program through run_process and turns its output and wait status into
 * non-fatal expectations, so one call can report several failures.
 */
#include "package_checks.h"

#include "process.h"

#include <gtest/gtest.h>

#include <sstream>

namespace testing_support {

void expect_lintian_clean(const std::string& lintian, const std::filesystem::path& package)
{
    // A limit of 0 lifts lintian's cap on repeated tags.
    const auto check = run_process({lintian, "--tag-display-limit", "0", package.string()}, "",
                                   heavy_tool_options());
    std::istringstream lines(check.out);
    for (std::string line; std::getline(lines, line);) {
        // rfind from position 0 can match only there, making this a prefix test.
        EXPECT_NE(line.rfind("E: ", 0), 0U) << line;
        EXPECT_NE(line.rfind("W: ", 0), 0U) << line;
    }
    EXPECT_EQ(describe_wait_status(check.wait_status), "exit 0") << check.out << check.err;
}

void expect_a_whole_pass(const std::vector<std::string>& command)
{
    const auto run = run_process(command, "Mario\n7\n2\n");
    // The prompts share one line because piped answers are not echoed.
    EXPECT_EQ(run.out, "Nominativo: N1: N2: Elaborazione in corso \n"
                       "Somma: 9\nDifferenza: 5\nProdotto: 14\nQuoziente: 3.5\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(describe_wait_status(run.wait_status), "exit 0");
}

}  // namespace testing_support
