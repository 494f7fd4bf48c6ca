// Lower-casing the command word.
#pragma once

#include <string>
#include <string_view>

namespace zandrel::caffeine {

// `word` in lower case by the Unicode mapping, whatever the user's locale
// (zandrel/unicode.hpp); a byte that does not start a valid UTF-8 sequence is
// copied as it is. An all-ASCII word never loads a locale.
// Throws Error "LocaleError" when C.UTF-8 cannot be loaded.
std::string lower_case(std::string_view word);

} // namespace zandrel::caffeine
