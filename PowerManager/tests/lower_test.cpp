#include "lower.hpp"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    const char* word;
    const char* lower;
};

// Some literals are split, as in "\x80" "A", because a hex escape swallows every hex digit after
// it and A is one.
const Case kCases[] = {
    {"empty", "", ""},
    {"ascii upper", "TOGGLE", "toggle"},
    {"ascii mixed", "sTaTuS", "status"},
    {"ascii with digits and signs", "On-2_X", "on-2_x"},
    {"latin two-byte", "FO\xC3\x96", "fo\xC3\xB6"},        // FOÖ
    {"greek", "\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},     // ΣΑ
    {"three-byte", "\xEF\xBC\xA1", "\xEF\xBD\x81"},        // fullwidth A
    {"four-byte", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"}, // Deseret long I
    {"stray byte kept, rest lowered", "\xFFON", "\xFFon"},
    {"lone continuation byte",
     "\x80"
     "A",
     "\x80"
     "a"},
    {"lead without continuation",
     "\xC3"
     "A",
     "\xC3"
     "a"},
    {"truncated at the end", "A\xE2\x82", "a\xE2\x82"},
    {"overlong A is not an A", "\xC1\x81", "\xC1\x81"},
    {"overlong three-byte", "\xE0\x81\x81", "\xE0\x81\x81"},
    {"surrogate", "\xED\xA0\x80", "\xED\xA0\x80"},
    {"past U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
};

TEST(LowerCase, MapsCodePointsAndKeepsInvalidBytes) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zandrel::caffeine::lower_case(c.word), c.lower);
    }
}

} // namespace
