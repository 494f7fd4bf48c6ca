#include "zandrel/unicode.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <locale.h>
#include <wctype.h>

namespace zandrel {

namespace {

constexpr char32_t NOT_UTF8 = 0xFFFFFFFF;

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Decodes the character at `text[pos]` and moves `pos` past it; on a byte
// that starts no well-formed character gives NOT_UTF8 and moves one byte.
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
        return NOT_UTF8;
    }
    if (text.size() - pos < length || byte(pos + 1) < low || byte(pos + 1) > high) {
        ++pos;
        return NOT_UTF8;
    }
    for (size_t i = 1; i < length; ++i) {
        if (!is_continuation(byte(pos + i))) {
            ++pos;
            return NOT_UTF8;
        }
        code = (code << 6) | (byte(pos + i) & 0x3F);
    }
    pos += length;
    return code;
}

struct Unicode {
    locale_t locale; // null when it could not be made
    int error;       // why not
};

// glibc builds C.UTF-8 in, so the mapping does not depend on the user's LANG
// (which may well be C). Made once, at the first need, and kept.
const Unicode& unicode() {
    static const Unicode made = [] {
        const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
        return Unicode{locale, locale == locale_t{} ? errno : 0};
    }();
    return made;
}

// A mapping that gave something other than a Unicode scalar value would
// break the UTF-8 of the text; the character then stays as it is.
char32_t lower(char32_t code, locale_t locale) {
    const auto lowered = static_cast<char32_t>(::towlower_l(static_cast<wint_t>(code), locale));
    const bool scalar = lowered <= 0x10FFFF && (lowered < 0xD800 || lowered > 0xDFFF);
    return scalar ? lowered : code;
}

// Lowers `text` from `from` on, where its first byte past ASCII stands.
bool lower_unicode(std::string& text, size_t from) {
    const Unicode& mapping = unicode();
    if (mapping.locale == locale_t{}) {
        for (size_t i = from; i < text.size(); ++i)
            text[i] = ascii_lower(text[i]);
        errno = mapping.error;
        return false;
    }
    std::string out = text.substr(0, from);
    out.reserve(text.size());
    for (size_t pos = from; pos < text.size();) {
        const size_t start = pos;
        const char32_t code = decode(text, pos);
        if (code == NOT_UTF8)
            out += text[start];
        else if (code < 0x80)
            out += ascii_lower(static_cast<char>(code));
        else
            append_utf8(lower(code, mapping.locale), out);
    }
    text = std::move(out);
    return true;
}

} // namespace

bool is_utf8(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        // Text is mostly ASCII: skip it eight bytes at a time.
        uint64_t word;
        if (text.size() - pos >= sizeof word) {
            std::memcpy(&word, text.data() + pos, sizeof word);
            if ((word & 0x8080808080808080u) == 0) {
                pos += sizeof word;
                continue;
            }
        }
        if (decode(text, pos) == NOT_UTF8)
            return false;
    }
    return true;
}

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

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

bool unicode_lower(std::string& text) {
    // Names are short and mostly ASCII: lowered where they stand.
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        else if (static_cast<unsigned char>(c) >= 0x80)
            return lower_unicode(text, static_cast<size_t>(&c - text.data()));
    }
    return true;
}

} // namespace zandrel
