// Small text rules of the runner and its INI document.
#pragma once

#include <string>
#include <string_view>

namespace zandrel::autostart {

// `text` without the ASCII white space at either end.
std::string_view strip(std::string_view text);

// `name` in lower case by the Unicode simple mapping (zandrel/unicode.hpp),
// the folding of option names. Where glibc cannot make its C.UTF-8 only the
// ASCII letters are lowered: the names of the runner's own files and keys
// are ASCII.
std::string fold_case(std::string_view name);

} // namespace zandrel::autostart
