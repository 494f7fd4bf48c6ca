// UTF-8 checks and letter-case folding for the INI document.
#pragma once

#include <string>
#include <string_view>

// True when `text` is well-formed UTF-8: no overlong form, no surrogate,
// nothing above U+10FFFF, no sequence cut short. NUL is a character.
bool is_utf8(std::string_view text);

// Appends the UTF-8 form of the Unicode scalar value `code` to `out`.
void append_utf8(char32_t code, std::string& out);

// `name` in lower case by the Unicode simple mapping, whatever the process
// locale. Bytes that are not UTF-8 are kept as they are. Folding a folded
// name changes nothing.
std::string fold_case(std::string_view name);
