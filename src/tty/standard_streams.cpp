// Standard input and output as plain files: every failure of read(2) or write(2) is thrown, with
// its errno, where the C++ library's own file buffers would turn a read error into the end of the
// input and leave a write error in a state bit that nobody asks about.
#include "tty/standard_streams.h"

#include "tty/system_failure.h"

#include <fcntl.h>
#include <poll.h>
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

// Set while a BoundedOutput lives.
std::optional<BoundedOutput::Clock::time_point> output_deadline;

}  // namespace

BoundedOutput::BoundedOutput(std::chrono::milliseconds patience)
    : flags_before_(fcntl(STDOUT_FILENO, F_GETFL))
{
    // O_NONBLOCK belongs to the open file, which others share: it is put back at once after.
    if (flags_before_ >= 0) {
        (void)fcntl(STDOUT_FILENO, F_SETFL, flags_before_ | O_NONBLOCK);
    }
    output_deadline = Clock::now() + patience;
}

BoundedOutput::~BoundedOutput()
{
    output_deadline.reset();
    if (flags_before_ >= 0) {
        (void)fcntl(STDOUT_FILENO, F_SETFL, flags_before_);
    }
}

void write_output(std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
        if (written > 0) {
            text.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && would_block(errno) && output_deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                *output_deadline - BoundedOutput::Clock::now());
            if (left.count() <= 0) {
                return;  // what cannot go in time is left out
            }
            wait_until_ready(POLLOUT, static_cast<int>(left.count()));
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
