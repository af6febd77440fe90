// Preloaded into the program by a test: something outside the program closes its standard input
// in the middle of a terminal's answer. The first read of standard input that brings a ';' (the
// middle of ESC [ row ; column R) returns what it read, and standard input is closed right after,
// so that the next read fails with EBADF.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): the C library's names
extern "C" ssize_t read(int descriptor, void* buffer, size_t size)
{
    const long count = syscall(SYS_read, descriptor, buffer, size);
    if (descriptor == STDIN_FILENO && count > 0 &&
        std::memchr(buffer, ';', static_cast<size_t>(count)) != nullptr) {
        (void)syscall(SYS_close, STDIN_FILENO);
    }
    return static_cast<ssize_t>(count);
}
