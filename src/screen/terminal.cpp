// The real terminal: standard output, its size from the kernel, and the signal handlers' way out.
#include "screen/terminal.h"

#include "tty/key_reader.h"
#include "tty/standard_streams.h"
#include "tty/terminal_mode.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace operazioni::screen {

using tty::KeyMode;
using tty::KeyReader;
using tty::write_output;

namespace {

constexpr std::size_t fallback_columns = 80;
constexpr std::size_t fallback_rows = 24;

}  // namespace

void RealTerminal::write(std::string_view bytes)
{
    write_output(bytes);
}

TerminalSize RealTerminal::size()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) {
        size = {};
    }
    return {size.ws_col == 0 ? fallback_columns : size.ws_col,
            size.ws_row == 0 ? fallback_rows : size.ws_row};
}

void RealTerminal::set_way_out(std::string_view bytes)
{
    KeyMode::set_way_out(bytes);
}

bool RealTerminal::input_pending()
{
    return KeyReader::input_pending();
}

}  // namespace operazioni::screen
