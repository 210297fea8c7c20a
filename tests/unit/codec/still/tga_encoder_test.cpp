// SPDX-License-Identifier: MIT
#include "codec/still/tga_encoder.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/bmp_tga_readers.hpp"
#include "support/encoder_oracles.hpp"

namespace vantrel {
namespace {

using test::encode_to_memory;

// What a TGA reader makes of the file: the strip's size and pixels back
// exactly, alpha included (declared by the descriptor, rows and columns in
// their order), nothing after the pixels.
TEST(TgaEncoder, ReadsBackTheExactPixelsWithAlpha) {
    struct Case {
        std::uint32_t width, height;
    };
    const Case cases[] = {{3, 2}, {1, 5}, {65535, 1}, {2, 65535}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        auto s = test::random_strip(c.width, c.height);
        auto e = encode_to_memory(encode_tga, s.input());
        ASSERT_TRUE(e.result.has_value());
        std::string why;
        const auto tga = test::read_tga(e.bytes, &why);
        ASSERT_TRUE(tga.has_value()) << why;
        EXPECT_EQ(tga->width, c.width);
        EXPECT_EQ(tga->height, c.height);
        EXPECT_EQ(tga->extra_bytes, 0u);
        EXPECT_TRUE(tga->rgba == s.pixels);
    }
}

struct TooLarge {
    std::uint32_t width, height;
    const char* rendering;
};

TEST(TgaEncoder, SidesAbove65535AreRefusedBeforeWriting) {
    const TooLarge cases[] = {
        {65536, 1, "Format error encoding TGA: the image width value 65536 is above the largest value 65535"},
        {76800, 2, "Format error encoding TGA: the image width value 76800 is above the largest value 65535"},
        {1, 65536, "Format error encoding TGA: the image height value 65536 is above the largest value 65535"},
        // Both sides too large, the smallest such strip: the width is told.
        {65536, 65536, "Format error encoding TGA: the image width value 65536 is above the largest value 65535"}};
    for (const auto& c : cases) {
        test::VirtualPixels px(std::size_t{c.width} * c.height * 4);
        ASSERT_TRUE(px.ok());
        auto e = encode_to_memory(encode_tga, test::rgba_input(px.span(), c.width, c.height));
        ASSERT_FALSE(e.result.has_value()) << c.width << "x" << c.height;
        EXPECT_EQ(e.result.error().describe(), c.rendering);
        EXPECT_TRUE(e.bytes.empty());
    }
}

TEST(TgaEncoder, EmptyStripGivesEighteenZeroBytes) {
    for (auto [w, h] : {std::pair{0u, 7u}, std::pair{7u, 0u}, std::pair{0u, 0u}}) {
        test::TestStrip s{w, h, {}};
        auto e = encode_to_memory(encode_tga, s.input());
        ASSERT_TRUE(e.result.has_value());
        EXPECT_EQ(e.bytes, std::vector<std::uint8_t>(18, 0)) << w << "x" << h;
    }
}

}  // namespace
}  // namespace vantrel
