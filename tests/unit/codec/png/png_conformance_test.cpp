// SPDX-License-Identifier: MIT
// The PNG conformance suite: every valid file decodes to what libpng reads,
// every broken one (names starting with "x") is refused.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/png/png_decoder.hpp"
#include "png_frame_decoding.hpp"
#include "support/decoded_rgba.hpp"
#include "support/png_oracle.hpp"
#include "support/rgba_buffer_sink.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::test {
namespace {

// Runs the decoder over a directory of PNG files and compares its results with what libpng reads
// from the same bytes. suite_dir picks the directory, suite_files lists its .png names, and both
// tests skip when that leaves no names. The first test decodes whole images and splits the files
// by the leading "x"; the second takes such a decode as its yardstick and holds the path that
// writes rows into a sink to the same pixels or the same error text.
std::string suite_dir() {
    if (const char* env = std::getenv("VANTREL_PNGSUITE_DIR"); env != nullptr && *env != '\0')
        return env;
    return VANTREL_PNGSUITE_DIR;
}

// A directory that cannot be opened gives an empty list, which the tests turn into a skip and not
// a failure.
std::vector<std::string> suite_files(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.ends_with(".png")) names.push_back(name);
        }
        closedir(d);
    }
    // readdir promises no order; sorting keeps the order of the reported failures the same from
    // run to run.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PngSuite, ValidFilesMatchLibpngAndBrokenOnesAreRefused) {
    const std::string dir = suite_dir();
    const auto names = dir.empty() ? std::vector<std::string>{} : suite_files(dir);
    if (names.empty()) GTEST_SKIP() << "PNG suite not found (set VANTREL_PNGSUITE_DIR)";
    int valid = 0, broken = 0;
    for (const std::string& name : names) {
        const auto file = read_file(dir + "/" + name);
        auto ours = decode_png_rgba(file, PngInflate::Fastest, PngChecksums::Check, RowForm::Own);
        if (name.starts_with("x")) {
            EXPECT_FALSE(ours.has_value()) << name;
            ++broken;
            continue;
        }
        ASSERT_TRUE(ours.has_value()) << name << ": " << ours.error().describe();
        const OraclePng reference = read_png_rgba8(file);
        EXPECT_EQ(ours->width, reference.width) << name;
        EXPECT_EQ(ours->height, reference.height) << name;
        EXPECT_TRUE(ours->pixels == reference.rgba) << name;
        ++valid;
    }
    // Keeps a nearly empty directory from passing: at least 101 valid and 11 broken files must
    // have been seen.
    EXPECT_GT(valid, 100);
    EXPECT_GT(broken, 10);
}

// The same files written as RGBA rows: libpng's pixels, or the error met
// above, with the rows back to back or apart and either way of inflating.
TEST(PngSuite, EveryFileThroughTheRowsMatchesLibpng) {
    const std::string dir = suite_dir();
    const auto names = dir.empty() ? std::vector<std::string>{} : suite_files(dir);
    if (names.empty()) GTEST_SKIP() << "PNG suite not found (set VANTREL_PNGSUITE_DIR)";
    for (const std::string& name : names) {
        const auto file = read_file(dir + "/" + name);
        // Decides for the whole inner loop whether this file should succeed, and supplies the size
        // or the error text that the four row decodes must repeat.
        const auto image =
            decode_png_rgba(file, PngInflate::Streaming, PngChecksums::Check, RowForm::Own);
        std::vector<std::uint8_t> expected;
        // libpng is asked only about files that decoded; for a refused one, expected stays empty
        // and is not looked at.
        if (image) expected = read_png_rgba8(file).rgba;
        for (PngInflate inflate : {PngInflate::Fastest, PngInflate::Streaming}) {
            for (std::size_t padding : {0, 8}) {
                auto sink = RgbaBufferSink::with_padding(padding);
                auto r = decode_png_into(file, sink, inflate);
                if (!image) {
                    ASSERT_FALSE(r.has_value()) << name;
                    EXPECT_EQ(r.error().describe(), image.error().describe()) << name;
                    continue;
                }
                ASSERT_TRUE(r.has_value()) << name << ": " << r.error().describe();
                EXPECT_EQ(sink.width(), image->width) << name;
                EXPECT_EQ(sink.height(), image->height) << name;
                EXPECT_TRUE(sink.rgba() == expected) << name << " padding " << padding;
                EXPECT_TRUE(sink.padding_untouched()) << name;
            }
        }
    }
}

}  // namespace
}  // namespace vantrel::test
