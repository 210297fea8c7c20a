// SPDX-License-Identifier: MIT
// The PNG encoder: its image data (Sub-filtered rows in one zlib stream,
// checked with zlib), the file around it (chunks and their CRCs, checked
// with zlib's crc32) and the pixels libpng reads back.
#include "support/encoder_oracles.hpp"
#include "codec/png/png_encoder.hpp"

#include "base/cpu.hpp"
#include "codec/encoder.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/png_builder.hpp"
#include "support/png_oracle.hpp"

namespace vantrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Every row with filter 1 (Sub), 4 bytes per pixel, by the tests' own filter.
Bytes sub_filtered(const Bytes& rgba, std::uint32_t width, std::uint32_t height) {
    // The 32 is bits per pixel, 4 bytes, and this distance sets which byte Sub subtracts. The
    // expected rows come from the test helpers, so an encoder mistake cannot cancel itself out.
    static constexpr std::uint8_t SUB[] = {1};
    return test::encode_scanlines(test::RawImage{width, height, 32, rgba}, false, SUB);
}

// Smooth gradients with sensor-like noise, opaque.
Bytes photo_like(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    // The seed fixes the generator, but normal_distribution may give other values in another
    // standard library. Tests must compare against the buffer they made, never against stored
    // bytes.
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 3.0);
    Bytes px(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &px[(std::size_t{y} * width + x) * 4];
            // Red runs from 80 to just under 180 across the row, green from 60 to just under 180
            // down the image. Blue climbs from 128 to about 187 along the diagonal and drops back
            // every 97 pixels.
            const double base[3] = {80.0 + 100.0 * x / width, 60.0 + 120.0 * y / height,
                                    128.0 + 60.0 * ((x + y) % 97) / 97.0};
            for (int c = 0; c < 3; ++c) {
                // The clamp has to come before the cast, because converting a double outside 0 to
                // 255 to a byte is undefined.
                p[c] = static_cast<std::uint8_t>(std::clamp(base[c] + noise(rng), 0.0, 255.0));
            }
            p[3] = 255;
        }
    }
    return px;
}

// Flat shapes on a transparent background.
Bytes sprite_like(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes px(std::size_t{width} * height * 4, 0);
    for (int shape = 0; shape < 6; ++shape) {
        const std::uint32_t cx = rng() % width;
        const std::uint32_t cy = rng() % height;
        // The max keeps the divisor of % above zero when the shorter side is under 3 pixels. For
        // 256x256 the radius lies between 2 and 86.
        const std::uint32_t r = 2 + rng() % std::max<std::uint32_t>(1, std::min(width, height) / 3);
        // A braced list is evaluated left to right, so the three draws always land in the same
        // channels for a given seed.
        const std::uint8_t colour[4] = {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                                        static_cast<std::uint8_t>(rng()), 255};
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                const long dx = static_cast<long>(x) - cx;
                const long dy = static_cast<long>(y) - cy;
                // Comparing squared lengths gives a filled disc without a square root. The loops
                // visit only pixels of the image, so discs over the edge are clipped, and later
                // shapes overwrite earlier ones.
                if (dx * dx + dy * dy <= static_cast<long>(r) * r) {
                    std::memcpy(&px[(std::size_t{y} * width + x) * 4], colour, 4);
                }
            }
        }
    }
    return px;
}

// Transparent pixels between noisy ones whose alpha is noise too.
Bytes noisy_alpha(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes px(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = px.data() + (std::size_t{y} * width + x) * 4;
            // Skipped pixels keep the zeros the vector was created with. In a 2x1 image the first
            // pixel is 0,0,0,0 and the second is drawn.
            if ((x + y) % 3 == 0) continue;
            // The cast keeps the low 8 bits, so the ramp wraps: x = 37 gives 259 plus 0 to 4,
            // stored as 3 to 7.
            p[0] = static_cast<std::uint8_t>(x * 7 + rng() % 5);
            p[1] = static_cast<std::uint8_t>(y * 13);
            p[2] = static_cast<std::uint8_t>(rng());
            // Odd columns are opaque and even ones get random alpha, so colour must survive under
            // low alpha as well.
            p[3] = static_cast<std::uint8_t>(x % 2 ? 255 : rng());
        }
    }
    return px;
}

struct ImageCase {
    std::string name;
    std::uint32_t width;
    std::uint32_t height;
    std::function<Bytes(std::uint32_t, std::uint32_t)> make;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ImageCase. Without it a failure would show the parameter as raw bytes.
void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name << " " << c.width << "x" << c.height; }

class PngEncoding : public ::testing::TestWithParam<ImageCase> {};

// zlib checks the Adler-32 at the stream's end.
TEST_P(PngEncoding, ImageDataIsOneZlibStreamOfSubFilteredRows) {
    const ImageCase& c = GetParam();
    const Bytes rgba = c.make(c.width, c.height);
    const RawBuffer<std::uint8_t> compressed = test::compress_rgba_rows(rgba, c.width, c.height);
    const Bytes stream(compressed.span().begin(), compressed.span().end());
    ASSERT_GE(stream.size(), 6u);
    EXPECT_EQ(stream[0], 0x78);
    EXPECT_EQ(stream[1], 0x9C);
    EXPECT_EQ(test::inflate_zlib(stream), sub_filtered(rgba, c.width, c.height));
}

TEST_P(PngEncoding, LibpngReadsBackTheExactPixels) {
    const ImageCase& c = GetParam();
    const Bytes rgba = c.make(c.width, c.height);
    const auto file = encode_png_to_memory(test::rgba_input(rgba, c.width, c.height));
    ASSERT_TRUE(file.has_value()) << file.error().describe();
    const test::OraclePng png = test::read_png_rgba8(*file);
    EXPECT_EQ(png.width, c.width);
    EXPECT_EQ(png.height, c.height);
    EXPECT_EQ(png.color_type, 6);
    EXPECT_EQ(png.bit_depth, 8);
    EXPECT_EQ(png.interlace, 0);
    EXPECT_EQ(png.chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(png.rgba, rgba);
}

// The seed depends on the size alone, so each test of a case gets the same pixels; 640x360 gives
// 20200.
Bytes make_photo(std::uint32_t w, std::uint32_t h) { return photo_like(w, h, w * 31 + h); }
Bytes make_sprites(std::uint32_t w, std::uint32_t h) { return sprite_like(w, h, w * 31 + h); }
Bytes make_noisy_alpha(std::uint32_t w, std::uint32_t h) { return noisy_alpha(w, h, w * 31 + h); }

// The last argument turns each name into part of the test name, so names must be unique and use
// only letters, digits and underscores. In the flat 0x5A case Sub leaves the first pixel of a row
// as it is and turns the rest into zeros.
INSTANTIATE_TEST_SUITE_P(
    Images, PngEncoding,
    ::testing::Values(
        ImageCase{"one_pixel", 1, 1, [](std::uint32_t, std::uint32_t) { return Bytes{10, 200, 30, 128}; }},
        // The second pixel is the first whose left neighbour is in the row.
        ImageCase{"two_pixels", 2, 1, make_noisy_alpha},
        ImageCase{"one_column", 1, 300, make_photo},
        ImageCase{"odd_size", 3, 5, make_photo},
        ImageCase{"noisy_alpha", 17, 9, make_noisy_alpha},
        ImageCase{"noisy_alpha_wide", 300, 7, make_noisy_alpha},
        ImageCase{"photo", 640, 360, make_photo},
        ImageCase{"sprites", 256, 256, make_sprites},
        // Rows longer than the compressor's window buffer are filtered in
        // pieces that start in the middle of a row.
        ImageCase{"rows_longer_than_the_window_buffer", 150001, 3, make_photo},
        ImageCase{"flat_rows_longer_than_the_window_buffer", 150001, 4,
                  [](std::uint32_t w, std::uint32_t h) { return Bytes(std::size_t{w} * h * 4, 0x5A); }}),
    [](const ::testing::TestParamInfo<ImageCase>& info) { return info.param.name; });

// A pixel buffer shorter than the size says is never read past its end: the
// stream holds the rows that are there completely.
TEST(PngEncoding, ShortPixelBufferGivesTheWholeRowsItHolds) {
    const Bytes rgba = photo_like(10, 3, 16);
    const Bytes short_rgba(rgba.begin(), rgba.end() - 20);
    const RawBuffer<std::uint8_t> stream = test::compress_rgba_rows(short_rgba, 10, 3);
    EXPECT_EQ(test::inflate_zlib(stream.span()), sub_filtered(Bytes(rgba.begin(), rgba.begin() + 80), 10, 2));
}

TEST(PngEncoding, CompressesFlatAreas) {
    const Bytes px(std::size_t{256} * 256 * 4, 0);
    const auto stream = test::compress_rgba_rows(px, 256, 256);
    EXPECT_LT(stream.size(), px.size() / 100);
    EXPECT_EQ(test::inflate_zlib(stream.span()).size(), (256u * 4 + 1) * 256);
}

// The Sub filter of every processor level against the rule itself, at every
// length up to a few hundred bytes (the short form, the first 16 bytes, the
// vector steps and the tail after them), with the left neighbours of the
// first pixel apart from the row and canaries around the output.
TEST(SubFilterEveryLevel, MatchesTheRuleAtEveryLength) {
    std::mt19937 rng(29);
    for (const cpu::Level level : cpu::LEVELS) {
        if (level > cpu::detected()) continue;
        for (std::size_t n = 0; n <= 300; ++n) {
            Bytes row(n);
            for (auto& b : row) b = static_cast<std::uint8_t>(rng());
            const std::array<std::uint8_t, 4> left = {static_cast<std::uint8_t>(rng()), 0, 255,
                                                      static_cast<std::uint8_t>(rng())};
            Bytes want(n);
            for (std::size_t i = 0; i < n; ++i) {
                want[i] = static_cast<std::uint8_t>(row[i] - (i < 4 ? left[i] : row[i - 4]));
            }
            constexpr std::size_t CANARY = 40;
            Bytes out(CANARY + n + CANARY, 0xA5);
            sub_filter(level, row.data(), left.data(), n, out.data() + CANARY);
            ASSERT_EQ(Bytes(out.begin() + CANARY, out.begin() + static_cast<std::ptrdiff_t>(CANARY + n)), want)
                << cpu::level_name(level) << ", " << n << " bytes";
            ASSERT_TRUE(std::all_of(out.begin(), out.begin() + CANARY, [](std::uint8_t b) { return b == 0xA5; }) &&
                        std::all_of(out.end() - CANARY, out.end(), [](std::uint8_t b) { return b == 0xA5; }))
                << cpu::level_name(level) << ", " << n << " bytes: written outside the output";
        }
    }
}

// The file: signature, IHDR with the size and 8-bit RGBA, IDAT chunks of at
// most the limit that together hold the stream, an empty IEND; each chunk
// ends in the CRC-32 of its type and data, as zlib computes it.
class IdatSplitting : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(IdatSplitting, ChunksHoldAtMostTheLimitEachWithItsCrc) {
    const std::uint64_t limit = GetParam();
    const Bytes px = noisy_alpha(23, 11, 5);
    const auto compressed = test::compress_rgba_rows(px, 23, 11);
    const Bytes stream(compressed.span().begin(), compressed.span().end());
    VectorWriter sink;
    {
        OutputStream out(sink);
        ASSERT_TRUE(write_png_file(out, 23, 11, stream, limit).has_value());
        ASSERT_TRUE(out.flush().has_value());
    }
    const Bytes& file = sink.bytes();
    ASSERT_GE(file.size(), 8u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), (Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
    const auto chunks = test::split_png_chunks(file);
    ASSERT_GE(chunks.size(), 3u);
    for (const test::PngChunk& chunk : chunks) {
        Bytes covered(chunk.type.begin(), chunk.type.end());
        covered.insert(covered.end(), chunk.data.begin(), chunk.data.end());
        EXPECT_EQ(chunk.crc, ::crc32(0, covered.data(), static_cast<uInt>(covered.size()))) << chunk.type;
    }
    EXPECT_EQ(chunks.front().type, "IHDR");
    EXPECT_EQ(chunks.front().data, (Bytes{0, 0, 0, 23, 0, 0, 0, 11, 8, 6, 0, 0, 0}));
    EXPECT_EQ(chunks.back().type, "IEND");
    EXPECT_TRUE(chunks.back().data.empty());
    const std::size_t idats = chunks.size() - 2;
    EXPECT_EQ(idats, (stream.size() + limit - 1) / limit);
    Bytes joined;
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
    EXPECT_EQ(test::read_png_rgba8(file).rgba, px);
}

// Limit 1 puts each stream byte in its own chunk. 100000 is far above the 1023 filtered bytes of
// the image, so it covers the unsplit file.
INSTANTIATE_TEST_SUITE_P(Limits, IdatSplitting, ::testing::Values(1, 7, 64, 100000),
                         [](const auto& info) { return "limit_" + std::to_string(info.param); });

TEST(IdatSplitting, StreamOfExactlyTheLimitIsOneChunk) {
    const Bytes px = noisy_alpha(5, 5, 9);
    const auto stream = test::compress_rgba_rows(px, 5, 5);
    VectorWriter sink;
    {
        OutputStream out(sink);
        ASSERT_TRUE(write_png_file(out, 5, 5, stream.span(), stream.size()).has_value());
        ASSERT_TRUE(out.flush().has_value());
    }
    EXPECT_EQ(test::read_png_rgba8(sink.bytes()).chunks,
              (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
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
    const Bytes px(std::size_t{w} * h * 4);
    auto r = encode_png(out, test::rgba_input(px, w, h));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().describe(), ImageError::io(IoKind::Other, text).describe());
    EXPECT_FALSE(r.error().os.has_value());
    EXPECT_EQ(out.bytes_written(), 0u);
}

// The 0x0 case fixes the order of the checks, since width has to be reported before height.
INSTANTIATE_TEST_SUITE_P(Cases, PngRefusesEmpty,
                         ::testing::Values(Refusal{0, 3, "Zero width not allowed"},
                                           Refusal{0, 0, "Zero width not allowed"},
                                           Refusal{3, 0, "Zero height not allowed"}),
                         [](const auto& info) {
                             return "width_" + std::to_string(info.param.w) + "_height_" +
                                    std::to_string(info.param.h);
                         });

}  // namespace
}  // namespace vantrel
