// The reading of a long option, alone, against a table of options of the test's own: the
// program's two (--help and --version) share no start, so only here can a start be ambiguous.
// What the program answers for each command line is in pipe_test.
#include "pass/command_line.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using operazioni::match_long_option;

// --xb is spelled in full at the start of --xbc, and --x starts three of them.
constexpr std::array<std::string_view, 4> options = {"--xa", "--xb", "--xbc", "--yes"};

struct MatchCase {
    const char* label;
    std::string_view word;
    std::optional<std::size_t> option;
    std::string fault;
};

const std::vector<MatchCase> match_cases = {
    {"in_full", "--xa", 0, ""},
    {"in_full_though_another_starts_so", "--xb", 1, ""},
    {"in_full_the_longer_one", "--xbc", 2, ""},
    {"start_of_one", "--ye", 3, ""},
    {"one_letter_start_of_one", "--y", 3, ""},
    {"start_shared_by_three", "--x", std::nullopt,
     "l'opzione '--x' e' ambigua; possibilita': '--xa' '--xb' '--xbc'"},
    {"ambiguous_with_an_argument_shown_as_typed", "--x=1", std::nullopt,
     "l'opzione '--x=1' e' ambigua; possibilita': '--xa' '--xb' '--xbc'"},
    {"unknown", "--z", std::nullopt, "opzione non valida: '--z'"},
    {"unknown_shown_safely", "--x\x1b[2J", std::nullopt, "opzione non valida: '--x\\x1b[2J'"},
    {"longer_than_any", "--xbcd", std::nullopt, "opzione non valida: '--xbcd'"},
    {"case_counts", "--XA", std::nullopt, "opzione non valida: '--XA'"},
    {"no_name_before_the_argument", "--=xa", std::nullopt, "opzione non valida: '--=xa'"},
    {"argument_in_full", "--xa=1", std::nullopt, "l'opzione '--xa' non accetta argomenti"},
    {"argument_in_full_though_another_starts_so", "--xb=1", std::nullopt,
     "l'opzione '--xb' non accetta argomenti"},
    {"empty_argument_to_a_start", "--ye=", std::nullopt, "l'opzione '--yes' non accetta argomenti"},
};

TEST(CommandLine, a_long_option_is_its_name_or_a_start_only_it_has)
{
    for (const auto& row : match_cases) {
        SCOPED_TRACE(row.label);
        const auto match = match_long_option(row.word, options);
        EXPECT_EQ(match.option, row.option);
        EXPECT_EQ(match.fault, row.fault);
    }
}

}  // namespace
