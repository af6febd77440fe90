// Standard input and output as plain files: every failure of read(2) or write(2) is thrown, with
// its errno, where the C++ library's own file buffers would turn a read error into the end of the
// input and leave a write error in a state bit that nobody asks about.
#include "tty/standard_streams.h"

#include "tty/system_failure.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace operazioni::tty {

namespace {

bool would_block(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

void wait_until_ready(short events, int timeout_ms = -1)
{
    pollfd descriptor{events == POLLIN ? STDIN_FILENO : STDOUT_FILENO, events, 0};
    (void)poll(&descriptor, 1, timeout_ms);  // whatever it says, the call that follows tells
}

// Set while a BoundedOutput lives: when its patience ends, and where it writes (its own
// descriptor, or standard output itself where it could not have one).
std::optional<BoundedOutput::Clock::time_point> output_deadline;
int output_descriptor = STDOUT_FILENO;

// Under a BoundedOutput: waits until the output can take bytes, within what is left of the
// patience; false once that is over, and what cannot go in time is left out.
bool ready_in_time()
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*output_deadline -
                                                                   BoundedOutput::Clock::now());
    if (left.count() <= 0) {
        return false;
    }
    pollfd descriptor{output_descriptor, POLLOUT, 0};
    return poll(&descriptor, 1, static_cast<int>(left.count())) != 0;
}

}  // namespace

int open_own_output()
{
    // The path names the terminal itself: opening it makes a new open file, where dup() would
    // share the one that is there.
    const int own = open("/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (own < 0) {
        return -1;
    }
    struct stat opened = {};
    struct stat output = {};
    const int flags = fcntl(own, F_GETFL);
    // Where such a path gives a copy of the descriptor instead, the flags are standard output's.
    if (flags < 0 || (flags & O_NONBLOCK) == 0 || fstat(own, &opened) != 0 ||
        fstat(STDOUT_FILENO, &output) != 0 || !S_ISCHR(opened.st_mode) ||
        opened.st_rdev != output.st_rdev) {
        (void)close(own);
        return -1;
    }
    return own;
}

bool streams_share_a_terminal()
{
    struct stat input = {};
    struct stat output = {};
    if (fstat(STDIN_FILENO, &input) != 0 || fstat(STDOUT_FILENO, &output) != 0 ||
        !S_ISCHR(input.st_mode) || !S_ISCHR(output.st_mode)) {
        return false;
    }
    if (input.st_rdev == output.st_rdev ||
        (input.st_dev == output.st_dev && input.st_ino == output.st_ino)) {
        return true;
    }
    // /dev/tty is the controlling terminal under another name (`operazioni < /dev/tty`): the
    // same as the other stream where that is the controlling terminal, whose foreground group
    // tcgetpgrp() gives only to a process of its session (qemu-user 7.2 answers tcgetsid()
    // with 0 whatever the terminal).
    const dev_t controlling_terminal = makedev(5, 0);
    if (input.st_rdev == controlling_terminal) {
        return tcgetpgrp(STDOUT_FILENO) != -1;
    }
    return output.st_rdev == controlling_terminal && tcgetpgrp(STDIN_FILENO) != -1;
}

BoundedOutput::BoundedOutput(std::chrono::milliseconds patience)
    : own_descriptor_(open_own_output())
{
    output_descriptor = own_descriptor_ >= 0 ? own_descriptor_ : STDOUT_FILENO;
    output_deadline = Clock::now() + patience;
}

BoundedOutput::~BoundedOutput()
{
    output_deadline.reset();
    output_descriptor = STDOUT_FILENO;
    if (own_descriptor_ >= 0) {
        (void)close(own_descriptor_);
    }
}

void write_output(std::string_view text)
{
    while (!text.empty()) {
        // A blocking descriptor shared with others: a write only once there is room for it.
        if (output_deadline && output_descriptor == STDOUT_FILENO && !ready_in_time()) {
            return;
        }
        const ssize_t written = write(output_descriptor, text.data(), text.size());
        if (written > 0) {
            text.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && would_block(errno) && output_deadline) {
            if (!ready_in_time()) {
                return;
            }
        } else if (written < 0 && would_block(errno)) {
            wait_until_ready(POLLOUT);
        } else if (written < 0 && errno != EINTR) {
            throw SystemFailure(SystemFailure::Call::write, errno);
        }
    }
}

FileInput::int_type FileInput::underflow()
{
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    for (;;) {
        const ssize_t count = read(STDIN_FILENO, block_.data(), block_.size());
        if (count > 0) {
            setg(block_.data(), block_.data(), block_.data() + count);
            return traits_type::to_int_type(*gptr());
        }
        if (count == 0) {
            return traits_type::eof();
        }
        if (would_block(errno)) {
            wait_until_ready(POLLIN);
        } else if (errno != EINTR) {
            throw SystemFailure(SystemFailure::Call::read, errno);
        }
    }
}

FileOutput::FileOutput()
{
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

FileOutput::int_type FileOutput::overflow(int_type c)
{
    (void)sync();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        sputc(traits_type::to_char_type(c));
    }
    return traits_type::not_eof(c);
}

int FileOutput::sync()
{
    const std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    // Emptied first: bytes that could not be written are told once, not tried again at the
    // next flush. They stay in the buffer until the write is over.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    write_output(pending);
    return 0;
}

}  // namespace operazioni::tty
