// SPDX-License-Identifier: MIT
#include "codec/still/tga_encoder.hpp"

#include <gtest/gtest.h>

#include "support/encoder_oracles.hpp"

namespace vantrel {
namespace {

using test::encode_to_memory;

TEST(TgaEncoder, HeaderThenTopRowFirstBgra) {
    auto s = test::random_strip(3, 2);
    auto e = encode_to_memory(encode_tga, s.input());
    ASSERT_TRUE(e.result.has_value());
    const std::vector<std::uint8_t> header = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 32, 0x28};
    ASSERT_EQ(e.bytes.size(), 18u + 24u);
    EXPECT_EQ(std::vector<std::uint8_t>(e.bytes.begin(), e.bytes.begin() + 18), header);
    for (std::size_t i = 0; i < 6; ++i) {
        const std::uint8_t* p = s.pixels.data() + i * 4;
        const std::uint8_t* q = e.bytes.data() + 18 + i * 4;
        EXPECT_EQ(q[0], p[2]);
        EXPECT_EQ(q[1], p[1]);
        EXPECT_EQ(q[2], p[0]);
        EXPECT_EQ(q[3], p[3]) << "alpha kept exactly";
    }
}

TEST(TgaEncoder, LargestSidesAreAccepted) {
    auto s = test::random_strip(65535, 1);
    auto e = encode_to_memory(encode_tga, s.input());
    ASSERT_TRUE(e.result.has_value());
    EXPECT_EQ(test::le16(e.bytes, 12), 65535);
    EXPECT_EQ(e.bytes.size(), 18u + s.pixels.size());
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
