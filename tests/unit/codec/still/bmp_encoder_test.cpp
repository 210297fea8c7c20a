#include "codec/still/bmp_encoder.hpp"

#include <gtest/gtest.h>

#include "support/encoder_oracles.hpp"

namespace vantrel {
namespace {

using test::encode_to_memory;
using test::le16;
using test::le32;

TEST(BmpEncoder, HeadersDescribeBitFieldPixels) {
    auto s = test::random_strip(3, 2);
    auto e = encode_to_memory(encode_bmp, s.input());
    ASSERT_TRUE(e.result.has_value());
    const auto& b = e.bytes;
    ASSERT_EQ(b.size(), 122u + 24u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(le32(b, 2), 146u);  // file size
    EXPECT_EQ(le32(b, 6), 0u);    // reserved
    EXPECT_EQ(le32(b, 10), 122u);
    EXPECT_EQ(le32(b, 14), 108u);
    EXPECT_EQ(le32(b, 18), 3u);
    EXPECT_EQ(le32(b, 22), 2u);
    EXPECT_EQ(le16(b, 26), 1);
    EXPECT_EQ(le16(b, 28), 32);
    EXPECT_EQ(le32(b, 30), 3u);   // bit fields
    EXPECT_EQ(le32(b, 34), 24u);  // pixel data size
    for (std::size_t at = 38; at < 54; at += 4) EXPECT_EQ(le32(b, at), 0u) << at;
    EXPECT_EQ(le32(b, 54), 0x00FF0000u);
    EXPECT_EQ(le32(b, 58), 0x0000FF00u);
    EXPECT_EQ(le32(b, 62), 0x000000FFu);
    EXPECT_EQ(le32(b, 66), 0xFF000000u);
    EXPECT_EQ(le32(b, 70), 0x73524742u);
    for (std::size_t at = 74; at < 122; ++at) EXPECT_EQ(b[at], 0) << at;
}

TEST(BmpEncoder, RowsRunBottomUpAsBgraWithAlphaKept) {
    auto s = test::random_strip(5, 3);
    auto e = encode_to_memory(encode_bmp, s.input());
    ASSERT_TRUE(e.result.has_value());
    ASSERT_EQ(e.bytes.size(), 122u + 60u);
    for (std::uint32_t y = 0; y < 3; ++y) {
        for (std::uint32_t x = 0; x < 5; ++x) {
            const std::uint8_t* p = s.at(x, y);
            const std::uint8_t* q = e.bytes.data() + 122 + ((2 - y) * 5 + x) * 4;
            EXPECT_EQ((std::array{q[0], q[1], q[2], q[3]}), (std::array{p[2], p[1], p[0], p[3]})) << x << "," << y;
        }
    }
}

TEST(BmpEncoder, WideStripIsWritten) {
    auto s = test::random_strip(76800, 2);
    auto e = encode_to_memory(encode_bmp, s.input());
    ASSERT_TRUE(e.result.has_value());
    EXPECT_EQ(le32(e.bytes, 18), 76800u);
    EXPECT_EQ(le32(e.bytes, 2), 122u + 76800u * 2 * 4);
    EXPECT_EQ(e.bytes.size(), 122u + 76800u * 2 * 4);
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
        auto e = encode_to_memory(encode_bmp, EncoderInput{px.span(), c.width, c.height, PixelLayout::Rgba8});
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
    auto e = encode_to_memory(encode_bmp, EncoderInput{{}, width, 0, PixelLayout::Rgba8});
    ASSERT_TRUE(e.result.has_value()) << e.result.error().describe();
    ASSERT_EQ(e.bytes.size(), 122u);
    EXPECT_EQ(le32(e.bytes, 2), 122u);
    EXPECT_EQ(le32(e.bytes, 18), width);
    EXPECT_EQ(le32(e.bytes, 34), 0u);
}

}  // namespace
}  // namespace vantrel
