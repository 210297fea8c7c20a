// SPDX-License-Identifier: MIT
// The extension table: which extensions name which format, with ASCII
// letters folded.
#include "codec/image_format.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "support/case_name.hpp"

namespace vantrel {
namespace {

// Checks how a file extension is turned into an image format. A row of the table pairs an
// extension with the format it should give and, for the PNM family, the subtype. The fixture hands
// the rows one by one to a single test body, which calls format_for_extension and compares; a row
// whose format is nullopt expects the lookup to find nothing.
struct ExtensionCase {
    const char* extension;
    std::optional<ImageFormat> format;
    // Left empty by the rows that are not PNM, and compared for them too, so a PNG row also proves
    // that no subtype is reported.
    std::optional<PnmSubtype> subtype = std::nullopt;
};

class ExtensionTable : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(ExtensionTable, FoldsAsciiLettersOnly) {
    const ExtensionCase& c = GetParam();
    const auto choice = format_for_extension(c.extension);
    // Must stop the test on a mismatch: past this line a found choice implies that c.format holds
    // a value, which the dereference below needs.
    ASSERT_EQ(choice.has_value(), c.format.has_value()) << c.extension;
    if (choice) {
        EXPECT_EQ(choice->format, *c.format) << c.extension;
        EXPECT_EQ(choice->pnm_subtype, c.subtype) << c.extension;
    }
}

// The near misses "pn", "pngg" and "png " require a match of the whole string, without prefixes or
// trimming.
INSTANTIATE_TEST_SUITE_P(
    Extensions, ExtensionTable,
    ::testing::Values(
        ExtensionCase{"png", ImageFormat::Png}, ExtensionCase{"PNG", ImageFormat::Png},
        ExtensionCase{"Png", ImageFormat::Png}, ExtensionCase{"jpg", ImageFormat::Jpeg},
        ExtensionCase{"JPEG", ImageFormat::Jpeg}, ExtensionCase{"gif", ImageFormat::Gif},
        ExtensionCase{"WebP", ImageFormat::WebP},
        ExtensionCase{"pbm", ImageFormat::Pnm, PnmSubtype::Pbm},
        ExtensionCase{"PGM", ImageFormat::Pnm, PnmSubtype::Pgm},
        ExtensionCase{"ppm", ImageFormat::Pnm, PnmSubtype::Ppm},
        ExtensionCase{"Pam", ImageFormat::Pnm, PnmSubtype::Pam},
        ExtensionCase{"tif", ImageFormat::Tiff}, ExtensionCase{"TIFF", ImageFormat::Tiff},
        ExtensionCase{"tga", ImageFormat::Tga}, ExtensionCase{"dds", ImageFormat::Dds},
        ExtensionCase{"bmp", ImageFormat::Bmp}, ExtensionCase{"ICO", ImageFormat::Ico},
        ExtensionCase{"hdr", ImageFormat::Hdr}, ExtensionCase{"ff", ImageFormat::Farbfeld},
        ExtensionCase{"FarbFeld", ImageFormat::Farbfeld},
        ExtensionCase{"avif", ImageFormat::Avif}, ExtensionCase{"txt", std::nullopt},
        ExtensionCase{"", std::nullopt}, ExtensionCase{"png ", std::nullopt},
        ExtensionCase{"pn", std::nullopt}, ExtensionCase{"pngg", std::nullopt},
        // U+0130 (capital I with dot) is not an ASCII letter and stays as it is.
        ExtensionCase{"t\xC4\xB0"
                      "f",
                      std::nullopt},
        // Not valid UTF-8.
        ExtensionCase{"\xFFpng", std::nullopt}, ExtensionCase{"png\xC3", std::nullopt}),
    [](const auto& info) { return test::case_name(info.param.extension); });

}  // namespace
}  // namespace vantrel
