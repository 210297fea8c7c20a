// SPDX-License-Identifier: MIT
#include "png_frame_decoding.hpp"
#include "support/decoded_rgba.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>

#include "support/png_builder.hpp"
#include "support/rgba_buffer_sink.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::test {
namespace {

// Checks the conversion of decoded samples to RGBA and the reading of image files by name. The
// conversion tests build a DecodedImage in memory through image_of, which copies the samples
// without checking them against the size or layout, so each caller must pass a matching count. The
// file tests store one shared tiny PNG under different names in a temporary directory and read it
// through read_rgba. Errors come back as results there, except in the last test, where
// decode_frame_file_into raises them as FatalError.
DecodedImage image_of(std::uint32_t w, std::uint32_t h, SampleLayout layout,
                      std::vector<std::uint8_t> s8, std::vector<std::uint16_t> s16 = {}) {
    DecodedImage im;
    im.width = w;
    im.height = h;
    im.layout = layout;
    im.samples8.assign(s8.begin(), s8.end());
    im.samples16.assign(s16.begin(), s16.end());
    return im;
}

TEST(ConvertToRgba, EveryLayout) {
    using L = SampleLayout;
    struct Case {
        SampleLayout layout;
        std::vector<std::uint8_t> s8;
        std::vector<std::uint16_t> s16;
        std::vector<std::uint8_t> rgba;
    };
    // The 16-bit rows pin down that a sample keeps its high byte and is not rounded: 0x00FF must
    // become 0, where scaling by 255/65535 with rounding would give 1. Layouts without alpha get
    // 255, and those with alpha keep theirs, even when it is 0.
    const Case cases[] = {
        {L::Gray8, {7, 200}, {}, {7, 7, 7, 255, 200, 200, 200, 255}},
        {L::GrayAlpha8, {7, 1, 200, 0}, {}, {7, 7, 7, 1, 200, 200, 200, 0}},
        {L::Rgb8, {1, 2, 3, 4, 5, 6}, {}, {1, 2, 3, 255, 4, 5, 6, 255}},
        {L::Gray16, {}, {0x00FF, 0x80FF}, {0, 0, 0, 255, 0x80, 0x80, 0x80, 255}},
        {L::GrayAlpha16,
         {},
         {0xFFFF, 0x01FF, 0x1234, 0},
         {0xFF, 0xFF, 0xFF, 0x01, 0x12, 0x12, 0x12, 0}},
        {L::Rgb16,
         {},
         {0x0102, 0x0304, 0x0506, 0xFFFF, 0x00FF, 0x80FF},
         {1, 3, 5, 255, 0xFF, 0, 0x80, 255}},
        {L::Rgba16,
         {},
         {0x0102, 0x0304, 0x0506, 0x0708, 0xFFFF, 0x00FF, 0x80FF, 0xFF00},
         {1, 3, 5, 7, 0xFF, 0, 0x80, 0xFF}},
    };
    for (const Case& c : cases) {
        RgbaFrame f = convert_to_rgba(image_of(2, 1, c.layout, c.s8, c.s16));
        EXPECT_EQ(f.width, 2u);
        EXPECT_EQ(f.height, 1u);
        EXPECT_EQ(f.pixels, c.rgba) << static_cast<int>(c.layout);
    }
}

// One column with a different value in each row, so swapped or repeated rows would show in the
// result.
TEST(ConvertToRgba, RowsKeepTheirOrder) {
    RgbaFrame f = convert_to_rgba(image_of(1, 3, SampleLayout::Gray8, {1, 2, 3}));
    EXPECT_EQ(f.pixels, (std::vector<std::uint8_t>{1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255}));
}

// RGB pixels are read 4 bytes at a time, except the image's very last one:
// sizes with one pixel, one column, no pixels at all.
TEST(ConvertToRgba, Rgb8OfEverySize) {
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {1, 4}, {5, 3},
                                                             {0, 3}, {3, 0}, {0, 0}};
    for (const auto& [w, h] : sizes) {
        std::vector<std::uint8_t> rgb, rgba;
        for (std::uint32_t i = 0; i < w * h; ++i) {
            // The samples count up from 1 without a gap: pixel 0 is 1, 2, 3 and pixel 1 is 4, 5,
            // 6. The largest size, 5x3, ends at 45, so no value repeats and a read shifted by one
            // byte is noticed.
            for (int c = 0; c < 3; ++c) rgb.push_back(static_cast<std::uint8_t>(i * 3 + c + 1));
            // Copies the three samples just pushed, so this has to follow the inner loop.
            rgba.insert(rgba.end(), rgb.end() - 3, rgb.end());
            rgba.push_back(255);
        }
        rgb.shrink_to_fit();
        RgbaFrame f = convert_to_rgba(image_of(w, h, SampleLayout::Rgb8, rgb));
        EXPECT_EQ(f.pixels, rgba) << w << "x" << h;
    }
}

TEST(ConvertToRgba, Rgba8IsHandedOverWithoutACopy) {
    DecodedImage im = image_of(2, 1, SampleLayout::Rgba8, {1, 2, 3, 4, 5, 6, 7, 8});
    // The address is taken before the move, because im no longer owns the samples afterwards.
    // Moving a vector passes its buffer on, so an equal address below proves that no pixel was
    // copied.
    const std::uint8_t* samples = im.samples8.data();
    RgbaFrame f = convert_to_rgba(std::move(im));
    EXPECT_EQ(f.pixels.data(), samples);
    EXPECT_EQ(f.pixels, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// The file read by the program's reader into rows of the test's own.
ImageResult<Bytes> read_rgba(const std::string& path) {
    RgbaBufferSink sink;
    if (auto r = read_image_file_into(path, sink); !r) return std::unexpected(r.error());
    return sink.rgba();
}

class ReadImageFile : public ::testing::Test {
protected:
    TempDir dir;
    // A single 8-bit gray pixel: the compressed row is filter byte 0 followed by the sample 9,
    // which reads back as 9, 9, 9, 255. The fixture is built anew for each test, so files written
    // by one are not seen by another.
    Bytes png = PngBuilder().ihdr(1, 1, 8, 0).idat(zlib_compress(Bytes{0, 9})).iend().bytes();
};

TEST_F(ReadImageFile, ExtensionChoosesTheDecoderWithLettersFolded) {
    // The last name has two dots, and only the part after the final one selects the decoder.
    for (const char* name : {"a.png", "b.PNG", "c.pNg", "d.x.png"}) {
        auto r = read_rgba(dir.write(name, png));
        ASSERT_TRUE(r.has_value()) << name << ": " << r.error().describe();
        EXPECT_EQ(*r, (Bytes{9, 9, 9, 255}));
    }
}

// Two refusals are told apart by their hint. A name without a dot has no extension and gives
// Unknown, while "frame." has an empty extension and is reported as Extension, like a misspelt
// one. The contents are a valid PNG each time, so the name alone causes the refusal.
TEST_F(ReadImageFile, NoOrUnknownExtension) {
    auto none = read_rgba(dir.write("frame", png));
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().kind, ImageErrorKind::UnsupportedFormat);
    EXPECT_EQ(none.error().hint, UnsupportedHint::Unknown);
    for (const char* name : {"frame.", "frame.pgn", "frame.png~"}) {
        auto r = read_rgba(dir.write(name, png));
        ASSERT_FALSE(r.has_value()) << name;
        EXPECT_EQ(r.error().kind, ImageErrorKind::UnsupportedFormat) << name;
        EXPECT_EQ(r.error().hint, UnsupportedHint::Extension) << name;
    }
}

// Every other extension the table knows names a format that is not read;
// the refusal names that format, whatever the file holds.
TEST_F(ReadImageFile, AnotherKnownFormatIsRefusedByName) {
    // The upper-case first row shows that letters are folded for refused formats too, and several
    // spellings may share one name.
    const std::pair<const char*, const char*> cases[] = {
        {"JPG", "JPEG"},  {"jpeg", "JPEG"},        {"gif", "GIF"},       {"webp", "WebP"},
        {"pbm", "PNM"},   {"pgm", "PNM"},          {"ppm", "PNM"},       {"pam", "PNM"},
        {"tif", "TIFF"},  {"tiff", "TIFF"},        {"tga", "TGA"},       {"dds", "DDS"},
        {"bmp", "BMP"},   {"ico", "ICO"},          {"hdr", "Radiance HDR"},
        {"ff", "Farbfeld"}, {"farbfeld", "Farbfeld"}, {"avif", "AVIF"},
    };
    for (const auto& [extension, name] : cases) {
        auto r = read_rgba(dir.write(std::string("frame.") + extension, png));
        ASSERT_FALSE(r.has_value()) << extension;
        EXPECT_EQ(r.error().describe(),
                  std::string("Unsupported image format: ") + name + " images cannot be read");
    }
}

TEST_F(ReadImageFile, TheFileIsOpenedBeforeItsNameIsLookedAt) {
    // Looked at by name alone, the last two would be unsupported formats; expecting Io for them
    // proves that opening comes first.
    for (const char* name : {"missing.png", "missing.txt", "missing"}) {
        auto r = read_rgba(dir / name);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, ImageErrorKind::Io) << name;
        ASSERT_TRUE(r.error().os.has_value()) << name;
        EXPECT_EQ(r.error().os->kind_name(), "NotFound") << name;
    }
}

TEST_F(ReadImageFile, ContentsNeverChooseTheFormat) {
    // The length is given because the data holds zero bytes; built from the bare literal, the
    // string would end after seven bytes.
    auto r =
        read_rgba(dir.write("x.png", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00", 13)));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().describe(), "Format error decoding PNG: invalid signature");
}

TEST_F(ReadImageFile, DecodeFrameFileFailsFatallyAtTheCaller) {
    // Four bytes are fewer than the eight of a PNG signature, so the error is the early end of the
    // data and not an invalid signature.
    const std::string path = dir.write("bad.png", std::string("nope"));
    try {
        RgbaBufferSink sink;
        decode_frame_file_into(path, sink);
        FAIL() << "no fatal error";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.message(), failed_result_message("Format error decoding PNG: unexpected EOF"));
        // Only the file part of the location is compared, so moving code within the file does not
        // break the test. It does rely on the build recording source paths relative to the project
        // root.
        EXPECT_TRUE(e.location().starts_with("tests/unit/png_frame_decoding_test.cpp:"))
            << e.location();
    }
}

}  // namespace
}  // namespace vantrel::test
