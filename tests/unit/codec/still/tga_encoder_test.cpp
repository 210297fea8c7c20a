// SPDX-License-Identifier: MIT
#include "codec/still/tga_encoder.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/bmp_tga_readers.hpp"
#include "support/encoder_oracles.hpp"

namespace vantrel {
namespace {

using test::encode_to_memory;

// What a TGA reader makes of the file: uncompressed true colour at 32 bits
// with 8 alpha bits, the origin at the top left, no image ID, colour map or
// footer, and the strip's pixels back exactly, alpha included.
TEST(TgaEncoder, ReadsBackAsTopLeftTrueColourWithAlpha) {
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
        EXPECT_EQ(tga->image_type, 2);
        EXPECT_EQ(tga->colour_map_type, 0);
        EXPECT_EQ(tga->id_length, 0u);
        EXPECT_EQ(tga->pixel_depth, 32);
        EXPECT_EQ(tga->alpha_bits, 8);
        EXPECT_TRUE(tga->top_to_bottom);
        EXPECT_FALSE(tga->right_to_left);
        EXPECT_EQ(tga->x_origin, 0);
        EXPECT_EQ(tga->y_origin, 0);
        EXPECT_EQ(tga->width, c.width);
        EXPECT_EQ(tga->height, c.height);
        EXPECT_EQ(tga->extra_bytes, 0u);
        EXPECT_FALSE(tga->has_footer);
        EXPECT_TRUE(tga->rgba == s.pixels);
    }
}

struct TooLarge {
    std::uint32_t width, height;
    const char* dimension;
    const char* value;
};

TEST(TgaEncoder, SidesAbove65535AreRefusedBeforeWriting) {
    const TooLarge cases[] = {{65536, 1, "width", "65536"},
                              {76800, 2, "width", "76800"},
                              {1, 65536, "height", "65536"},
                              {70000, 70000, "width", "70000"}};
    for (const auto& c : cases) {
        test::VirtualPixels px(std::size_t{c.width} * c.height * 4);
        ASSERT_TRUE(px.ok());
        auto e = encode_to_memory(encode_tga, EncoderInput{px.span(), c.width, c.height, PixelLayout::Rgba8});
        ASSERT_FALSE(e.result.has_value()) << c.width << "x" << c.height;
        EXPECT_EQ(e.result.error().kind, ImageErrorKind::Encoding);
        EXPECT_EQ(e.result.error().format, "TGA");
        EXPECT_NE(e.result.error().text.find(c.dimension), std::string::npos) << e.result.error().text;
        EXPECT_NE(e.result.error().text.find(c.value), std::string::npos) << e.result.error().text;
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
