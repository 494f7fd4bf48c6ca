// Lower-casing the command word.
#pragma once

#include <string>
#include <string_view>

namespace caffeine {

// `word` in lower case by the Unicode mapping, whatever the user's locale:
// each UTF-8 code point through towlower_l of the C.UTF-8 locale, a byte that
// does not start a valid UTF-8 sequence copied as it is. An all-ASCII word
// never loads a locale.
// Throws Error "LocaleError" when C.UTF-8 cannot be loaded.
std::string lower_case(std::string_view word);

} // namespace caffeine
