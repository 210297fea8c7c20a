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
#include "support/png_oracle.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::test {
namespace {

std::string suite_dir() {
    if (const char* env = std::getenv("VANTREL_PNGSUITE_DIR"); env != nullptr && *env != '\0')
        return env;
    return VANTREL_PNGSUITE_DIR;
}

std::vector<std::string> suite_files(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.ends_with(".png")) names.push_back(name);
        }
        closedir(d);
    }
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
        auto ours = decode_png(file);
        if (name.starts_with("x")) {
            EXPECT_FALSE(ours.has_value()) << name;
            ++broken;
            continue;
        }
        ASSERT_TRUE(ours.has_value()) << name << ": " << ours.error().describe();
        const OraclePng reference = read_png_rgba8(file);
        EXPECT_EQ(ours->width, reference.width) << name;
        EXPECT_EQ(ours->height, reference.height) << name;
        EXPECT_TRUE(convert_to_rgba(std::move(*ours)).pixels == reference.rgba) << name;
        ++valid;
    }
    EXPECT_GT(valid, 100);
    EXPECT_GT(broken, 10);
}

}  // namespace
}  // namespace vantrel::test
