#include "status.hpp"

#include "zandrel/error.hpp"
#include "zandrel/streams.hpp"

#include <string>
#include <unistd.h>

namespace zandrel::autostart {

namespace {

void print_status(std::string_view prefix, std::string_view message) {
    std::string line;
    line.reserve(prefix.size() + message.size() + 1);
    line.append(prefix).append(message).push_back('\n');
    if (const int err = write_all(STDOUT_FILENO, line); err != 0)
        throw system_error("OutputError", err,
                           "write status line " +
                               quoted(std::string_view(line).substr(0, line.size() - 1)));
}

} // namespace

void print_info(std::string_view message) {
    print_status("[INFO] ", message);
}
void print_warn(std::string_view message) {
    print_status("[WARN] ", message);
}

} // namespace zandrel::autostart
