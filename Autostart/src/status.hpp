// Status lines: "[INFO] " or "[WARN] ", a message and a line feed on
// standard output, each written at once in one checked write.
#pragma once

#include <string_view>

namespace zandrel::autostart {

// Both throw an Error of kind "OutputError" when the line cannot be written.
void print_info(std::string_view message);
void print_warn(std::string_view message);

} // namespace zandrel::autostart
