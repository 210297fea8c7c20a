// SPDX-License-Identifier: MIT
#include "png_frame_decoding.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>

#include "support/png_builder.hpp"
#include "support/rgba_buffer_sink.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::test {
namespace {

// The file read by the program's reader into rows of the test's own.
ImageResult<Bytes> read_rgba(const std::string& path) {
    // An error from the reader is passed on unchanged, so each test can check its kind, hint and
    // text; on success the rows gathered in the sink are handed back.
    RgbaBufferSink sink;
    if (auto r = read_image_file_into(path, sink); !r) return std::unexpected(r.error());
    return sink.rgba();
}

// Each test gets its own directory and the same one-pixel greyscale PNG. Its image data is filter
// byte 0 and sample 9, which decodes to 9, 9, 9 with alpha 255.
class ReadImageFile : public ::testing::Test {
protected:
    TempDir dir;
    Bytes png = PngBuilder().ihdr(1, 1, 8, 0).idat(zlib_compress(Bytes{0, 9})).iend().bytes();
};

TEST_F(ReadImageFile, ExtensionChoosesTheDecoderWithLettersFolded) {
    // The last name has two dots: the text after the final one decides, so "d.x.png" counts as
    // png.
    for (const char* name : {"a.png", "b.PNG", "c.pNg", "d.x.png"}) {
        auto r = read_rgba(dir.write(name, png));
        ASSERT_TRUE(r.has_value()) << name << ": " << r.error().describe();
        EXPECT_EQ(*r, (Bytes{9, 9, 9, 255}));
    }
}

TEST_F(ReadImageFile, NoOrUnknownExtension) {
    // A name without a dot gets the hint Unknown. A dot with nothing after it, as in "frame."
    // below, already counts as an extension and gets the hint Extension.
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
    const std::pair<const char*, const char*> cases[] = {
        {"JPG", "JPEG"},  {"jpeg", "JPEG"},        {"gif", "GIF"},       {"webp", "WebP"},
        {"pbm", "PNM"},   {"pgm", "PNM"},          {"ppm", "PNM"},       {"pam", "PNM"},
        {"tif", "TIFF"},  {"tiff", "TIFF"},        {"tga", "TGA"},       {"dds", "DDS"},
        {"bmp", "BMP"},   {"ico", "ICO"},          {"hdr", "Radiance HDR"},
        {"ff", "Farbfeld"}, {"farbfeld", "Farbfeld"}, {"avif", "AVIF"},
    };
    for (const auto& [extension, name] : cases) {
        // The file holds a valid PNG, so the refusal can come from the name alone. "JPG" also
        // shows that letters are folded for refused formats.
        auto r = read_rgba(dir.write(std::string("frame.") + extension, png));
        ASSERT_FALSE(r.has_value()) << extension;
        EXPECT_EQ(r.error().describe(),
                  std::string("Unsupported image format: ") + name + " images cannot be read");
    }
}

// If the name were looked at first, "missing.txt" and "missing" would give UnsupportedFormat
// instead of Io.
TEST_F(ReadImageFile, TheFileIsOpenedBeforeItsNameIsLookedAt) {
    for (const char* name : {"missing.png", "missing.txt", "missing"}) {
        auto r = read_rgba(dir / name);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, ImageErrorKind::Io) << name;
        ASSERT_TRUE(r.error().os.has_value()) << name;
        EXPECT_EQ(r.error().os->kind_name(), "NotFound") << name;
    }
}

TEST_F(ReadImageFile, ContentsNeverChooseTheFormat) {
    // The length 13 is given because the literal holds zero bytes; without it the string would end
    // after 7. Being longer than the 8-byte PNG signature, the data fails as a wrong signature and
    // not as a short file.
    auto r =
        read_rgba(dir.write("x.png", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00", 13)));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().describe(), "Format error decoding PNG: invalid signature");
}

TEST_F(ReadImageFile, DecodeFrameFileFailsFatallyAtTheCaller) {
    // Four bytes end inside the 8-byte signature, hence "unexpected EOF" below.
    const std::string path = dir.write("bad.png", std::string("nope"));
    try {
        RgbaBufferSink sink;
        decode_frame_file_into(path, sink);
        FAIL() << "no fatal error";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.message(), failed_result_message("Format error decoding PNG: unexpected EOF"));
        // Only the path and colon are compared, so the call may move to another line.
        EXPECT_TRUE(e.location().starts_with("tests/unit/png_frame_decoding_test.cpp:"))
            << e.location();
    }
}

}  // namespace
}  // namespace vantrel::test
