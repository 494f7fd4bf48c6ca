// Small text helpers of the runner and its INI document.
#pragma once

#include <string>
#include <string_view>

namespace autostart {

// `text` with ASCII letters A-Z lowered.
std::string ascii_lower(std::string_view text);

// `text` without the ASCII white space at either end.
std::string_view strip(std::string_view text);

} // namespace autostart
