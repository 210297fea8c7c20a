// SPDX-License-Identifier: MIT
#include "codec/still/ico_encoder.hpp"

#include <gtest/gtest.h>

#include "support/encoder_oracles.hpp"
#include "support/png_oracle.hpp"

namespace vantrel {
namespace {

using test::encode_to_memory;
using test::le16;
using test::le32;

// Encodes strips to memory as ICO and checks the bytes that come out. The parameterised test
// covers sizes that fit: a 6-byte header, one 16-byte entry, then a PNG that is decoded and
// compared with the source pixels. The two failure tests pin down how much has been written when
// the encoder gives up. Together they fix its order of work: the PNG is made first, then the
// header goes out, then the sides are checked one after the other.
const std::vector<std::uint8_t> DIRECTORY = {0, 0, 1, 0, 1, 0};
const char* BAD_SIZE = "Invalid ICO dimensions (width and height must be between 1 and 256)";

struct IconCase {
    std::uint32_t width, height;
    std::uint8_t width_byte, height_byte;
};

class IcoSizes : public ::testing::TestWithParam<IconCase> {};

// 4 frames of 64 pixels make a 256-pixel-wide icon, stored as width byte 0.
TEST_P(IcoSizes, DirectoryThenAPngThatLibpngReadsBack) {
    const IconCase& c = GetParam();
    auto s = test::random_strip(c.width, c.height);
    auto e = encode_to_memory(encode_ico, s.input());
    ASSERT_TRUE(e.result.has_value());
    const auto& b = e.bytes;
    // The 6-byte header and one 16-byte entry make 22, so past this check the indexes up to 21 are
    // in range and the PNG part is not empty.
    ASSERT_GT(b.size(), 22u);
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + 6), DIRECTORY);
    EXPECT_EQ(b[6], c.width_byte);
    EXPECT_EQ(b[7], c.height_byte);
    EXPECT_EQ(b[8], 0);           // colours
    EXPECT_EQ(b[9], 0);           // reserved
    EXPECT_EQ(le16(b, 10), 0);    // planes
    EXPECT_EQ(le16(b, 12), 32);   // bits per pixel
    EXPECT_EQ(le32(b, 14), b.size() - 22);
    EXPECT_EQ(le32(b, 18), 22u);
    auto png = test::read_png_rgba8(std::span(b).subspan(22));
    EXPECT_EQ(png.width, c.width);
    EXPECT_EQ(png.height, c.height);
    EXPECT_TRUE(png.rgba == s.pixels);
}

INSTANTIATE_TEST_SUITE_P(Sizes, IcoSizes,
                         ::testing::Values(IconCase{256, 64, 0, 64}, IconCase{1, 1, 1, 1},
                                           IconCase{256, 256, 0, 0}, IconCase{17, 255, 17, 255}),
                         [](const auto& info) {
                             // googletest needs unique names made of letters, digits and
                             // underscores, so two cases of the same size would clash.
                             return "width_" + std::to_string(info.param.width) + "_height_" +
                                    std::to_string(info.param.height);
                         });

TEST(IcoEncoder, OutOfRangeSidesLeaveTheDirectoryAndTheCheckedBytes) {
    struct Case {
        std::uint32_t width, height;
        std::vector<std::uint8_t> written;
    };
    std::vector<std::uint8_t> with_width = DIRECTORY;
    // The seventh byte: a width of 64 passes and goes out before the height of 257 is tested.
    with_width.push_back(64);
    const Case cases[] = {
        {320, 64, DIRECTORY},   // 5 frames of 64 pixels
        {257, 300, DIRECTORY},  // the width is tested first
        {64, 257, with_width},  // only the height fails: its width byte is out
    };
    for (const auto& c : cases) {
        auto s = test::random_strip(c.width, c.height);
        auto e = encode_to_memory(encode_ico, s.input());
        ASSERT_FALSE(e.result.has_value());
        EXPECT_EQ(e.result.error().kind, ImageErrorKind::Io);
        EXPECT_EQ(e.result.error().io_kind, IoKind::InvalidData);
        EXPECT_EQ(e.result.error().text, BAD_SIZE);
        EXPECT_EQ(e.bytes, c.written) << c.width << "x" << c.height;
    }
}

TEST(IcoEncoder, PngFailureIsReturnedWithNothingWritten) {
    // Width 0 is also outside 1 to 256, yet the PNG error comes back instead of BAD_SIZE, because
    // the image is compressed before the sides are checked.
    test::TestStrip s{0, 4, {}};
    auto e = encode_to_memory(encode_ico, s.input());
    ASSERT_FALSE(e.result.has_value());
    EXPECT_EQ(e.result.error().kind, ImageErrorKind::Io);
    EXPECT_EQ(e.result.error().text, "Zero width not allowed");
    EXPECT_TRUE(e.bytes.empty());
}

}  // namespace
}  // namespace vantrel
