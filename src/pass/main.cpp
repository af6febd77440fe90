// Entry point: with no arguments (or only "--"), one pass through the three screens; otherwise
// only the answer to --help or --version, or a refusal (command_line).
//
// Every failure of the system is told on standard error, in the program's words and with the
// system's reason, and ends the program with status 1: a read that fails for a reason other than
// the end of the input, a write that fails (also at the last flush, once all is written), and
// memory running out. A wrong number and the end of the input are no failure: the stream rules
// for them stay, and the pass ends with status 0.
//
// The environment is ignored; the global locale is never changed, so the classic "C" rules
// govern every read and write.
#include "console/console.h"
#include "pass/command_line.h"
#include "pass/operazioni.h"
#include "tty/system_failure.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <new>
#include <span>
#include <string>
#include <string_view>

namespace {

constexpr int failure_status = 1;

// Stops the standard streams from throwing: the failure is being told, and the flushes still
// due (std::cerr flushes std::cout before it writes, and so does the exit) must not throw again.
void stop_throwing()
{
    std::cin.exceptions(std::ios::goodbit);
    std::cout.exceptions(std::ios::goodbit);
}

void report(std::string_view message)
{
    stop_throwing();
    operazioni::console::move_below_the_answer();
    std::cerr << "operazioni: " << message << '\n';
}

int run_pass()
{
    operazioni::console::start_console();
    operazioni::enter_data();
    operazioni::process_data();
    operazioni::show_results();
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    const std::span<const char* const> arguments =
        std::span(argv, static_cast<std::size_t>(argc)).subspan(argc > 0 ? 1 : 0);
    // The standard streams get buffers of their own instead of going through C's stdio a
    // character at a time; a long name is then read in large blocks. Nothing here uses stdio,
    // std::cin stays tied to std::cout, and the console layer flushes before every clear and
    // wait, so no text is ever held back before a read, a clear or a wait.
    std::ios::sync_with_stdio(false);
    operazioni::console::take_standard_streams();
    // What a buffer throws (a SystemFailure, or std::bad_alloc while a name grows) comes out of
    // the stream that called it, instead of becoming a badbit that nothing would look at.
    std::cin.exceptions(std::ios::badbit);
    std::cout.exceptions(std::ios::badbit);
    int status = failure_status;
    bool pass = false;
    try {
        const auto command_line = operazioni::read_command_line(arguments);
        pass = command_line.request == operazioni::CommandLine::Request::pass;
        status = pass ? run_pass() : operazioni::answer_command_line(command_line);
        std::cout.flush();  // a write error may only show now
    } catch (const operazioni::SystemFailure& failure) {
        report(failure.what());
        status = failure_status;
    } catch (const std::bad_alloc&) {
        // What was read of an absurd name goes, so that the message has memory to be written.
        std::string().swap(operazioni::name);
        report("memoria esaurita");
        status = failure_status;
    } catch (const std::ios_base::failure&) {
        // Only where the library's own buffers stay (Windows): errno is the best reason known.
        const int error = errno;
        stop_throwing();
        report(std::string(std::cout.bad() ? "errore di scrittura: " : "errore di lettura: ") +
               std::strerror(error));
        status = failure_status;
    }
    if (status == failure_status && pass) {
        operazioni::console::discard_typed_ahead();
    }
    stop_throwing();
    return status;
}
