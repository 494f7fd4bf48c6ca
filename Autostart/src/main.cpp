// zandrel-shell-autostart: the session autostart runner. Reads no arguments.
#include "autostart.hpp"
#include "error.hpp"
#include "paths.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A standard stream that was closed at start would hand its number to the
// first file the runner opens, and status lines would land in that file.
// Hold the number with /dev/null opened read-only instead: writes to it
// fail as writes to a closed stream do, and with O_CLOEXEC a started shell
// sees the stream closed, as it was.
void hold_closed_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void close_standard_output() {
    if (::close(STDOUT_FILENO) != 0 && errno != EINTR)
        throw Error("OutputError", std::strerror(errno), "close standard output");
}

} // namespace

int main() {
    hold_closed_standard_streams();
    try {
        try {
            autostart::set_up_paths();
        } catch (Error& e) {
            e.add_step("start");
            throw;
        }
        autostart::main();
        close_standard_output();
        return 0;
    } catch (const std::exception& e) {
        write_diagnostic("zandrel-shell-autostart", e);
        return 1;
    }
}
