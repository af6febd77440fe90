// Entry point: with no arguments, one pass through the three screens, always ending with status 0.
// With arguments, only the answer to --help or --version, or a refusal (command_line).
//
// The environment is ignored; the global locale is never changed, so the classic "C" rules
// govern every read and write.
#include "command_line.h"
#include "console.h"
#include "operazioni.h"

#include <cstddef>
#include <iostream>
#include <span>

int main(int argc, char* argv[])
{
    const std::span<const char* const> arguments =
        std::span(argv, static_cast<std::size_t>(argc)).subspan(argc > 0 ? 1 : 0);
    if (!arguments.empty()) {
        return operazioni::answer_arguments(arguments);
    }
    // The standard streams get buffers of their own instead of going through C's stdio a
    // character at a time; a long name is then read in large blocks. Nothing here uses stdio,
    // std::cin stays tied to std::cout, and the console layer flushes before every clear and
    // wait, so no text is ever held back before a read, a clear or a wait.
    std::ios::sync_with_stdio(false);
    operazioni::console::start_console();
    operazioni::enter_data();
    operazioni::process_data();
    operazioni::show_results();
    return 0;
}
