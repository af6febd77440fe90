// The real program driven through pipes: exact output, nothing on standard error, status 0;
// and where the system fails it (a read, a write, memory), one line on standard error with the
// reason, status 1, and the output as far as it could be written.
//
// Without a terminal the program neither clears nor waits, so its output is exactly its own text.
#include "process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using testing_support::under_sanitizers;

using testing_support::describe_wait_status;
using testing_support::lines_of;
using testing_support::ProcessOptions;
using testing_support::read_file;
using testing_support::run_process;

// Everything the program writes before the results, when no read has to wait.
const std::string dialogue = "Nominativo: N1: N2: Elaborazione in corso \n";

std::string results(const std::string& sum, const std::string& difference,
                    const std::string& product, const std::string& quotient)
{
    return "Somma: " + sum + "\nDifferenza: " + difference + "\nProdotto: " + product +
           "\nQuoziente: " + quotient + "\n";
}

void expect_clean_run(const std::string& input, const std::string& expected_out,
                      const ProcessOptions& options = {},
                      const std::vector<std::string>& arguments = {})
{
    std::vector<std::string> argv{OPERAZIONI_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto run = run_process(argv, input, options);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.out, expected_out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(describe_wait_status(run.wait_status), "exit 0");
}

TEST(pipes, whole_pass_is_byte_exact)
{
    expect_clean_run("Mario\n7\n2\n", "Nominativo: N1: N2: Elaborazione in corso \n"
                                      "Somma: 9\nDifferenza: 5\nProdotto: 14\nQuoziente: 3.5\n");
}

struct Case {
    const char* label;
    std::string input;
    const char* sum;
    const char* difference;
    const char* product;
    const char* quotient;
};

const std::vector<Case> arithmetic_cases = {
    {"repeating_quotient", "Anna\n10\n3\n", "13", "7", "30", "3.33333"},
    {"exact_quotient", "Anna\n6\n3\n", "9", "3", "18", "2"},
    {"negative_dividend", "Anna\n-7\n2\n", "-5", "-9", "-14", "-3.5"},
    {"quotient_below_one", "Anna\n1\n3\n", "4", "-2", "3", "0.333333"},
    {"positive_over_zero", "Anna\n5\n0\n", "5", "5", "0", "inf"},
    {"negative_over_zero", "Anna\n-5\n0\n", "-5", "-5", "0", "-inf"},
    {"zero_over_zero", "Anna\n0\n0\n", "0", "0", "0", "nan"},
    {"zero_over_negative_is_negative_zero", "Anna\n0\n-5\n", "-5", "5", "0", "-0"},
    {"sum_wraps_past_max", "Anna\n2147483647\n1\n", "-2147483648", "2147483646", "2147483647",
     "2.14748e+09"},
    {"product_wraps", "Anna\n2147483647\n2\n", "-2147483647", "2147483645", "-2", "1.07374e+09"},
    {"product_wraps_to_zero", "Anna\n65536\n65536\n", "131072", "0", "0", "1"},
    {"min_over_minus_one", "Anna\n-2147483648\n-1\n", "2147483647", "-2147483647", "-2147483648",
     "2.14748e+09"},
    {"difference_wraps_past_min", "Anna\n-2147483648\n1\n", "-2147483647", "2147483647",
     "-2147483648", "-2.14748e+09"},
    {"exponent_notation_rounds", "Anna\n123456789\n1\n", "123456790", "123456788", "123456789",
     "1.23457e+08"},
    {"exponent_notation_drops_zeros", "Anna\n2000000000\n1\n", "2000000001", "1999999999",
     "2000000000", "2e+09"},
    {"small_quotient_uses_exponent", "Anna\n1\n100000\n", "100001", "-99999", "100000", "1e-05"},
    {"explicit_plus_signs", "Anna\n+7\n+2\n", "9", "5", "14", "3.5"},
};

const std::vector<Case> bad_input_cases = {
    {"two_word_name_gives_second_word_to_n1", "Mario Rossi\n7\n2\n", "0", "0", "0", "nan"},
    {"digits_then_letters_stop_the_number", "Anna\n12abc\n3\n", "12", "12", "0", "inf"},
    {"number_above_range_stores_max", "Anna\n99999999999\n3\n", "2147483647", "2147483647", "0",
     "inf"},
    {"number_below_range_stores_min", "Anna\n-99999999999\n3\n", "-2147483648", "-2147483648", "0",
     "-inf"},
    {"letters_for_n2", "Anna\n7\nabc\n", "7", "7", "0", "inf"},
    {"input_ends_before_name", "", "0", "0", "0", "nan"},
    {"input_ends_after_n1", "Anna\n7", "7", "7", "0", "inf"},
    {"blank_lines_before_name", "\n\n \t\r\n\v\f\nMario\n7\n2\n", "9", "5", "14", "3.5"},
    {"windows_line_endings", "Mario\r\n7\r\n2\r\n", "9", "5", "14", "3.5"},
    {"everything_on_one_line", "Mario 7 2", "9", "5", "14", "3.5"},
    {"name_of_one_mebibyte", std::string(1U << 20U, 'x') + "\n7\n2\n", "9", "5", "14", "3.5"},
    {"name_with_non_ascii_bytes", "Nicol\xc3\xb2\xff\n7\n2\n", "9", "5", "14", "3.5"},
};

void expect_cases(const std::vector<Case>& cases)
{
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        expect_clean_run(row.input,
                         dialogue + results(row.sum, row.difference, row.product, row.quotient));
    }
}

TEST(pipes, arithmetic_wraps_and_quotient_formats)
{
    expect_cases(arithmetic_cases);
}

TEST(pipes, bad_input_gets_the_documented_results)
{
    expect_cases(bad_input_cases);
}

TEST(pipes, environment_changes_nothing)
{
    // A locale with digit grouping and a decimal comma must not reach the output.
    ProcessOptions options;
    options.extra_environment = {"LC_ALL=it_IT.UTF-8", "LANG=it_IT.UTF-8", "LC_NUMERIC=de_DE"};
    expect_clean_run("Anna\n1234567\n2\n",
                     dialogue + results("1234569", "1234565", "2469134", "617284"), options);
}

// Any argument but "--" means no pass: --help and --version, or a start of them that no other
// option shares, answer on standard output; anything else is refused on standard error with
// status 2, in GNU's two lines: an option (a word that starts with '-', but "-" alone) as not
// valid, any other word, and every word after "--", as an operand too many. The answers waiting
// on standard input stay unread; "--" alone is no argument, and the pass reads them.
struct ArgumentCase {
    const char* label;
    std::vector<std::string> arguments;
    const char* status;
    std::string out;  // for the usage, its first line; for the pass, all of it
    std::string err;
};

const std::string usage_first_line = "Uso: operazioni [--help | --version]\n";
const std::string version_lines =
    "operazioni " OPERAZIONI_VERSION "\n"
    "Copyright (c) 2026 gli sviluppatori di operazioni\n"
    "Licenza MIT <https://spdx.org/licenses/MIT.html>.\n"
    "Questo e' software libero: siete liberi di modificarlo e ridistribuirlo.\n"
    "Non c'e' ALCUNA GARANZIA, nei limiti consentiti dalla legge.\n";
const std::string pass_output = dialogue + results("9", "5", "14", "3.5");

const std::string pointer_to_help = "Usare \"operazioni --help\" per ulteriori informazioni.\n";

std::string invalid_option(const std::string& shown)
{
    return "operazioni: opzione non valida: '" + shown + "'\n" + pointer_to_help;
}

std::string extra_operand(const std::string& shown)
{
    return "operazioni: operando in eccesso: '" + shown + "'\n" + pointer_to_help;
}

std::string no_argument_allowed(const std::string& option)
{
    return "operazioni: l'opzione '" + option + "' non accetta argomenti\n" + pointer_to_help;
}

const std::vector<ArgumentCase> argument_cases = {
    {"help", {"--help"}, "exit 0", usage_first_line, ""},
    {"version", {"--version"}, "exit 0", version_lines, ""},
    {"help_wins_over_version", {"--version", "--help"}, "exit 0", usage_first_line, ""},
    {"end_of_options_alone_is_no_argument", {"--"}, "exit 0", pass_output, ""},
    {"help_after_end_of_options_is_an_operand",
     {"--", "--help"},
     "exit 2",
     "",
     extra_operand("--help")},
    {"end_of_options_after_help", {"--help", "--"}, "exit 0", usage_first_line, ""},
    {"dash_after_end_of_options", {"--version", "--", "-"}, "exit 2", "", extra_operand("-")},
    {"second_end_of_options_is_an_operand", {"--", "--"}, "exit 2", "", extra_operand("--")},
    {"word_after_end_of_options", {"--", "Mario"}, "exit 2", "", extra_operand("Mario")},
    {"start_of_version", {"--vers"}, "exit 0", version_lines, ""},
    {"start_of_help", {"--he"}, "exit 0", usage_first_line, ""},
    {"one_letter_start_of_help", {"--h"}, "exit 0", usage_first_line, ""},
    {"one_letter_start_of_version", {"--v"}, "exit 0", version_lines, ""},
    {"start_of_help_wins_over_version", {"--v", "--he"}, "exit 0", usage_first_line, ""},
    {"longer_than_help", {"--helpp"}, "exit 2", "", invalid_option("--helpp")},
    {"case_counts", {"--HELP"}, "exit 2", "", invalid_option("--HELP")},
    {"argument_to_help", {"--help=si"}, "exit 2", "", no_argument_allowed("--help")},
    {"argument_to_a_start_of_version",
     {"--vers=2"},
     "exit 2",
     "",
     no_argument_allowed("--version")},
    {"no_name_before_the_argument", {"--=x"}, "exit 2", "", invalid_option("--=x")},
    {"one_dash_is_no_long_option", {"-help"}, "exit 2", "", invalid_option("-help")},
    {"unknown_option", {"--aiuto"}, "exit 2", "", invalid_option("--aiuto")},
    {"short_option", {"-h"}, "exit 2", "", invalid_option("-h")},
    {"option_after_version", {"--version", "-x"}, "exit 2", "", invalid_option("-x")},
    {"dash_alone_is_an_operand", {"-"}, "exit 2", "", extra_operand("-")},
    {"windows_spelling_is_a_stray_word_here", {"/?"}, "exit 2", "", extra_operand("/?")},
    {"stray_word", {"Mario"}, "exit 2", "", extra_operand("Mario")},
    {"stray_word_after_help", {"--help", "Mario"}, "exit 2", "", extra_operand("Mario")},
    {"empty_argument", {""}, "exit 2", "", extra_operand("")},
    {"utf8_kept_as_it_is", {"Nicol\xc3\xb2"}, "exit 2", "", extra_operand("Nicol\xc3\xb2")},
    {"control_bytes_cannot_drive_the_terminal",
     {"-\x1b[2J\x07\xc2\x9b"
      "2J\xff\x7f"},
     "exit 2",
     "",
     invalid_option(R"(-\x1b[2J\x07\xc2\x9b2J\xff\x7f)")},
};

void expect_answer(const ArgumentCase& row)
{
    std::vector<std::string> argv{OPERAZIONI_PATH};
    argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
    const auto run = run_process(argv, "Mario\n7\n2\n");
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(describe_wait_status(run.wait_status), row.status);
    EXPECT_EQ(run.out.substr(0, row.out.size()), row.out);
    EXPECT_EQ(run.out.empty(), row.out.empty()) << run.out;
    EXPECT_EQ(run.err, row.err);
}

TEST(pipes, arguments_are_answered_without_a_pass)
{
    for (const auto& row : argument_cases) {
        SCOPED_TRACE(row.label);
        expect_answer(row);
    }
}

TEST(pipes, usage_says_what_the_program_does_and_how_it_ends)
{
    const auto run = run_process({OPERAZIONI_PATH, "--help"}, "");
    EXPECT_EQ(describe_wait_status(run.wait_status), "exit 0");
    for (const char* part :
         {"somma", "standard input", "--version", "Documentazione completa: man operazioni",
          "Stato di uscita:\n 0  se", "\n 1  se una lettura o una scrittura non riesce",
          "\n 2  se un argomento non e' valido", "130", "se c'e' anche --help, prevale --help"}) {
        EXPECT_NE(run.out.find(part), std::string::npos) << part << " missing from:\n" << run.out;
    }
    EXPECT_EQ(run.out.back(), '\n');
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
}

bool printable_ascii(const std::string& line)
{
    return std::all_of(line.begin(), line.end(),
                       [](char byte) { return byte >= 0x20 && byte < 0x7F; });
}

// GNU's answers fit a terminal of 80 columns, in ASCII, which every console shows as it is.
void expect_answer_fits_80_columns_in_ascii(const char* option)
{
    const auto run = run_process({OPERAZIONI_PATH, option}, "");
    EXPECT_EQ(describe_wait_status(run.wait_status), "exit 0");
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.back(), '\n');
    for (const auto& line : lines_of(run.out)) {
        EXPECT_LE(line.size(), 80U) << line;
        EXPECT_TRUE(printable_ascii(line)) << line;
    }
}

TEST(pipes, answers_fit_80_columns_in_ascii)
{
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        expect_answer_fits_80_columns_in_ascii(option);
    }
}

// An answer that cannot be written is a failure, not a success, and says why.
TEST(pipes, usage_that_cannot_be_written_fails)
{
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        const auto run =
            run_process({"sh", "-c", R"("$0" "$1" > /dev/full)", OPERAZIONI_PATH, option}, "");
        EXPECT_EQ(describe_wait_status(run.wait_status), "exit 1");
        EXPECT_EQ(run.err, "operazioni: errore di scrittura: No space left on device\n");
    }
}

// Each row runs the program through `sh -c script program directory`, so that the script can
// take its streams away or set its limits; "$1" is an empty directory of the row's own.
struct FailureCase {
    const char* label;
    const char* script;
    std::string input;
    std::string err;
    std::string out;  // what reached standard output: the pipe, or the file "$1/out"
};

constexpr const char* normal_answers = "Mario\n7\n2\n";

// A socket stands in for standard input: "Mario", "7", then the connection is reset (its other
// end is closed with data left unread in it), so the read of N2 fails with ECONNRESET.
constexpr const char* reset_after_n1 = R"(exec python3 -c '
import os, socket, sys
ours, theirs = socket.socketpair()
ours.sendall(b"Mario\n7\n")
theirs.sendall(b"unread")
ours.close()
os.dup2(theirs.fileno(), 0)
os.execv(sys.argv[1], sys.argv[1:])
' "$0")";

// A pipe whose reader has gone before anything is written, with SIGPIPE ignored: EPIPE.
constexpr const char* reader_gone = R"(exec python3 -c '
import os, signal, sys
reader, writer = os.pipe()
os.close(reader)
os.dup2(writer, 1)
signal.signal(signal.SIGPIPE, signal.SIG_IGN)
os.execv(sys.argv[1], sys.argv[1:])
' "$0")";

std::string told(const std::string& reason)
{
    return "operazioni: " + reason + "\n";
}

const std::vector<FailureCase> failure_cases = {
    {"full_disk", R"("$0" > /dev/full)", normal_answers,
     told("errore di scrittura: No space left on device"), ""},
    {"closed_output", R"("$0" >&-)", normal_answers,
     told("errore di scrittura: Bad file descriptor"), ""},
    {"reader_gone_with_sigpipe_ignored", reader_gone, normal_answers,
     told("errore di scrittura: Broken pipe"), ""},
    {"file_size_limit_with_sigxfsz_ignored", R"(trap '' XFSZ; ulimit -f 0; "$0" > "$1/out")",
     normal_answers, told("errore di scrittura: File too large"), ""},
    {"input_a_directory", R"("$0" < /)", normal_answers, told("errore di lettura: Is a directory"),
     "Nominativo: "},
    {"closed_input", R"("$0" <&-)", "", told("errore di lettura: Bad file descriptor"),
     "Nominativo: "},
    {"connection_reset_after_n1", reset_after_n1, "",
     told("errore di lettura: Connection reset by peer"), "Nominativo: N1: N2: "},
};

void expect_failure_told(const FailureCase& row)
{
    const auto directory = testing_support::make_temporary_directory("operazioni");
    const auto run =
        run_process({"sh", "-c", row.script, OPERAZIONI_PATH, directory.string()}, row.input);
    const std::string file_out = read_file(directory / "out");
    std::filesystem::remove_all(directory);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(describe_wait_status(run.wait_status), "exit 1");
    EXPECT_EQ(run.err, row.err);
    EXPECT_EQ(run.out + file_out, row.out);
}

TEST(pipes, system_failures_are_told_and_end_with_status_1)
{
    for (const auto& row : failure_cases) {
        SCOPED_TRACE(row.label);
        expect_failure_told(row);
    }
}

// Far beyond the limit: whatever the libraries take at start, the name cannot fit. What was
// written before the read stays; the pass goes no further.
TEST(pipes, name_larger_than_the_memory_limit_is_told)
{
    if (under_sanitizers()) {
        GTEST_SKIP() << "AddressSanitizer's own mappings do not fit under a memory limit";
    }
    if (OPERAZIONI_EMULATED) {
        GTEST_SKIP() << "the emulator's own buffers do not fit under a memory limit";
    }
    expect_failure_told({"name_larger_than_the_memory_limit", R"(ulimit -v 65536; exec "$0")",
                         std::string(192U << 20U, 'x') + "\n7\n2\n", told("memoria esaurita"),
                         "Nominativo: "});
}

}  // namespace
