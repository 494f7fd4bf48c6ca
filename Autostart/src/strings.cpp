/*
 * Changes or trims ASCII characters only, whatever the locale, so the bytes of longer UTF-8
 * characters stay as they are.
 */
#include "strings.hpp"

namespace autostart {

std::string ascii_lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

// The result points into `text` and must not outlive it.
std::string_view strip(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\v\f\r";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

} // namespace autostart
