// SPDX-License-Identifier: MIT
#include "encoder_choice.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>

#include "strip_writing.hpp"
#include "support/encoder_oracles.hpp"
#include "support/temp_dir.hpp"

namespace vantrel {
namespace {

// Binds format and subtype by value, so the returned function stays valid after this call's
// parameters are gone. Without a subtype the choice receives nullopt.
test::EncodeFn dispatch(ImageFormat format, std::optional<PnmSubtype> subtype = std::nullopt) {
    return [=](OutputStream& out, const EncoderInput& image) {
        return encode_image(FormatChoice{format, subtype}, out, image);
    };
}

// The image-file writer refuses these before it gets here (the end-to-end
// table of refused outputs shows that); called directly, as the encoder
// fuzzer does, the choice refuses them itself and writes nothing.
TEST(EncoderChoice, FormatsWithoutAnEncoderWriteNothing) {
    auto strip = test::random_strip(4, 2);
    for (const ImageFormat format : {ImageFormat::WebP, ImageFormat::Dds, ImageFormat::Hdr, ImageFormat::Avif}) {
        auto e = test::encode_to_memory(dispatch(format), strip.input());
        // A fatal assertion, because the next check reads error(), which exists only when the
        // result holds no value.
        ASSERT_FALSE(e.result.has_value());
        EXPECT_EQ(e.result.error().describe(),
                  ImageError::unsupported_format(std::string(format_name(format))).describe());
        EXPECT_TRUE(e.bytes.empty());
    }
}

// 300 frames of 256 pixels: too wide for GIF, JPEG and TGA; BMP, TIFF and
// PAM take it (a low strip keeps the test small).
TEST(EncoderChoice, StripOf76800PixelsIsRefusedOnlyWhereSidesAre16Bit) {
    // 76800 is above 65535, the largest side a 16-bit field can hold, while the height of 3 fits
    // everywhere, so only the width can cause a refusal.
    auto strip = test::random_strip(76800, 3);
    struct Case {
        ImageFormat format;
        std::optional<PnmSubtype> subtype;
        bool written;
        // Looked at only for refused rows. JPEG has already put out 20 bytes when it refuses, so a
        // failed encode does not always mean empty output; GIF and TGA refuse before their first
        // byte.
        std::size_t bytes_after_refusal;
    };
    const Case cases[] = {{ImageFormat::Gif, std::nullopt, false, 0},
                          {ImageFormat::Jpeg, std::nullopt, false, 20},
                          {ImageFormat::Tga, std::nullopt, false, 0},
                          {ImageFormat::Bmp, std::nullopt, true, 0},
                          {ImageFormat::Tiff, std::nullopt, true, 0},
                          {ImageFormat::Pnm, PnmSubtype::Pam, true, 0}};
    for (const auto& c : cases) {
        auto e = test::encode_to_memory(dispatch(c.format, c.subtype), strip.input());
        EXPECT_EQ(e.result.has_value(), c.written) << int(c.format);
        if (c.written) {
            // At four bytes a pixel the strip holds 76800 * 3 * 4 = 921600 bytes. Output must be
            // larger than that, so a header alone or a cut-off image fails.
            EXPECT_GT(e.bytes.size(), strip.pixels.size());
        } else {
            EXPECT_EQ(e.bytes.size(), c.bytes_after_refusal) << int(c.format);
        }
    }
}

TEST(EncoderChoice, PamSubtypeWritesPam) {
    auto strip = test::random_strip(2, 1);
    auto e = test::encode_to_memory(dispatch(ImageFormat::Pnm, PnmSubtype::Pam), strip.input());
    ASSERT_TRUE(e.result.has_value());
    // 65 bytes of header text, then 2 * 1 pixels of 4 bytes. The header spells out width and
    // height in decimal, so a strip with more digits in either would change the 65.
    EXPECT_EQ(e.bytes.size(), 65u + 8u);
    EXPECT_EQ(e.bytes[0], 'P');
    EXPECT_EQ(e.bytes[1], '7');
}

// Binary mode keeps newline bytes untranslated. A file that cannot be opened gives an empty
// vector, not an error, so callers check the size themselves.
std::vector<std::uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Through the image-file writer: each extension reaches its encoder.
TEST(EncoderChoice, ExtensionsReachTheirEncodersThroughTheFileWriter) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> magic;
    };
    const Case cases[] = {{"out.jpg", {0xFF, 0xD8, 0xFF, 0xE0}}, {"out.gif", {'G', 'I', 'F', '8', '9', 'a'}},
                          {"out.pam", {'P', '7', '\n'}},          {"out.tif", {'I', 'I', 42, 0}},
                          {"out.TIFF", {'I', 'I', 42, 0}},         {"out.tga", {0, 0, 2}},
                          {"out.bmp", {'B', 'M'}},                 {"out.ico", {0, 0, 1, 0, 1, 0}}};
    test::TempDir dir;
    auto strip = test::sprite_strip(32, 2, true);
    for (const auto& c : cases) {
        const std::string path = dir / c.name;
        auto r = write_image_file(path, strip.input());
        ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().describe();
        auto bytes = file_bytes(path);
        // std::equal takes no end for the second range, so a file shorter than the expected prefix
        // has to stop the test here.
        ASSERT_GE(bytes.size(), c.magic.size()) << c.name;
        EXPECT_TRUE(std::equal(c.magic.begin(), c.magic.end(), bytes.begin())) << c.name;
    }
    // The two names differ by a letter as well as in case, so they stay separate files even where
    // the file system ignores case.
    EXPECT_EQ(file_bytes(dir / "out.tif"), file_bytes(dir / "out.TIFF"));
}

TEST(EncoderChoice, JpegExtensionCaseDoesNotMatter) {
    test::TempDir dir;
    auto strip = test::sprite_strip(32, 2, true);
    ASSERT_TRUE(write_image_file(dir / "OUT.JPEG", strip.input()).has_value());
    ASSERT_TRUE(write_image_file(dir / "out.jpg", strip.input()).has_value());
    auto upper = file_bytes(dir / "OUT.JPEG");
    // Two unreadable files would both come back empty and compare equal; this rules that out.
    EXPECT_FALSE(upper.empty());
    EXPECT_EQ(upper, file_bytes(dir / "out.jpg"));
}

}  // namespace
}  // namespace vantrel
