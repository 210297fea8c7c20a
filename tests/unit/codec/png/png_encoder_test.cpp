// SPDX-License-Identifier: MIT
#include "codec/png/png_encoder.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec/deflate/deflate.hpp"
#include "support/png_oracle.hpp"

namespace vantrel {
namespace {

// Sprite-like RGBA: a transparent background, an opaque shape, noise in it.
std::vector<std::uint8_t> test_pixels(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = px.data() + (std::size_t{y} * w + x) * 4;
            if ((x + y) % 3 == 0) continue;
            p[0] = static_cast<std::uint8_t>(x * 7 + rng() % 5);
            p[1] = static_cast<std::uint8_t>(y * 13);
            p[2] = static_cast<std::uint8_t>(rng());
            p[3] = static_cast<std::uint8_t>(x % 2 ? 255 : rng());
        }
    }
    return px;
}

std::vector<std::uint8_t> encode_to_bytes(const std::vector<std::uint8_t>& px, std::uint32_t w,
                                          std::uint32_t h) {
    auto bytes = encode_png_to_memory(EncoderInput{px, w, h, PixelLayout::Rgba8});
    EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : bytes.error().describe());
    return bytes ? *bytes : std::vector<std::uint8_t>{};
}

struct Size {
    std::uint32_t w, h;
};

class PngRoundTrip : public ::testing::TestWithParam<Size> {};

TEST_P(PngRoundTrip, LibpngReadsBackTheExactPixels) {
    const auto [w, h] = GetParam();
    const auto px = test_pixels(w, h, w * 31 + h);
    const auto file = encode_to_bytes(px, w, h);
    const test::OraclePng png = test::read_png_rgba8(file);
    EXPECT_EQ(png.width, w);
    EXPECT_EQ(png.height, h);
    EXPECT_EQ(png.color_type, 6);
    EXPECT_EQ(png.bit_depth, 8);
    EXPECT_EQ(png.interlace, 0);
    EXPECT_EQ(png.chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(png.rgba, px);
}

TEST_P(PngRoundTrip, EveryRowIsSubFilteredInOneZlibStream) {
    const auto [w, h] = GetParam();
    const auto px = test_pixels(w, h, w + h);
    const auto stream = test::png_zlib_stream(encode_to_bytes(px, w, h));
    ASSERT_GE(stream.size(), 2u);
    EXPECT_EQ(stream[0], 0x78);
    EXPECT_EQ(stream[1], 0x9C);
    const auto filtered = test::inflate_zlib(stream);
    const std::size_t row = std::size_t{w} * 4;
    ASSERT_EQ(filtered.size(), (row + 1) * h);
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* f = filtered.data() + y * (row + 1);
        ASSERT_EQ(f[0], 1) << "row " << y;
        const std::uint8_t* src = px.data() + y * row;
        for (std::size_t b = 0; b < row; ++b) {
            const std::uint8_t left = b >= 4 ? src[b - 4] : 0;
            ASSERT_EQ(f[1 + b], static_cast<std::uint8_t>(src[b] - left)) << y << "," << b;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PngRoundTrip,
                         ::testing::Values(Size{1, 1}, Size{2, 1}, Size{1, 5}, Size{3, 2},
                                           Size{17, 9}, Size{300, 7},
                                           // rows longer than the filter's block
                                           Size{20000, 3}));

TEST(PngEncoder, OnePixelImageDataIsFilterByteAndPixel) {
    const std::vector<std::uint8_t> px = {10, 200, 30, 128};
    const auto filtered = test::inflate_zlib(test::png_zlib_stream(encode_to_bytes(px, 1, 1)));
    EXPECT_EQ(filtered, (std::vector<std::uint8_t>{1, 10, 200, 30, 128}));
}

TEST(PngEncoder, FileStartsWithSignatureAndIhdr) {
    const auto file = encode_to_bytes(test_pixels(3, 2, 1), 3, 2);
    const std::vector<std::uint8_t> head(file.begin(), file.begin() + 33);
    const std::vector<std::uint8_t> expected = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A,                 // signature
        0,    0,    0,    13,   'I',  'H',  'D',  'R',                  // IHDR, 13 bytes
        0,    0,    0,    3,    0,    0,    0,    2,    8, 6, 0, 0, 0,  // 3 x 2, 8-bit RGBA
        0,    0,    0,    0};                                           // CRC, checked below
    EXPECT_TRUE(std::equal(head.begin(), head.begin() + 29, expected.begin()));
    // The CRC covers the chunk type and data (bytes 12 to 28), big-endian.
    const auto crc = static_cast<std::uint32_t>(::crc32(0, head.data() + 12, 17));
    EXPECT_EQ(head[29], crc >> 24);
    EXPECT_EQ(head[30], (crc >> 16) & 0xFF);
    EXPECT_EQ(head[31], (crc >> 8) & 0xFF);
    EXPECT_EQ(head[32], crc & 0xFF);
    // The last 12 bytes are an empty IEND chunk with its fixed CRC.
    const std::vector<std::uint8_t> iend(file.end() - 12, file.end());
    EXPECT_EQ(iend,
              (std::vector<std::uint8_t>{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
}

TEST(PngEncoder, CompressesFlatAreas) {
    const std::vector<std::uint8_t> px(std::size_t{256} * 256 * 4, 0);
    const auto stream = compress_png_rows_fast(px, 256, 256);
    EXPECT_LT(stream.size(), px.size() / 100);
    EXPECT_EQ(test::inflate_zlib(stream.span()).size(), (256u * 4 + 1) * 256);
}

struct Refusal {
    std::uint32_t w, h;
    const char* text;
};

class PngRefusesEmpty : public ::testing::TestWithParam<Refusal> {};

TEST_P(PngRefusesEmpty, BeforeWritingAnything) {
    const auto [w, h, text] = GetParam();
    VectorWriter sink;
    OutputStream out(sink);
    const std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
    auto r = encode_png(out, EncoderInput{px, w, h, PixelLayout::Rgba8});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ImageErrorKind::Io);
    EXPECT_FALSE(r.error().os.has_value());
    EXPECT_EQ(r.error().io_kind, IoKind::Other);
    EXPECT_EQ(r.error().text, text);
    EXPECT_EQ(out.bytes_written(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, PngRefusesEmpty,
                         ::testing::Values(Refusal{0, 3, "Zero width not allowed"},
                                           Refusal{0, 0, "Zero width not allowed"},
                                           Refusal{3, 0, "Zero height not allowed"}));

TEST(PngEncoder, RefusesPixelsThatDoNotMatchTheSize) {
    VectorWriter sink;
    OutputStream out(sink);
    const std::vector<std::uint8_t> px(4 * 5);
    auto r = encode_png(out, EncoderInput{px, 2, 3, PixelLayout::Rgba8});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ImageErrorKind::Parameter);
    EXPECT_EQ(out.bytes_written(), 0u);
}

// The chunk limit is a parameter so that splitting can be seen on a small image.
class IdatSplitting : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(IdatSplitting, ChunksHoldAtMostTheLimitAndDecode) {
    const std::uint64_t limit = GetParam();
    const auto px = test_pixels(23, 11, 5);
    const auto compressed = compress_png_rows_fast(px, 23, 11);
    const std::vector<std::uint8_t> stream(compressed.span().begin(), compressed.span().end());
    VectorWriter sink;
    {
        OutputStream out(sink);
        ASSERT_TRUE(write_png_file(out, 23, 11, stream, limit).has_value());
        ASSERT_TRUE(out.flush().has_value());
    }
    const auto chunks = test::split_png_chunks(sink.bytes());
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_EQ(chunks.front().type, "IHDR");
    EXPECT_EQ(chunks.back().type, "IEND");
    const std::size_t idats = chunks.size() - 2;
    EXPECT_EQ(idats, (stream.size() + limit - 1) / limit);
    std::vector<std::uint8_t> joined;
    for (std::size_t i = 1; i + 1 < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].type, "IDAT");
        // Every chunk but the last is full.
        if (i + 2 < chunks.size()) {
            EXPECT_EQ(chunks[i].data.size(), limit);
        } else {
            EXPECT_LE(chunks[i].data.size(), limit);
            EXPECT_GT(chunks[i].data.size(), 0u);
        }
        joined.insert(joined.end(), chunks[i].data.begin(), chunks[i].data.end());
    }
    EXPECT_EQ(joined, stream);
    EXPECT_EQ(test::read_png_rgba8(sink.bytes()).rgba, px);
}

INSTANTIATE_TEST_SUITE_P(Limits, IdatSplitting, ::testing::Values(1, 7, 64, 100000));

TEST(IdatSplitting, StreamOfExactlyTheLimitIsOneChunk) {
    const auto px = test_pixels(5, 5, 9);
    const auto stream = compress_png_rows_fast(px, 5, 5);
    VectorWriter sink;
    {
        OutputStream out(sink);
        ASSERT_TRUE(write_png_file(out, 5, 5, stream.span(), stream.size()).has_value());
        ASSERT_TRUE(out.flush().has_value());
    }
    EXPECT_EQ(test::read_png_rgba8(sink.bytes()).chunks,
              (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

}  // namespace
}  // namespace vantrel
