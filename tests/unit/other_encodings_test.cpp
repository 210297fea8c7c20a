/*
 * Runs encode_other into memory and checks both its result and how many bytes it left behind. A
 * small adapter binds format and subtype into the function shape that the shared encoding helper
 * takes, so each test supplies only a strip. The tests cover formats refused outright, where the
 * error's fields are compared and no byte may appear, a strip too wide for some formats, and the
 * header written for PNM.
 */
#include "other_encodings.hpp"

#include <gtest/gtest.h>

#include "support/encoder_oracles.hpp"

namespace vantrel {
namespace {

// The subtype matters to the PNM rows; the other formats are passed None.
test::EncodeFn dispatch(OutputFormat format, PnmSubtype subtype = PnmSubtype::None) {
    return [=](OutputStream& out, const EncoderInput& image) {
        return encode_other(format, subtype, out, image);
    };
}

TEST(OtherEncodings, RefusedFormatsWriteNothing) {
    struct Case {
        OutputFormat format;
        PnmSubtype subtype;
        ImageErrorKind kind;
        // Format name and text are compared exactly, so an empty string here means the error must
        // leave that field empty.
        const char* format_name;
        const char* text;
    };
    const char* pnm_text = "Color type can not be represented in the chosen format";
    const Case cases[] = {
        {OutputFormat::Pnm, PnmSubtype::Pbm, ImageErrorKind::Parameter, "", pnm_text},
        {OutputFormat::Pnm, PnmSubtype::Pgm, ImageErrorKind::Parameter, "", pnm_text},
        {OutputFormat::Pnm, PnmSubtype::Ppm, ImageErrorKind::Parameter, "", pnm_text},
        {OutputFormat::Farbfeld, PnmSubtype::None, ImageErrorKind::UnsupportedColor, "farbfeld", "Rgba8"},
        {OutputFormat::WebP, PnmSubtype::None, ImageErrorKind::UnsupportedFormat, "WebP", ""},
        {OutputFormat::Avif, PnmSubtype::None, ImageErrorKind::UnsupportedFormat, "AVIF", ""},
    };
    // A gray, opaque strip is refused all the same: the layout is RGBA.
    auto strip = test::palette_strip(4, 2, {{{9, 9, 9, 255}}});
    for (const auto& c : cases) {
        auto e = test::encode_to_memory(dispatch(c.format, c.subtype), strip.input());
        ASSERT_FALSE(e.result.has_value());
        EXPECT_EQ(e.result.error().kind, c.kind);
        EXPECT_EQ(e.result.error().format, c.format_name);
        EXPECT_EQ(e.result.error().text, c.text);
        EXPECT_TRUE(e.bytes.empty());
    }
}

// 300 frames of 256 pixels: too wide for GIF, JPEG and TGA; BMP, TIFF and
// PAM take it (a low strip keeps the test small).
TEST(OtherEncodings, StripOf76800PixelsIsRefusedOnlyWhereSidesAre16Bit) {
    auto strip = test::random_strip(76800, 3);
    struct Case {
        OutputFormat format;
        PnmSubtype subtype;
        bool written;
        // Read only when the encode is refused: JPEG fails after 20 bytes are out, GIF and TGA
        // before any.
        std::size_t bytes_after_refusal;
    };
    const Case cases[] = {{OutputFormat::Gif, PnmSubtype::None, false, 0},
                          {OutputFormat::Jpeg, PnmSubtype::None, false, 20},
                          {OutputFormat::Tga, PnmSubtype::None, false, 0},
                          {OutputFormat::Bmp, PnmSubtype::None, true, 0},
                          {OutputFormat::Tiff, PnmSubtype::None, true, 0},
                          {OutputFormat::Pnm, PnmSubtype::Pam, true, 0}};
    for (const auto& c : cases) {
        auto e = test::encode_to_memory(dispatch(c.format, c.subtype), strip.input());
        EXPECT_EQ(e.result.has_value(), c.written) << int(c.format);
        if (c.written) {
            // The bound is the raw pixel size, 76800 * 3 * 4 = 921600 bytes, so truncated output
            // cannot pass.
            EXPECT_GT(e.bytes.size(), strip.pixels.size());
        } else {
            EXPECT_EQ(e.bytes.size(), c.bytes_after_refusal) << int(c.format);
        }
    }
}

TEST(OtherEncodings, PamSubtypeAndDefaultHeaderBothWritePam) {
    auto strip = test::random_strip(2, 1);
    // None must select the same header as Pam, not be refused like Pbm, Pgm and Ppm.
    for (auto sub : {PnmSubtype::Pam, PnmSubtype::None}) {
        auto e = test::encode_to_memory(dispatch(OutputFormat::Pnm, sub), strip.input());
        ASSERT_TRUE(e.result.has_value());
        // A 65-byte text header plus two RGBA pixels of 4 bytes each.
        EXPECT_EQ(e.bytes.size(), 65u + 8u);
        EXPECT_EQ(e.bytes[0], 'P');
        EXPECT_EQ(e.bytes[1], '7');
    }
}

}  // namespace
}  // namespace vantrel
