// SPDX-License-Identifier: MIT
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vantrel::utf8 {
namespace {

// Runs one table of byte strings through four UTF-8 helpers, so that validity, replacement text,
// code points and the size of the first character are checked against each other. Broken input is
// replaced, never dropped.
struct Utf8Case {
    std::string bytes;
    bool valid;
    std::string lossy;
    std::u32string code_points;
    std::size_t first_size;
};

TEST(Utf8, ValidityReplacementAndCodePoints) {
    const std::string R = "\xEF\xBF\xBD";
    const char32_t r = 0xFFFD;
    // first_size counts the bytes behind the first code point, replaced or not: the cut-off E2 82
    // is one unit of 2, while C0 AF falls into two units of 1. The literal "a\xFF" "b" is split
    // because b would otherwise be read as another hex digit.
    const Utf8Case cases[] = {
        {"plain", true, "plain", U"plain", 1},
        {"\xC3\xA9t\xC3\xA9", true, "\xC3\xA9t\xC3\xA9", U"\u00E9t\u00E9", 2},
        {"\xE2\x82\xAC", true, "\xE2\x82\xAC", U"\u20AC", 3},
        {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80", U"\U0001F600", 4},
        {"a\xFF" "b", false, "a" + R + "b", {U'a', r, U'b'}, 1},
        {"\xC0\xAF", false, R + R, {r, r}, 1},                             // overlong form
        {"\xED\xA0\x80", false, R + R + R, {r, r, r}, 1},                  // surrogate half
        {"\xE2\x82", false, R, {r}, 2},                                     // cut-off sequence: one replacement
        {"\xF4\x90\x80\x80", false, R + R + R + R, {r, r, r, r}, 1},       // past U+10FFFF
        {"\xE2\x82x", false, R + "x", {r, U'x'}, 2},
        {"", true, "", U"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid(c.bytes), c.valid) << c.lossy;
        EXPECT_EQ(lossy(c.bytes), c.lossy);
        EXPECT_EQ(code_points(c.bytes), c.code_points) << c.lossy;
        EXPECT_EQ(first_character_size(c.bytes), c.first_size) << c.lossy;
    }
}

}  // namespace
}  // namespace vantrel::utf8
