// The answers to --help and --version, and the refusal of any other argument.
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

#include <iostream>
#include <string>
#include <string_view>

namespace operazioni {

namespace {

constexpr std::string_view program_name = "operazioni";
constexpr std::string_view help_option = "--help";
constexpr std::string_view version_option = "--version";

constexpr int usage_error_status = 2;

// The version's second and third lines, as GNU programs give them: who holds the copyright (the
// line of LICENSE) and the license in one line.
constexpr std::string_view copyright_line = OPERAZIONI_COPYRIGHT;
constexpr std::string_view license_line =
    "Licenza MIT: software libero, da usare, modificare e ridistribuire, senza alcuna garanzia.";

void write_usage()
{
    std::cout << "Uso: " << program_name << " [--help | --version]\n"
              << R"(
Chiede un nominativo e due numeri interi, N1 e N2, poi ne mostra somma,
differenza, prodotto e quoziente, in tre schermate che aspettano ognuna
un tasto. Le risposte si leggono dallo standard input: dalla tastiera,
da una pipe o da un file.

  --help      mostra questo aiuto ed esce
  --version   mostra nome, versione e licenza ed esce
              (con --help insieme, vale --help)
)" << console::platform_help.extra_options
              << "\nManuale: " << console::platform_help.manual << R"(

Stato di uscita: 0 alla fine dell'esecuzione, anche se una risposta non
e' un numero o l'input finisce prima; 1 se una lettura o una scrittura non
riesce o la memoria non basta (il motivo va sullo standard error);
2 per un argomento non valido.
)" << console::platform_help.exit_status_note;
}

void write_version()
{
    std::cout << program_name << ' ' << OPERAZIONI_VERSION << '\n'
              << copyright_line << '\n'
              << license_line << '\n';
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

// GNU's two lines for a command line it cannot take: what is wrong with which argument, then
// where to read how the program is used.
int refuse(std::string_view reason, std::string_view argument)
{
    std::cerr << program_name << ": " << reason << ": '" << shown_safely(argument) << "'\n"
              << "Usare \"" << program_name << ' ' << help_option
              << "\" per ulteriori informazioni.\n";
    return usage_error_status;
}

}  // namespace

int answer_arguments(std::span<const char* const> arguments)
{
    bool help = false;
    for (const std::string_view argument : arguments) {
        const auto& extra_help = console::platform_help.extra_help_option;
        if (argument == help_option || (!extra_help.empty() && argument == extra_help)) {
            help = true;
        } else if (is_option(argument, extra_help)) {
            if (argument != version_option) {
                return refuse("opzione non valida", argument);
            }
        } else {
            return refuse("operando in eccesso", argument);
        }
    }
    if (help) {
        write_usage();
    } else {
        write_version();
    }
    std::cout.flush();
    return std::cout ? 0 : 1;
}

}  // namespace operazioni
