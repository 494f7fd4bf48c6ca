#include "lower.hpp"

#include "zandrel/error.hpp"
#include "zandrel/unicode.hpp"

#include <cerrno>

namespace zandrel::caffeine {

std::string lower_case(std::string_view word) {
    std::string lowered(word);
    // A word lowered in its ASCII letters only could be taken for another
    // or echoed wrongly; the run ends with the reason instead.
    if (!unicode_lower(lowered))
        throw system_error("LocaleError", errno, "load locale \"C.UTF-8\"");
    return lowered;
}

} // namespace zandrel::caffeine
