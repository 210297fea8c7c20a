// SPDX-License-Identifier: MIT
// The libpng wrapper that other tests rely on, checked on the PNG suite.
#include "support/png_oracle.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace vantrel::test {
namespace {

// The PNG suite's directory, or empty when the suite is not there.
std::string pngsuite_dir() {
    const char* env = std::getenv("VANTREL_PNGSUITE_DIR");
    const std::string dir = env != nullptr && *env != '\0' ? env : VANTREL_PNGSUITE_DIR;
    if (dir.empty() || !file_exists(dir + "/basn0g01.png")) return "";
    return dir;
}

// basn<colour type><g|c|p|a><bit depth>: not interlaced; basi: the same image interlaced.
class OracleOnSuite : public ::testing::TestWithParam<const char*> {};

TEST_P(OracleOnSuite, GivesRgba8WithHeaderFieldsAndMatchesInterlacedTwin) {
    const std::string dir = pngsuite_dir();
    if (dir.empty()) GTEST_SKIP() << "PNG suite not available";
    const std::string name = GetParam();
    const OraclePng plain = read_png_file_rgba8(dir + "/basn" + name + ".png");
    const OraclePng laced = read_png_file_rgba8(dir + "/basi" + name + ".png");
    EXPECT_EQ(plain.color_type, name[0] - '0');
    EXPECT_EQ(plain.bit_depth, std::stoi(name.substr(2)));
    EXPECT_EQ(plain.interlace, 0);
    EXPECT_EQ(laced.interlace, 1);
    EXPECT_EQ(plain.rgba.size(), std::size_t{plain.width} * plain.height * 4);
    EXPECT_EQ(plain.rgba, laced.rgba);
    ASSERT_FALSE(plain.chunks.empty());
    EXPECT_EQ(plain.chunks.front(), "IHDR");
    EXPECT_EQ(plain.chunks.back(), "IEND");
}

INSTANTIATE_TEST_SUITE_P(ColourTypesAndDepths, OracleOnSuite,
                         ::testing::Values("0g01", "0g02", "0g04", "0g08", "0g16", "2c08", "2c16",
                                           "3p01", "3p02", "3p04", "3p08", "4a08", "4a16", "6a08",
                                           "6a16"),
                         [](const auto& info) { return std::string(info.param); });

TEST(Oracle, DropsTheLowByteOfSixteenBitSamples) {
    const std::string dir = pngsuite_dir();
    if (dir.empty()) GTEST_SKIP() << "PNG suite not available";
    const std::string path = dir + "/basn0g16.png";
    const auto bytes = read_file(path);
    const OraclePng png = read_png_rgba8(bytes);
    // Inflate the image data: every row is a filter byte and 2-byte samples.
    const auto raw = inflate_zlib(png_zlib_stream(bytes));
    ASSERT_EQ(raw.size(), (std::size_t{png.width} * 2 + 1) * png.height);
    // Undo the filter of the first row: with no row above it, Up adds
    // nothing, Average adds half the left byte and Paeth the left byte.
    const int filter = raw[0];
    ASSERT_LE(filter, 4);
    std::vector<std::uint8_t> row(raw.begin() + 1, raw.begin() + 1 + png.width * 2);
    for (std::size_t i = 2; i < row.size(); ++i) {
        const std::uint8_t left = row[i - 2];
        if (filter == 1 || filter == 4) row[i] = static_cast<std::uint8_t>(row[i] + left);
        if (filter == 3) row[i] = static_cast<std::uint8_t>(row[i] + left / 2);
    }
    for (std::uint32_t x = 0; x < png.width; ++x) {
        const std::uint8_t high = row[x * 2];
        EXPECT_EQ(png.rgba[x * 4], high);
        EXPECT_EQ(png.rgba[x * 4 + 1], high);
        EXPECT_EQ(png.rgba[x * 4 + 2], high);
        EXPECT_EQ(png.rgba[x * 4 + 3], 255);
    }
}

TEST(Oracle, RefusesACorruptChecksum) {
    const std::string dir = pngsuite_dir();
    if (dir.empty()) GTEST_SKIP() << "PNG suite not available";
    EXPECT_THROW(read_png_file_rgba8(dir + "/xcrn0g04.png"), std::runtime_error);
}

}  // namespace
}  // namespace vantrel::test
