#include "output.hpp"

#include "zandrel/error.hpp"
#include "zandrel/streams.hpp"

#include <string>
#include <unistd.h>

namespace zandrel::caffeine {

void print(std::string_view line) {
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line).push_back('\n');
    if (const int err = write_all(STDOUT_FILENO, text); err != 0)
        throw system_error("OutputError", err, "print " + quoted(line));
}

} // namespace zandrel::caffeine
