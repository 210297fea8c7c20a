// SPDX-License-Identifier: MIT
#include "codec/still/tiff_encoder.hpp"

#include <gtest/gtest.h>

#include "support/encoder_oracles.hpp"

namespace vantrel {
namespace {

using test::encode_to_memory;
using test::le16;
using test::le32;

// Checks the TIFF encoder by encoding whole images to memory and examining the bytes. One
// parameterized suite decodes the output through libtiff and compares geometry and pixels for
// several sizes; a separate test walks the raw directory bytes, so the layout is also checked
// without a decoder. The remaining tests cover input that must be refused, where both the exact
// error text and an empty output matter. The tests share no state, and each builds its own pixels.
struct StripCase {
    std::uint32_t width, height;
    std::uint32_t rows_per_strip;
    std::uint32_t strips;
};

class TiffStrips : public ::testing::TestWithParam<StripCase> {};

// libtiff reads back every byte of the strip, the undeclared fourth sample
// included, cut into strips of about 1,000,000 bytes.
TEST_P(TiffStrips, LibtiffReadsBackTheExactBytes) {
    const StripCase& c = GetParam();
    auto s = test::random_strip(c.width, c.height);
    auto e = encode_to_memory(encode_tiff, s.input());
    ASSERT_TRUE(e.result.has_value());
    auto t = test::decode_tiff(e.bytes);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->width, c.width);
    EXPECT_EQ(t->height, c.height);
    EXPECT_EQ(t->rows_per_strip, c.rows_per_strip);
    EXPECT_EQ(t->strips, c.strips);
    EXPECT_EQ(t->samples, 4);
    EXPECT_EQ(t->bits, 8);
    EXPECT_EQ(t->photometric, 2);
    EXPECT_EQ(t->compression, 1);
    EXPECT_TRUE(t->data == s.pixels);
}

// Rows per strip is 1,000,000 divided by the row's bytes (width * 4), rounded up. Width 3 gives
// 12-byte rows, so 83334; width 76800 gives 307200-byte rows, so 4, and 5 rows need 2 strips. At
// width 250001 a single row already exceeds 1,000,000 bytes, yet a strip still holds one whole
// row.
INSTANTIATE_TEST_SUITE_P(Sizes, TiffStrips,
                         ::testing::Values(StripCase{3, 2, 83334, 1}, StripCase{100, 5001, 2500, 3},
                                           StripCase{100, 2500, 2500, 1}, StripCase{1, 7, 250000, 1},
                                           StripCase{250000, 3, 1, 3}, StripCase{250001, 2, 1, 2},
                                           StripCase{76800, 5, 4, 2}),
                         [](const auto& info) {
                             return "width_" + std::to_string(info.param.width) + "_height_" +
                                    std::to_string(info.param.height);
                         });

TEST(TiffEncoder, DirectoryHoldsExactlyTheThirteenEntriesInTagOrder) {
    auto s = test::random_strip(100, 5001);
    auto e = encode_to_memory(encode_tiff, s.input());
    ASSERT_TRUE(e.result.has_value());
    const auto& b = e.bytes;
    ASSERT_EQ(b[0], 'I');
    ASSERT_EQ(b[1], 'I');
    ASSERT_EQ(le16(b, 2), 42);
    // Bytes 4 to 7 of the header hold the directory's offset, so nothing here assumes whether it
    // lies before or after the pixels.
    const std::uint32_t ifd = le32(b, 4);
    ASSERT_EQ(le16(b, ifd), 13);
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count;
    };
    const Entry expected[] = {{256, 4, 1}, {257, 4, 1}, {258, 3, 4}, {259, 3, 1}, {262, 3, 1},
                              {273, 4, 3}, {277, 3, 1}, {278, 4, 1}, {279, 4, 3}, {282, 5, 1},
                              {283, 5, 1}, {296, 3, 1}, {339, 3, 4}};
    // An entry takes 12 bytes after the directory's 2-byte count: tag, type, count, then at byte 8
    // four bytes holding the value itself, or its offset when it needs more than four.
    auto value = [&](int i) { return le32(b, ifd + 2 + static_cast<std::uint32_t>(i) * 12 + 8); };
    for (int i = 0; i < 13; ++i) {
        const std::size_t at = ifd + 2 + static_cast<std::size_t>(i) * 12;
        EXPECT_EQ(le16(b, at), expected[i].tag) << i;
        EXPECT_EQ(le16(b, at + 2), expected[i].type) << i;
        EXPECT_EQ(le32(b, at + 4), expected[i].count) << i;
    }
    EXPECT_EQ(le32(b, ifd + 2 + 13 * 12), 0u) << "no next directory";
    EXPECT_EQ(value(0), 100u);
    EXPECT_EQ(value(1), 5001u);
    // Four 16-bit values take 8 bytes and do not fit in the entry, so value(2) is an offset to
    // them.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(le16(b, value(2) + 2u * k), 8);
    // A single 16-bit value sits in the first two bytes of the field, hence le16 here rather than
    // value().
    EXPECT_EQ(le16(b, ifd + 2 + 3 * 12 + 8), 1);   // no compression
    EXPECT_EQ(le16(b, ifd + 2 + 4 * 12 + 8), 2);   // RGB
    EXPECT_EQ(le16(b, ifd + 2 + 6 * 12 + 8), 4);   // samples per pixel
    EXPECT_EQ(value(7), 2500u);
    const std::uint32_t offsets = value(5), counts = value(8);
    // 5001 rows of 400 bytes make 2,000,400 bytes: two strips of 2500 rows and a last one with the
    // single remaining row.
    const std::uint32_t expected_counts[] = {1'000'000, 1'000'000, 400};
    for (std::uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(le32(b, counts + 4 * k), expected_counts[k]);
        const std::uint32_t off = le32(b, offsets + 4 * k);
        EXPECT_TRUE(std::equal(b.begin() + off, b.begin() + off + expected_counts[k],
                               s.pixels.begin() + k * 1'000'000))
            << k;
    }
    // Entries 9 and 10 are the two resolutions, each a numerator and denominator of 32 bits stored
    // at an offset; both must read 1/1.
    for (int r : {9, 10}) {
        EXPECT_EQ(le32(b, value(r)), 1u);
        EXPECT_EQ(le32(b, value(r) + 4), 1u);
    }
    EXPECT_EQ(le16(b, ifd + 2 + 11 * 12 + 8), 1);  // no resolution unit
    // Sample format 1 means unsigned integer, given once for each of the four samples.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(le16(b, value(12) + 2u * k), 1);
}

TEST(TiffEncoder, EmptyStripIsRefusedBeforeWriting) {
    struct Case {
        std::uint32_t width, height;
        const char* rendering;
    };
    // With both sides zero the width is the one reported, so the order of the encoder's checks is
    // part of what is tested.
    const Case cases[] = {{0, 4, "Format error encoding TIFF: Zero width not allowed"},
                          {4, 0, "Format error encoding TIFF: Zero height not allowed"},
                          {0, 0, "Format error encoding TIFF: Zero width not allowed"}};
    for (const Case& c : cases) {
        test::TestStrip s{c.width, c.height, {}};
        auto e = encode_to_memory(encode_tiff, s.input());
        ASSERT_FALSE(e.result.has_value());
        EXPECT_EQ(e.result.error().describe(), c.rendering) << c.width << "x" << c.height;
        EXPECT_TRUE(e.bytes.empty());
    }
}

TEST(TiffEncoder, ImageBeyondThirtyTwoBitOffsetsIsRefusedBeforeWriting) {
    // 2^14 * 2^16 * 4 is 2^32, one more than the largest 32-bit offset, so the pixels alone cannot
    // fit.
    const std::uint32_t width = 1u << 14, height = 1u << 16;  // exactly 4 GiB of pixels
    test::VirtualPixels px(std::size_t{width} * height * 4);
    ASSERT_TRUE(px.ok());
    auto e = encode_to_memory(encode_tiff, test::rgba_input(px.span(), width, height));
    ASSERT_FALSE(e.result.has_value());
    EXPECT_EQ(e.result.error().describe(), "Format error encoding TIFF: the image is too large for a TIFF file");
    EXPECT_TRUE(e.bytes.empty());
}

}  // namespace
}  // namespace vantrel
