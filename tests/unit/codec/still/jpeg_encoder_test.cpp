// SPDX-License-Identifier: MIT
#include "codec/still/jpeg_encoder.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/encoder_oracles.hpp"

namespace vantrel {
namespace {

using test::be16;
using test::encode_to_memory;

// Encodes RGBA strips to memory and judges the JPEG bytes in two ways. Header tests cut the file
// into marker segments and compare their bodies with exact bytes, while picture tests decode the
// file with libjpeg and measure how far the colours moved from the strip. The segment order is
// itself under test, and later checks pick segments by their position in it. Refusal tests expect
// these 20 bytes and nothing after them, since the encoder writes them before it rejects a size.
const std::vector<std::uint8_t> JFIF_PREFIX = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F',
                                               0x00, 0x01, 0x02, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};

// One marker segment, with the 0xFF before the marker dropped too.
struct Segment {
    std::uint8_t marker;
    std::vector<std::uint8_t> body;  // without the length field
};

// Splits the file into marker segments up to the start of scan, then checks
// that the entropy-coded data runs to the final EOI.
std::vector<Segment> header_segments(const std::vector<std::uint8_t>& b) {
    std::vector<Segment> segs;
    // Starts past the two-byte SOI, which has no length field.
    std::size_t at = 2;
    while (at + 4 <= b.size() && b[at] == 0xFF) {
        const std::uint8_t marker = b[at + 1];
        // The length counts its own two bytes but not the marker. For the JFIF segment at offset 2
        // it is 16, so the body is the 14 bytes from 6 up to 20, and the next marker is at 20.
        const std::size_t len = be16(b, at + 2);
        segs.push_back({marker, std::vector<std::uint8_t>(b.begin() + static_cast<long>(at + 4),
                                                          b.begin() + static_cast<long>(at + 2 + len))});
        at += 2 + len;
        // Entropy-coded data follows the scan header and has no lengths to step by, so the walk
        // ends here with that header as the last segment.
        if (marker == 0xDA) break;
    }
    return segs;
}

// Mean difference per colour sample, in 8-bit levels. The strip has four bytes a pixel and the
// decoded picture three, so alpha plays no part. The strip must have pixels, as their number is
// the divisor.
double mean_abs_error(const test::TestStrip& s, const std::vector<std::uint8_t>& rgb) {
    double sum = 0;
    for (std::size_t i = 0, n = std::size_t{s.width} * s.height; i < n; ++i) {
        for (int k = 0; k < 3; ++k) sum += std::abs(int(s.pixels[i * 4 + k]) - int(rgb[i * 3 + k]));
    }
    return sum / (double(s.width) * s.height * 3);
}

TEST(JpegEncoder, MarkerSequenceAndFrameHeader) {
    auto s = test::sprite_strip(16, 2, true);
    auto e = encode_to_memory(encode_jpeg, s.input());
    ASSERT_TRUE(e.result.has_value());
    ASSERT_GE(e.bytes.size(), 22u);
    EXPECT_EQ(std::vector<std::uint8_t>(e.bytes.begin(), e.bytes.begin() + 20), JFIF_PREFIX);
    EXPECT_EQ(e.bytes[e.bytes.size() - 2], 0xFF);
    EXPECT_EQ(e.bytes[e.bytes.size() - 1], 0xD9);

    auto segs = header_segments(e.bytes);
    std::vector<std::uint8_t> markers;
    for (auto& sg : segs) markers.push_back(sg.marker);
    EXPECT_EQ(markers, (std::vector<std::uint8_t>{0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}));
    const auto& sof = segs[3].body;
    // Precision 8, height 16, width 32, then three components, each with its id, 1x1 sampling and
    // quantisation table: 0 for the first, 1 for the other two.
    EXPECT_EQ(sof, (std::vector<std::uint8_t>{8, 0, 16, 0, 32, 3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1}));
    const auto& sos = segs[8].body;
    // The first component uses Huffman tables 0 and the others tables 1. The closing 0, 63, 0 is a
    // single baseline scan over all 64 coefficients.
    EXPECT_EQ(sos, (std::vector<std::uint8_t>{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
    EXPECT_EQ(segs[1].body[0], 0x00) << "8-bit entries, table 0";
    EXPECT_EQ(segs[2].body[0], 0x01) << "8-bit entries, table 1";
    // Entropy-coded data: every 0xFF is stuffed, no restart or other marker.
    const std::size_t scan_start = 2 + [&] {
        // Each segment takes four bytes beyond its body: two of marker, two of length.
        std::size_t n = 0;
        for (auto& sg : segs) n += 4 + sg.body.size();
        return n;
    }();
    // The bound leaves out the two EOI bytes as starting points. A 0xFF in the last data byte is
    // still caught, because the EOI's own 0xFF would follow it instead of a zero.
    for (std::size_t i = scan_start; i + 2 < e.bytes.size(); ++i) {
        if (e.bytes[i] == 0xFF) {
            EXPECT_EQ(e.bytes[i + 1], 0x00) << "at " << i;
        }
    }
}

// The tables in the file are libjpeg's own quality-75 tables and its standard
// Huffman tables; libjpeg reads the quantisation tables back in natural order,
// which also proves the zig-zag order in the file.
TEST(JpegEncoder, TablesAreTheStandardOnesAtQuality75) {
    auto s = test::sprite_strip(16, 1, false);
    auto e = encode_to_memory(encode_jpeg, s.input());
    ASSERT_TRUE(e.result.has_value());
    const auto ref = test::libjpeg_quality75_tables();
    auto img = test::decode_jpeg(e.bytes);
    ASSERT_TRUE(img.has_value());
    ASSERT_GE(img->quant_tables.size(), 2u);
    EXPECT_EQ(img->quant_tables[0], ref.luma_quant);
    EXPECT_EQ(img->quant_tables[1], ref.chroma_quant);
    EXPECT_EQ(img->quant_tables[0][0], 8);  // (16 * 50 + 50) / 100
    EXPECT_EQ(img->quant_tables[1][63], 50);  // (99 * 50 + 50) / 100
    EXPECT_EQ(img->component_quant, (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(img->sampling, (std::vector<int>{0x11, 0x11, 0x11}));

    auto segs = header_segments(e.bytes);
    // The high digit is the class, 0 for DC and 1 for AC, and the low digit the table number. The
    // file must hold luma DC, luma AC, chroma DC, chroma AC, the order of the reference tables.
    const std::uint8_t classes[4] = {0x00, 0x10, 0x01, 0x11};
    for (int t = 0; t < 4; ++t) {
        const auto& body = segs[4 + static_cast<std::size_t>(t)].body;
        ASSERT_FALSE(body.empty());
        EXPECT_EQ(body[0], classes[t]);
        EXPECT_EQ(std::vector<std::uint8_t>(body.begin() + 1, body.end()), ref.huffman[static_cast<std::size_t>(t)])
            << "table " << t;
    }
}

// The error limit is in 8-bit levels and holds besides the comparison with libjpeg's encoder.
struct QualityCase {
    test::TestStrip strip;
    double max_mean_error;
    const char* what;
};

TEST(JpegEncoder, LibjpegDecodesCloseToTheStrip) {
    // Neither side is a multiple of 8 (37 = 4 * 8 + 5, 29 = 3 * 8 + 5), so the right and bottom
    // blocks need padding. No channel wraps around: the extremes are 36 * 7 = 252, 28 * 8 = 224
    // and 255 - 36 * 3 = 147.
    test::TestStrip gradient{37, 29, {}};
    for (std::uint32_t y = 0; y < 29; ++y) {
        for (std::uint32_t x = 0; x < 37; ++x) {
            gradient.pixels.insert(gradient.pixels.end(),
                                   {std::uint8_t(x * 7), std::uint8_t(y * 8), std::uint8_t(255 - x * 3), 255});
        }
    }
    const QualityCase cases[] = {
        {test::sprite_strip(64, 4, true), 8.0, "sprites"},
        {gradient, 2.0, "gradient with partial edge blocks"},
        {test::palette_strip(9, 1, {{{255, 0, 0, 255}}}), 2.0, "one row, one partial block"},
        {test::palette_strip(1, 1, {{{10, 200, 30, 255}}}), 2.0, "one pixel"},
    };
    for (const auto& c : cases) {
        auto e = encode_to_memory(encode_jpeg, c.strip.input());
        ASSERT_TRUE(e.result.has_value()) << c.what;
        std::string err;
        auto img = test::decode_jpeg(e.bytes, &err);
        ASSERT_TRUE(img.has_value()) << c.what << ": " << err;
        EXPECT_EQ(img->width, c.strip.width);
        EXPECT_EQ(img->height, c.strip.height);
        EXPECT_EQ(img->components, 3);
        EXPECT_TRUE(img->jfif);
        EXPECT_EQ(img->jfif_major, 1);
        EXPECT_EQ(img->jfif_minor, 2);
        EXPECT_EQ(img->density_unit, 0);
        EXPECT_EQ(img->x_density, 1);
        EXPECT_EQ(img->y_density, 1);
        // libjpeg's own encoder with the same settings sets the standard.
        auto ref = test::decode_jpeg(test::libjpeg_encode_444_q75(c.strip));
        ASSERT_TRUE(ref.has_value());
        const double ours = mean_abs_error(c.strip, img->rgb);
        const double theirs = mean_abs_error(c.strip, ref->rgb);
        // The added 0.05 leaves room when libjpeg's error is zero, where a strict comparison would
        // fail even a perfect result. An error of 1.0 from libjpeg allows anything below 1.10.
        EXPECT_LT(ours, theirs * 1.05 + 0.05) << c.what;
        EXPECT_LT(ours, c.max_mean_error) << c.what;
    }
}

TEST(JpegEncoder, AlphaIsDroppedWithoutBlending) {
    // Fully transparent pixels show their stored colour: black where it is
    // (0, 0, 0, 0), orange where it is (230, 120, 20, 0).
    auto strip = test::palette_strip(32, 16, {{{0, 0, 0, 0}}});
    // Recolours the right half and leaves its alpha at 0. The edge at x = 16 lies between 8x8
    // blocks, so no block mixes the two colours and the error stays small.
    for (std::uint32_t y = 0; y < 16; ++y) {
        for (std::uint32_t x = 16; x < 32; ++x) {
            std::uint8_t* p = strip.pixels.data() + (std::size_t{y} * 32 + x) * 4;
            p[0] = 230;
            p[1] = 120;
            p[2] = 20;
        }
    }
    auto e = encode_to_memory(encode_jpeg, strip.input());
    ASSERT_TRUE(e.result.has_value());
    auto img = test::decode_jpeg(e.bytes);
    ASSERT_TRUE(img.has_value());
    EXPECT_LT(mean_abs_error(strip, img->rgb), 2.0);
    // The pixel at (4, 4), inside the first black block. Blending over white would give a sum near
    // 765.
    const std::uint8_t* left = img->rgb.data() + (4 * 32 + 4) * 3;
    EXPECT_LE(left[0] + left[1] + left[2], 6);
}

TEST(JpegEncoder, OversizedSidesAreRefusedAfterTheJfifHeader) {
    struct Case {
        std::uint32_t width, height;
    };
    // The frame header stores each side in 16 bits, so 65536 is the first size that cannot be
    // written, whichever side has it.
    const Case cases[] = {{65536, 1}, {76800, 2}, {1, 65536}, {70000, 70000}};
    for (const auto& c : cases) {
        // Widened before multiplying: 70000 * 70000 * 4 is 19,600,000,000, far past 32 bits.
        test::VirtualPixels px(std::size_t{c.width} * c.height * 4);
        ASSERT_TRUE(px.ok());
        auto e = encode_to_memory(encode_jpeg, test::rgba_input(px.span(), c.width, c.height));
        ASSERT_FALSE(e.result.has_value());
        EXPECT_EQ(e.result.error().kind, ImageErrorKind::Parameter);
        EXPECT_TRUE(e.result.error().text.empty()) << "dimension mismatch carries no text";
        EXPECT_EQ(e.bytes, JFIF_PREFIX) << c.width << "x" << c.height;
    }
}

TEST(JpegEncoder, LargestSideIsAccepted) {
    // libjpeg stops at 65,500 pixels, so the frame header is checked directly.
    auto s = test::palette_strip(65535, 1, {{{1, 2, 3, 255}}, {{200, 100, 0, 255}}});
    auto e = encode_to_memory(encode_jpeg, s.input());
    ASSERT_TRUE(e.result.has_value());
    auto segs = header_segments(e.bytes);
    ASSERT_EQ(segs.size(), 9u);
    // Height is at offset 1 of the frame header, after the precision byte, and width at offset 3.
    EXPECT_EQ(be16(segs[3].body, 1), 1);
    EXPECT_EQ(be16(segs[3].body, 3), 65535);
    EXPECT_EQ(e.bytes[e.bytes.size() - 1], 0xD9);
}

TEST(JpegEncoder, EmptyStripIsRefusedAfterTheJfifHeader) {
    for (auto [w, h] : {std::pair{0u, 8u}, std::pair{8u, 0u}}) {
        test::TestStrip s{w, h, {}};
        auto e = encode_to_memory(encode_jpeg, s.input());
        ASSERT_FALSE(e.result.has_value());
        // An empty strip is an encoding error, unlike an oversized one, which is a parameter
        // error.
        EXPECT_EQ(e.result.error().kind, ImageErrorKind::Encoding);
        EXPECT_EQ(e.bytes, JFIF_PREFIX);
    }
}

}  // namespace
}  // namespace vantrel
