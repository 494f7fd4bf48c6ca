/*
 * Lower-cases a word by one of two paths. Pure ASCII is mapped byte by byte. Anything else goes
 * through decode(), towlower_l and encode() one code point at a time, and bytes that decode()
 * refuses are copied unchanged, so malformed input never stops the conversion.
 */
#include "lower.hpp"

#include "error.hpp"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <locale.h>
#include <memory>
#include <type_traits>
#include <wctype.h>

namespace caffeine {

namespace {

struct FreeLocale {
    void operator()(locale_t locale) const noexcept { freelocale(locale); }
};
using Locale = std::unique_ptr<std::remove_pointer_t<locale_t>, FreeLocale>;

// A decoded UTF-8 sequence; `length` 0 when the bytes do not form one.
struct CodePoint {
    char32_t value;
    size_t length;
};

// Decodes the sequence at the start of `bytes`, refusing overlong forms,
// surrogates and values past U+10FFFF.
CodePoint decode(std::string_view bytes) {
    // Reads the first byte unchecked, so `bytes` must not be empty; the loop in lower_case() sees
    // to that.
    const auto lead = static_cast<unsigned char>(bytes[0]);
    size_t length;
    // `least` is the smallest value that needs this many bytes. The bytes C1 81 decode to 0x41,
    // below the two-byte least of 0x80, and are refused as an overlong "A".
    char32_t value, least;
    if (lead < 0x80) {
        return {lead, 1};
    } else if (lead >= 0xC0 && lead < 0xE0) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return {0, 0};
    }
    if (bytes.size() < length)
        return {0, 0};
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xC0) != 0x80)
            return {0, 0};
        // Each continuation byte adds six low bits: for C3 89, 3 << 6 | 9 gives 0xC9, the letter
        // É.
        value = value << 6 | (next & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000))
        return {0, 0};
    return {value, length};
}

// The reverse of decode(): 0xE9 (é) splits into 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9. Shifts
// bind tighter than |, so they need no parentheses.
void encode(char32_t value, std::string& out) {
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | value >> 6);
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | value >> 12);
        out += static_cast<char>(0x80 | (value >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | value >> 18);
        out += static_cast<char>(0x80 | (value >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (value >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_ascii(char c) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
    // the cast.
    return static_cast<unsigned char>(c) < 0x80;
}

} // namespace

std::string lower_case(std::string_view word) {
    std::string out;
    out.reserve(word.size());
    // True for an empty word too, which returns empty here.
    if (std::all_of(word.begin(), word.end(), is_ascii)) {
        std::transform(word.begin(), word.end(), std::back_inserter(out), ascii_lower);
        return out;
    }
    // The user's own locale may not be UTF-8 (LC_ALL=C), but the word is
    // compared and shown as UTF-8 all the same.
    const Locale utf8(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{}));
    if (!utf8)
        throw system_error("LocaleError", errno, "load locale \"C.UTF-8\"");
    while (!word.empty()) {
        const CodePoint point = decode(word);
        if (point.length == 0) {
            // Gives up one byte, not the whole expected sequence, so decoding resumes at the very
            // next byte: C3 41 keeps C3 and still turns 41 ("A") into "a".
            out += word[0];
            word.remove_prefix(1);
            continue;
        }
        encode(static_cast<char32_t>(towlower_l(static_cast<wint_t>(point.value), utf8.get())),
               out);
        // Advances by the length read, since the lower-case form may encode to a different number
        // of bytes.
        word.remove_prefix(point.length);
    }
    return out;
}

} // namespace caffeine
