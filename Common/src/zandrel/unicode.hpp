// UTF-8 and the Unicode lower-case mapping, the same in both programs.
#pragma once

#include <string>
#include <string_view>

namespace zandrel {

// True when `text` is well-formed UTF-8: no overlong form, no surrogate,
// nothing above U+10FFFF, no sequence cut short. NUL is a character.
bool is_utf8(std::string_view text);

// Appends the UTF-8 form of the Unicode scalar value `code` to `out`.
void append_utf8(char32_t code, std::string& out);

// `text` with the ASCII letters A-Z lowered and every other byte kept.
std::string ascii_lower(std::string_view text);

// Lowers `text` in place by the Unicode simple mapping, whatever the process
// locale: each UTF-8 character through towlower_l of glibc's built-in
// C.UTF-8, a byte that starts no well-formed character kept as it is.
// Lowering a lowered text changes nothing. An all-ASCII text never loads the
// locale. Returns false, with errno saying why, when `text` needs the locale
// and it cannot be loaded: only its ASCII letters are lowered then, and the
// caller decides what that means.
bool unicode_lower(std::string& text);

} // namespace zandrel
