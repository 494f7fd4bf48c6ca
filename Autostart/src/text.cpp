#include "text.hpp"

#include "zandrel/unicode.hpp"

namespace zandrel::autostart {

std::string_view strip(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::string fold_case(std::string_view name) {
    std::string folded(name);
    unicode_lower(folded);
    return folded;
}

} // namespace zandrel::autostart
