/*
 * Sends one line to standard output with raw write calls, repeating until every byte is taken or
 * an error is thrown.
 */
#include "output.hpp"

#include "error.hpp"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace caffeine {

void print(std::string_view line) {
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line).push_back('\n');
    for (std::string_view rest = text; !rest.empty();) {
        ssize_t n = ::write(STDOUT_FILENO, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 sets no errno, so EIO is reported for it.
        if (n <= 0)
            throw system_error("OutputError", n < 0 ? errno : EIO, "print " + quoted(line));
        rest.remove_prefix(static_cast<size_t>(n));
    }
}

} // namespace caffeine
