// The command line read as getopt_long reads a GNU program's, and the answers to --help and
// --version.
//
// A long option may be cut short to any start that no other option shares (--vers, --he, even
// --h); one that two options share is refused, naming them. "--" ends the options: what follows
// is an operand, and an operand is refused, since the pass takes its answers from standard input,
// not from the command line. So "--" alone is no argument at all, and the pass runs. The first
// argument that cannot be taken is the one refused.
//
// The usage and the version go to standard output, since the user asked for them; a refusal goes
// to standard error in GNU's two lines (what is wrong, then where the help is) with exit status 2,
// as getopt-based programs do, so that a mistyped option is not taken for a request to start the
// pass (which would clear the screen and its scrollback). A refused argument is echoed with its
// control bytes spelled \xHH, so that it cannot drive the terminal. An answer that cannot be
// written throws, as any write does, and main tells it (status 1).
//
// Every text here is Italian in plain ASCII ("e'" for "è"): the Windows console shows the bytes
// in its own code page (850 or 1252, set by the installation, not by the program), where any
// byte above 0x7F would show as another character, so only ASCII reads the same everywhere.
#include "pass/command_line.h"

#include "console/console.h"

#include <array>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace operazioni {

namespace {

constexpr std::string_view program_name = "operazioni";
constexpr std::string_view help_option = "--help";
constexpr std::string_view version_option = "--version";
constexpr std::string_view end_of_options = "--";

// In the order an ambiguous start lists them.
constexpr std::array<std::string_view, 2> long_options = {help_option, version_option};

constexpr int usage_error_status = 2;

// The version's lines after the first, as GNU's Italian programs give them: who holds the
// copyright (the line of LICENSE, in Italian), the license, and what it allows.
constexpr std::string_view copyright_line = OPERAZIONI_COPYRIGHT;
constexpr std::string_view license_lines =
    "Licenza MIT <https://spdx.org/licenses/MIT.html>.\n"
    "Questo e' software libero: siete liberi di modificarlo e ridistribuirlo.\n"
    "Non c'e' ALCUNA GARANZIA, nei limiti consentiti dalla legge.\n";

void write_usage()
{
    std::cout << "Uso: " << program_name << " [--help | --version]\n"
              << R"(
Chiede un nominativo e due numeri interi, N1 e N2, e ne mostra la somma,
la differenza, il prodotto e il quoziente in tre schermate, ciascuna delle
quali attende la pressione di un tasto. Le risposte vengono lette dallo
standard input: dalla tastiera, da una pipe o da un file.

  --help      mostra questo aiuto ed esce
  --version   mostra le informazioni sulla versione ed esce
              (se c'e' anche --help, prevale --help)
)" << console::platform_help.extra_options
              << R"(
Stato di uscita:
 0  se il programma arriva alla fine, anche quando una risposta non e' un
    numero o l'input finisce prima del previsto;
 1  se una lettura o una scrittura non riesce o la memoria si esaurisce
    (il motivo viene indicato sullo standard error);
 2  se un argomento non e' valido.
)" << console::platform_help.exit_status_note
              << "\nDocumentazione completa: " << console::platform_help.manual << '\n';
}

void write_version()
{
    std::cout << program_name << ' ' << OPERAZIONI_VERSION << '\n'
              << copyright_line << '\n'
              << license_lines;
}

// The bytes of a well-formed UTF-8 character at the start of `text` that a terminal prints
// rather than obeys (U+00A0 and above, no surrogate), or 0.
std::size_t printable_utf8_length(std::string_view text)
{
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t code_point = 0;
    char32_t smallest = 0;  // below it, the same length would be an overlong form
    if (lead >= 0xC2U && lead <= 0xDFU) {
        length = 2;
        code_point = lead & 0x1FU;
        smallest = 0xA0;  // U+0080 to U+009F are the C1 controls
    } else if (lead >= 0xE0U && lead <= 0xEFU) {
        length = 3;
        code_point = lead & 0x0FU;
        smallest = 0x800;
    } else if (lead >= 0xF0U && lead <= 0xF4U) {
        length = 4;
        code_point = lead & 0x07U;
        smallest = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t at = 1; at < length; ++at) {
        if ((byte(at) & 0xC0U) != 0x80U) {
            return 0;
        }
        code_point = (code_point << 6U) | (byte(at) & 0x3FU);
    }
    const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
    if (code_point < smallest || surrogate || code_point > 0x10FFFF) {
        return 0;
    }
    return length;
}

// The argument as it can be shown on a terminal: printable ASCII and printable UTF-8 as they
// are, every other byte as \xHH.
std::string shown_safely(std::string_view argument)
{
    constexpr std::string_view hex_digits = "0123456789abcdef";
    std::string shown;
    while (!argument.empty()) {
        const auto byte = static_cast<unsigned char>(argument.front());
        std::size_t length = byte >= 0x20U && byte < 0x7FU ? 1 : printable_utf8_length(argument);
        if (length == 0) {
            shown += "\\x";
            shown += hex_digits[byte >> 4U];
            shown += hex_digits[byte & 0x0FU];
            length = 1;
        } else {
            shown += argument.substr(0, length);
        }
        argument.remove_prefix(length);
    }
    return shown;
}

// An option is what starts with '-' (but "-" alone, which names standard input to GNU programs),
// or with '/' where the platform's own help option is spelled so (Windows); the rest are operands.
bool is_option(std::string_view argument, std::string_view extra_help)
{
    return (argument.size() > 1 && argument.front() == '-') ||
           (!argument.empty() && extra_help.starts_with('/') && argument.front() == '/');
}

// What is wrong with an argument, as GNU's first line of a refusal says it.
std::string fault_with(std::string_view reason, std::string_view argument)
{
    return std::string(reason) + ": '" + shown_safely(argument) + "'";
}

}  // namespace

LongOptionMatch match_long_option(std::string_view word, std::span<const std::string_view> options)
{
    const std::size_t equals = word.find('=');
    const std::string_view name = word.substr(0, equals);
    std::vector<std::size_t> candidates;
    if (name.size() > end_of_options.size()) {
        for (std::size_t at = 0; at < options.size(); ++at) {
            if (options[at] == name) {
                candidates = {at};  // spelled in full, even if another option starts so too
                break;
            }
            if (options[at].starts_with(name)) {
                candidates.push_back(at);
            }
        }
    }
    if (candidates.empty()) {
        return {.option = std::nullopt, .fault = fault_with("opzione non valida", word)};
    }
    if (candidates.size() > 1) {
        std::string fault = "l'opzione '" + shown_safely(word) + "' e' ambigua; possibilita':";
        for (const std::size_t at : candidates) {
            fault += " '" + std::string(options[at]) + "'";
        }
        return {.option = std::nullopt, .fault = fault};
    }
    if (equals != std::string_view::npos) {
        return {.option = std::nullopt,
                .fault = "l'opzione '" + std::string(options[candidates.front()]) +
                         "' non accetta argomenti"};
    }
    return {.option = candidates.front(), .fault = {}};
}

CommandLine read_command_line(std::span<const char* const> arguments)
{
    using Request = CommandLine::Request;
    const auto& extra_help = console::platform_help.extra_help_option;
    bool help = false;
    bool version = false;
    bool options_ended = false;
    for (const std::string_view argument : arguments) {
        if (options_ended || !is_option(argument, extra_help)) {
            return {.request = Request::refusal,
                    .fault = fault_with("operando in eccesso", argument)};
        }
        if (argument == end_of_options) {
            options_ended = true;
        } else if (!extra_help.empty() && argument == extra_help) {
            help = true;
        } else if (!argument.starts_with(end_of_options)) {
            return {.request = Request::refusal,
                    .fault = fault_with("opzione non valida", argument)};
        } else {
            auto match = match_long_option(argument, long_options);
            if (!match.option) {
                return {.request = Request::refusal, .fault = std::move(match.fault)};
            }
            help = help || long_options.at(*match.option) == help_option;
            version = version || long_options.at(*match.option) == version_option;
        }
    }
    if (help) {
        return {.request = Request::help, .fault = {}};
    }
    if (version) {
        return {.request = Request::version, .fault = {}};
    }
    return {.request = Request::pass, .fault = {}};
}

int answer_command_line(const CommandLine& command_line)
{
    using Request = CommandLine::Request;
    switch (command_line.request) {
    case Request::help:
        write_usage();
        break;
    case Request::version:
        write_version();
        break;
    case Request::refusal:
        // GNU's two lines for a command line it cannot take: what is wrong with which argument,
        // then where to read how the program is used.
        std::cerr << program_name << ": " << command_line.fault << '\n'
                  << "Usare \"" << program_name << ' ' << help_option
                  << "\" per ulteriori informazioni.\n";
        return usage_error_status;
    case Request::pass:
        break;  // not an answer: main runs the pass instead
    }
    std::cout.flush();
    return std::cout ? 0 : 1;
}

}  // namespace operazioni
