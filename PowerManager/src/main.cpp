// The frame of zandrel-pm-caffeine: prepares the standard streams, runs the
// command once and turns an error that escapes it into a diagnostic.

#include "caffeine.hpp"
#include "error.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <span>
#include <unistd.h>

// Replaces the C++ runtime's default terminate handler, which prints the
// demangled type of the exception and so links the whole demangler (some
// 40 KiB, a third of the program) into the static runtime. The frame catches
// every exception; terminate is reached only through a broken noexcept.
void __gnu_cxx::__verbose_terminate_handler() {
    std::abort();
}

namespace {

// A closed stdout or stderr would give its number to the next descriptor
// opened, the bus socket, and a line for the user would go to the bus.
// /dev/null opened read-only holds the number, and a write to it fails.
void hold_standard_streams() {
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null < 0)
            throw caffeine::system_error("FileError", errno, "open \"/dev/null\"");
        // Lands below `fd` only when stdin is closed too.
        if (null != fd) {
            const int held = dup3(null, fd, O_CLOEXEC);
            const int err = errno;
            close(null);
            if (held < 0)
                throw caffeine::system_error("FileError", err, "hold descriptor of /dev/null");
        }
    }
}

// Where standard output is a file, its close may report what the writes
// could not (a network file system's deferred error).
void close_standard_output() {
    if (close(STDOUT_FILENO) != 0 && errno != EINTR)
        throw caffeine::system_error("OutputError", errno, "close standard output");
}

} // namespace

int main(int argc, char** argv) {
    try {
        return caffeine::step("main", [&] {
            hold_standard_streams();
            // A reader gone away is then a failed write like any other.
            std::signal(SIGPIPE, SIG_IGN);
            const int status = caffeine::main({argv, static_cast<size_t>(argc)});
            close_standard_output();
            return status;
        });
    } catch (const caffeine::Error& error) {
        caffeine::report(error);
    } catch (const std::bad_alloc&) {
        caffeine::report_bare("MemoryError", "Cannot allocate memory");
    } catch (const std::exception& error) {
        caffeine::report_bare("InternalError", error.what());
    }
    return 1;
}
