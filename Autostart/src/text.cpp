#include "text.hpp"

#include <cstdint>
#include <cstring>
#include <locale.h>
#include <wctype.h>

namespace {

constexpr char32_t INVALID = 0xFFFFFFFF;

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Decodes the character at `text[pos]` and moves `pos` past it; on a byte
// that starts no well-formed character gives INVALID and moves one byte.
char32_t decode(std::string_view text, size_t& pos) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    size_t length;
    char32_t code;
    // The bounds of the second byte rule out overlong forms, surrogates
    // and code points above U+10FFFF in one comparison.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        ++pos;
        return INVALID;
    }
    if (text.size() - pos < length || byte(pos + 1) < low || byte(pos + 1) > high) {
        ++pos;
        return INVALID;
    }
    for (size_t i = 1; i < length; ++i) {
        if (!is_continuation(byte(pos + i))) {
            ++pos;
            return INVALID;
        }
        code = (code << 6) | (byte(pos + i) & 0x3F);
    }
    pos += length;
    return code;
}

// The case mapping of "C.UTF-8", which glibc builds in, so the folding of a
// name does not depend on the user's LANG. Null when it cannot be made.
locale_t unicode_ctype() {
    static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return locale;
}

char32_t lower(char32_t code, locale_t locale) {
    if (code < 0x80)
        return code >= 'A' && code <= 'Z' ? code + ('a' - 'A') : code;
    if (locale == locale_t{})
        return code;
    const auto folded = static_cast<char32_t>(::towlower_l(static_cast<wint_t>(code), locale));
    const bool scalar = folded <= 0x10FFFF && (folded < 0xD800 || folded > 0xDFFF);
    return scalar ? folded : code;
}

std::string fold_unicode(std::string_view name) {
    const locale_t locale = unicode_ctype();
    std::string out;
    out.reserve(name.size());
    for (size_t pos = 0; pos < name.size();) {
        const size_t start = pos;
        const char32_t code = decode(name, pos);
        if (code == INVALID)
            out += name[start];
        else
            append_utf8(lower(code, locale), out);
    }
    return out;
}

} // namespace

void append_utf8(char32_t code, std::string& out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool is_utf8(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        // Values are mostly ASCII: skip it eight bytes at a time.
        uint64_t word;
        if (text.size() - pos >= sizeof word) {
            std::memcpy(&word, text.data() + pos, sizeof word);
            if ((word & 0x8080808080808080u) == 0) {
                pos += sizeof word;
                continue;
            }
        }
        if (decode(text, pos) == INVALID)
            return false;
    }
    return true;
}

std::string fold_case(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
        else if (static_cast<unsigned char>(c) >= 0x80)
            return fold_unicode(name);
    }
    return out;
}
