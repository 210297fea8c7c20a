// SPDX-License-Identifier: MIT
#include "codec/still/bmp_encoder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/bmp_tga_readers.hpp"
#include "support/encoder_oracles.hpp"

namespace vantrel {
namespace {

using test::encode_to_memory;
using test::le32;

// What a bitmap reader makes of the file: the strip's size and pixels back
// exactly, alpha included (the bit fields and the row order are right),
// colours in sRGB, nothing after the pixels.
TEST(BmpEncoder, ReadsBackTheExactPixelsWithAlpha) {
    struct Case {
        std::uint32_t width, height;
    };
    const Case cases[] = {{3, 2}, {5, 3}, {1, 1}, {76800, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        auto s = test::random_strip(c.width, c.height);
        auto e = encode_to_memory(encode_bmp, s.input());
        ASSERT_TRUE(e.result.has_value());
        std::string why;
        const auto bmp = test::read_bmp(e.bytes, &why);
        ASSERT_TRUE(bmp.has_value()) << why;
        EXPECT_EQ(bmp->width, static_cast<std::int32_t>(c.width));
        EXPECT_EQ(std::abs(bmp->height), static_cast<std::int32_t>(c.height));
        EXPECT_EQ(bmp->colour_space, 0x73524742u) << "sRGB";
        EXPECT_EQ(bmp->extra_bytes, 0u);
        EXPECT_TRUE(bmp->rgba == s.pixels);
    }
}

TEST(BmpEncoder, SizesBeyondThirtyTwoBitsAreRefusedBeforeWriting) {
    struct Case {
        std::uint32_t width, height;
    };
    // Pixel data of exactly 4 GiB; pixel data that fits but not with the
    // headers; a width that would turn negative in the signed field.
    const Case cases[] = {{1u << 15, 1u << 15}, {(1u << 30) - 1, 1}, {1u << 31, 0}};
    for (const auto& c : cases) {
        test::VirtualPixels px(std::size_t{c.width} * c.height * 4);
        ASSERT_TRUE(px.ok() || c.height == 0);
        auto e = encode_to_memory(encode_bmp, test::rgba_input(px.span(), c.width, c.height));
        ASSERT_FALSE(e.result.has_value()) << c.width << "x" << c.height;
        EXPECT_EQ(e.result.error().kind, ImageErrorKind::Parameter);
        EXPECT_TRUE(e.result.error().text.empty());
        EXPECT_TRUE(e.bytes.empty());
    }
}

// A width whose row alone would pass 32 bits is fine when there are no rows:
// the sizes are the whole product, not a partial one.
TEST(BmpEncoder, WideStripWithoutRowsIsWritten) {
    const std::uint32_t width = (1u << 30) + 1;
    auto e = encode_to_memory(encode_bmp, test::rgba_input({}, width, 0));
    ASSERT_TRUE(e.result.has_value()) << e.result.error().describe();
    ASSERT_EQ(e.bytes.size(), 122u);
    EXPECT_EQ(le32(e.bytes, 2), 122u);
    EXPECT_EQ(le32(e.bytes, 18), width);
    EXPECT_EQ(le32(e.bytes, 34), 0u);
}

}  // namespace
}  // namespace vantrel
