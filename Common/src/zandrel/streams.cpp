#include "zandrel/streams.hpp"

#include "zandrel/error.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace zandrel {

int write_all(int fd, std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

void hold_closed_standard_streams() {
    // In ascending order each open lands on the number being held: every
    // lower one is taken by then.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF &&
            ::open("/dev/null", O_RDONLY | O_CLOEXEC) < 0)
            throw system_error("FileError", errno, "open \"/dev/null\"");
}

void close_standard_output() {
    if (::close(STDOUT_FILENO) != 0 && errno != EINTR)
        throw system_error("OutputError", errno, "close standard output");
}

} // namespace zandrel
