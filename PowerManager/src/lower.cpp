#include "lower.hpp"

#include "zandrel/error.hpp"
#include "zandrel/unicode.hpp"

#include <cerrno>
#include <optional>

namespace zandrel::caffeine {

std::string lower_case(std::string_view word) {
    // A word lowered in its ASCII letters only could be taken for another
    // or echoed wrongly; the run ends with the reason instead.
    std::optional<std::string> lowered = unicode_lower(word);
    if (!lowered)
        throw system_error("LocaleError", errno, "load locale \"C.UTF-8\"");
    return *std::move(lowered);
}

} // namespace zandrel::caffeine
