// The zandrel-pm-caffeine command.
#pragma once

#include <span>

namespace zandrel::caffeine {

// Runs the command on `args` (argv: the program's name, then its words).
// Returns the exit status: 0 when the call went through, 1 on a missing or
// unknown word or a D-Bus error (both already told on standard output).
// Throws Error for anything else, such as a failed write to standard output.
int main(std::span<const char* const> args);

} // namespace zandrel::caffeine
