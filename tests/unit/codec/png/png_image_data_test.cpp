// SPDX-License-Identifier: MIT
// PNG image data as the encoder makes it: Sub-filtered rows in one zlib
// stream, checked with zlib (data and Adler-32) and libpng (pixels).
#include "codec/png/png_encoder.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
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

// Every row with filter 1 (Sub), 4 bytes per pixel.
Bytes sub_filtered(const Bytes& rgba, std::uint32_t width, std::uint32_t height) {
    static constexpr std::uint8_t SUB[] = {1};
    return test::encode_scanlines(test::RawImage{width, height, 32, rgba}, false, SUB);
}

// Smooth gradients with sensor-like noise.
Bytes photo_like(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    // The fixed seed keeps the picture the same from run to run. Another standard library may draw
    // different noise, which does no harm: the tests compute what they expect from these same
    // pixels.
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 3.0);
    Bytes px(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &px[(std::size_t{y} * width + x) * 4];
            // Red rises from left to right and green from top to bottom, while blue is a sawtooth
            // that repeats every 97 diagonals. Starting each product with a double keeps the
            // division from truncating: at x 320 of width 640, red is 80 + 50 = 130.
            const double base[3] = {80.0 + 100.0 * x / width, 60.0 + 120.0 * y / height,
                                    128.0 + 60.0 * ((x + y) % 97) / 97.0};
            for (int c = 0; c < 3; ++c) {
                // The clamp has to come before the cast, because converting a double outside the
                // range of a byte is undefined.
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
        // The inner max keeps the modulus from being zero when a side is shorter than 3. For
        // 256x256 the remainder is taken by 85, so radii run from 2 to 86.
        const std::uint32_t r = 2 + rng() % std::max<std::uint32_t>(1, std::min(width, height) / 3);
        // Braced initialisers are evaluated left to right, so the three draws always land in the
        // same channels.
        const std::uint8_t colour[4] = {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                                        static_cast<std::uint8_t>(rng()), 255};
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                const long dx = static_cast<long>(x) - cx;
                const long dy = static_cast<long>(y) - cy;
                if (dx * dx + dy * dy <= static_cast<long>(r) * r) {
                    // Later shapes overwrite earlier ones, and parts beyond the picture's edge are
                    // simply never visited.
                    std::memcpy(&px[(std::size_t{y} * width + x) * 4], colour, 4);
                }
            }
        }
    }
    return px;
}

// make is called with width and height and must return width * height * 4 bytes. The name becomes
// part of the test's name, so it must be unique and hold only letters, digits and underscores.
struct ImageCase {
    std::string name;
    std::uint32_t width;
    std::uint32_t height;
    std::function<Bytes(std::uint32_t, std::uint32_t)> make;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in ImageCase's
// namespace; without it a failure would show the parameter as raw bytes.
void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name << " " << c.width << "x" << c.height; }

class PngRows : public ::testing::TestWithParam<ImageCase> {};

TEST_P(PngRows, ZlibStreamOfSubFilteredRows) {
    const ImageCase& c = GetParam();
    const Bytes rgba = c.make(c.width, c.height);
    const RawBuffer<std::uint8_t> compressed = compress_png_rows_fast(rgba, c.width, c.height);
    const Bytes stream(compressed.span().begin(), compressed.span().end());
    const Bytes filtered = sub_filtered(rgba, c.width, c.height);

    // Two header bytes and four of checksum are the least the indexing below needs, so a shorter
    // stream must end the test here.
    ASSERT_GE(stream.size(), 6u);
    EXPECT_EQ(stream[0], 0x78);
    EXPECT_EQ(stream[1], 0x9C);
    // The inner call with Z_NULL yields Adler-32's starting value. The sum covers the filtered
    // rows before compression, filter bytes included, and the stream ends with it, most
    // significant byte first.
    const std::uint32_t adler = static_cast<std::uint32_t>(
        adler32(adler32(0L, Z_NULL, 0), filtered.data(), static_cast<uInt>(filtered.size())));
    const Bytes tail(stream.end() - 4, stream.end());
    EXPECT_EQ(tail, (Bytes{static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
                           static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)}));
    EXPECT_EQ(test::inflate_zlib(stream), filtered);
}

// In a one-pixel-wide image no pixel has a left neighbour, so Sub leaves its bytes unchanged. A
// row of 150001 pixels takes 600005 bytes with its filter byte.
INSTANTIATE_TEST_SUITE_P(
    Images, PngRows,
    ::testing::Values(
        ImageCase{"OnePixel", 1, 1, [](std::uint32_t, std::uint32_t) { return Bytes{10, 20, 30, 40}; }},
        ImageCase{"OneColumn", 1, 300, [](std::uint32_t w, std::uint32_t h) { return photo_like(w, h, 11); }},
        ImageCase{"OddSize", 3, 5, [](std::uint32_t w, std::uint32_t h) { return photo_like(w, h, 12); }},
        ImageCase{"Photo", 640, 360, [](std::uint32_t w, std::uint32_t h) { return photo_like(w, h, 13); }},
        ImageCase{"Sprites", 256, 256, [](std::uint32_t w, std::uint32_t h) { return sprite_like(w, h, 14); }},
        // Rows longer than the compressor's window buffer are filtered in
        // pieces that start in the middle of a row.
        ImageCase{"RowsLongerThanTheWindowBuffer", 150001, 3,
                  [](std::uint32_t w, std::uint32_t h) { return photo_like(w, h, 15); }},
        ImageCase{"FlatRowsLongerThanTheWindowBuffer", 150001, 4,
                  [](std::uint32_t w, std::uint32_t h) { return Bytes(std::size_t{w} * h * 4, 0x5A); }}),
    [](const ::testing::TestParamInfo<ImageCase>& info) { return info.param.name; });

// A pixel buffer shorter than the size says is never read past its end: the
// stream holds the rows that are there completely.
TEST(PngRows, ShortPixelBufferGivesTheWholeRowsItHolds) {
    // Rows take 40 bytes, so cutting 20 from 120 leaves 100: two whole rows and half of a third.
    // The expected stream holds only the first 80 bytes, as a 10x2 image.
    const Bytes rgba = photo_like(10, 3, 16);
    const Bytes short_rgba(rgba.begin(), rgba.end() - 20);
    const RawBuffer<std::uint8_t> stream = compress_png_rows_fast(short_rgba, 10, 3);
    EXPECT_EQ(test::inflate_zlib(stream.span()), sub_filtered(Bytes(rgba.begin(), rgba.begin() + 80), 10, 2));
}

TEST(PngRows, WholeFileDecodesWithLibpngToThePixels) {
    struct Picture {
        std::uint32_t width, height;
        Bytes rgba;
    };
    const Picture pictures[] = {{64, 48, photo_like(64, 48, 21)},
                                {96, 96, sprite_like(96, 96, 22)},
                                {1, 1, Bytes{1, 2, 3, 4}}};
    for (const Picture& p : pictures) {
        // Depth 8 with colour type 6 is 8-bit RGBA, matching the 4 bytes per pixel that were
        // compressed.
        const Bytes file = test::PngBuilder()
                               .ihdr(p.width, p.height, 8, 6)
                               .idat(compress_png_rows_fast(p.rgba, p.width, p.height).span())
                               .iend()
                               .bytes();
        // libpng's simplified API wants the structure zeroed and its version set before reading
        // begins.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size())) << image.message;
        // The format must be chosen between the two read calls, since PNG_IMAGE_SIZE depends on
        // it.
        image.format = PNG_FORMAT_RGBA;
        Bytes decoded(PNG_IMAGE_SIZE(image));
        // A row stride of 0 means rows packed without gaps, so decoded can be compared directly
        // with the source pixels.
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr)) << image.message;
        EXPECT_EQ(image.width, p.width);
        EXPECT_EQ(image.height, p.height);
        EXPECT_EQ(decoded, p.rgba) << p.width << "x" << p.height;
    }
}

}  // namespace
}  // namespace vantrel
