// Lines on standard output.
#pragma once

#include <string_view>

namespace zandrel::caffeine {

// Writes `line` and a newline to standard output at once, with no buffer in
// between, so each line is out before the program goes on.
// Throws Error "OutputError" (strerror text) from step `print "<line>"`.
void print(std::string_view line);

} // namespace zandrel::caffeine
