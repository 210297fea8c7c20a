// SPDX-License-Identifier: MIT
#include "codec/still/pam_encoder.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/encoder_oracles.hpp"

namespace vantrel {
namespace {

using test::encode_to_memory;

// Checks that a PAM file is a text header followed by the strip's bytes unchanged. The tests
// compare whole headers, so line order, spacing and the final newline all count. Here the second
// pixel has alpha 0 but keeps its colours 250, 0, 128, which shows that nothing is multiplied by
// alpha.
TEST(PamEncoder, TwoByOneStripHasTheSevenLineHeaderThenThePixels) {
    test::TestStrip s{2, 1, {1, 2, 3, 4, 250, 0, 128, 0}};
    auto e = encode_to_memory(encode_pam, s.input());
    ASSERT_TRUE(e.result.has_value());
    const std::string header = "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    ASSERT_EQ(header.size(), 65u);
    ASSERT_EQ(e.bytes.size(), 65u + 8u);
    EXPECT_EQ(std::string(e.bytes.begin(), e.bytes.begin() + 65), header);
    EXPECT_EQ(std::vector<std::uint8_t>(e.bytes.begin() + 65, e.bytes.end()), s.pixels);
}

TEST(PamEncoder, WideStripKeepsEveryByteIncludingAlpha) {
    auto s = test::random_strip(76800, 2);
    auto e = encode_to_memory(encode_pam, s.input());
    ASSERT_TRUE(e.result.has_value());
    // Five digits of width instead of one make this header 69 bytes long, so the offsets below
    // come from its size.
    const std::string header = "P7\nWIDTH 76800\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    ASSERT_EQ(e.bytes.size(), header.size() + s.pixels.size());
    EXPECT_EQ(std::string(e.bytes.begin(), e.bytes.begin() + static_cast<long>(header.size())), header);
    EXPECT_TRUE(std::equal(s.pixels.begin(), s.pixels.end(), e.bytes.begin() + static_cast<long>(header.size())));
}

TEST(PamEncoder, EmptyStripIsOnlyTheHeader) {
    // A zero side is no error here: both sides are written as given, and no pixel bytes follow.
    test::TestStrip s{0, 5, {}};
    auto e = encode_to_memory(encode_pam, s.input());
    ASSERT_TRUE(e.result.has_value());
    EXPECT_EQ(std::string(e.bytes.begin(), e.bytes.end()),
              "P7\nWIDTH 0\nHEIGHT 5\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n");
}

}  // namespace
}  // namespace vantrel
