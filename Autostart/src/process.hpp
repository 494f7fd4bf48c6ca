// Starting the shell that runs an autostart command.
#pragma once

#include <string>

namespace zandrel::autostart {

// Starts `/bin/bash -c <command_line>` and returns once bash is running,
// without waiting for it. Its standard output and error are on /dev/null;
// standard input, environment and working directory are the runner's; every
// signal is back to its default and none is blocked. Shells started earlier
// that have finished by now are collected first, so that they do not count
// against the user's process limit; one still running is never waited for.
// Throws an Error of kind "SpawnError" with the reason bash could not be
// started, a NUL byte in `command_line` among them: the shell would get the
// command cut short there.
void start_shell(const std::string& command_line);

} // namespace zandrel::autostart
