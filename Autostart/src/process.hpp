// Starting the shell that runs an autostart command.
#pragma once

#include <string>

namespace autostart {

// Starts `/bin/bash -c <command_line>` and returns once bash is running,
// without waiting for it. Its standard output and error are on /dev/null;
// standard input, environment and working directory are the runner's; every
// signal is back to its default and none is blocked. Throws an Error of kind
// "SpawnError" with the reason bash could not be started.
void start_shell(const std::string& command_line);

} // namespace autostart
