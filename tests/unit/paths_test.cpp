// SPDX-License-Identifier: MIT
#include "base/paths.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "support/case_name.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::paths {
namespace {

struct PathCase {
    const char* path;
    std::optional<std::string> parent;
    std::optional<std::string> extension;
};

class PathRules : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathRules, ParentAndExtension) {
    const PathCase& c = GetParam();
    auto p = parent(c.path);
    ASSERT_EQ(p.has_value(), c.parent.has_value()) << c.path;
    if (p) {
        EXPECT_EQ(std::string(*p), *c.parent) << c.path;
    }
    auto e = extension(c.path);
    ASSERT_EQ(e.has_value(), c.extension.has_value()) << c.path;
    if (e) {
        EXPECT_EQ(std::string(*e), *c.extension) << c.path;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, PathRules,
    ::testing::Values(PathCase{"dir/out.png", "dir", "png"}, PathCase{"/out.png", "/", "png"},
                      PathCase{"./out.png", ".", "png"}, PathCase{"out.png", "", "png"},
                      PathCase{"out/", "", std::nullopt}, PathCase{"/", std::nullopt, std::nullopt},
                      PathCase{"", std::nullopt, std::nullopt}, PathCase{"a.gif", "", "gif"},
                      PathCase{"a.tar.gif", "", "gif"}, PathCase{"a.GIF", "", "GIF"},
                      PathCase{"a.", "", ""}, PathCase{".gif", "", std::nullopt},
                      PathCase{"gif", "", std::nullopt}, PathCase{"a/..", "a", std::nullopt},
                      PathCase{"a/./b.png/", "a", "png"}, PathCase{"a//b", "a", std::nullopt},
                      PathCase{".", "", std::nullopt}, PathCase{"clips/run.gif", "clips", "gif"},
                      PathCase{"anim.gif.bak", "", "bak"}, PathCase{"anim.", "", ""},
                      PathCase{"frames/0001.PNG", "frames", "PNG"}, PathCase{"frames/.png", "frames", std::nullopt},
                      PathCase{"frames/.thumbs", "frames", std::nullopt}, PathCase{"frames/frame", "frames", std::nullopt},
                      PathCase{"..gif", "", "gif"}, PathCase{"..", "", std::nullopt},
                      PathCase{"a/../", "a", std::nullopt}, PathCase{"//x.gif", "/", "gif"},
                      PathCase{"./", "", std::nullopt}, PathCase{"././a.gif", ".", "gif"},
                      PathCase{"a/b/./", "a", std::nullopt}, PathCase{"a/b.d/.", "a", "d"},
                      PathCase{"notes.txt/out.png", "notes.txt", "png"}),
    [](const auto& info) { return test::case_name(info.param.path); });

struct NameCase {
    const char* path;
    std::vector<std::string_view> components;
    std::optional<std::string_view> last_name;
};

TEST(PathComponents, SplitAndLastName) {
    const NameCase cases[] = {
        {"", {}, std::nullopt},
        {"/", {"/"}, std::nullopt},
        {"//", {"/"}, std::nullopt},
        {"a//b///", {"a", "b"}, "b"},
        {"./a/./b", {".", "a", "b"}, "b"},
        {"a/.", {"a"}, "a"},
        {".", {"."}, std::nullopt},
        {"..", {".."}, std::nullopt},
        {"a/..", {"a", ".."}, std::nullopt},
        {"/./x", {"/", "x"}, "x"},
        {".hidden", {".hidden"}, ".hidden"},
        {"frames/", {"frames"}, "frames"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(components(c.path), c.components) << c.path;
        EXPECT_EQ(last_name(c.path), c.last_name) << c.path;
    }
}

TEST(PathExists, FollowsLinksAndRefusesTheEmptyPath) {
    test::TempDir dir;
    std::string file = dir.write("f.png", "x");
    std::string sub = dir.mkdir("sub");
    ASSERT_EQ(::symlink("missing", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(::symlink("sub", (dir / "to_sub").c_str()), 0);
    EXPECT_FALSE(exists(""));
    EXPECT_FALSE(exists(dir / "dangling"));
    EXPECT_FALSE(exists(dir / "nothing"));
    EXPECT_FALSE(exists(file + "/inside"));
    EXPECT_TRUE(exists(file));
    EXPECT_TRUE(exists(sub + "/"));
    EXPECT_TRUE(exists(dir / "to_sub"));
    EXPECT_TRUE(is_directory(*status(dir / "to_sub")));
    EXPECT_EQ(status(dir / "dangling").error().code, ENOENT);
}

TEST(PathJoin, AddsOneSeparator) {
    EXPECT_EQ(join("frames", "animation.png"), "frames/animation.png");
    EXPECT_EQ(join("frames/", "animation.png"), "frames/animation.png");
    EXPECT_EQ(join("", "animation.png"), "animation.png");
    EXPECT_EQ(join("/", "animation.png"), "/animation.png");
    EXPECT_EQ(join(".", "animation.png"), "./animation.png");
    EXPECT_EQ(join("a//", "b"), "a//b");
}

}  // namespace
}  // namespace vantrel::paths

namespace vantrel::paths {
namespace {

struct Utf8Case {
    std::string bytes;
    bool valid;
    std::string lossy;
};

TEST(Utf8, ValidityAndReplacement) {
    const std::string R = "\xEF\xBF\xBD";
    const Utf8Case cases[] = {
        {"plain", true, "plain"},
        {"\xC3\xA9t\xC3\xA9", true, "\xC3\xA9t\xC3\xA9"},
        {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
        {"a\xFF" "b", false, "a" + R + "b"},
        {"\xC0\xAF", false, R + R},               // overlong form
        {"\xED\xA0\x80", false, R + R + R},       // surrogate half
        {"\xE2\x82", false, R},                   // cut-off sequence: one replacement
        {"\xF4\x90\x80\x80", false, R + R + R + R},  // past U+10FFFF
        {"\xE2\x82x", false, R + "x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.lossy;
        EXPECT_EQ(utf8_lossy(c.bytes), c.lossy);
    }
}

}  // namespace
}  // namespace vantrel::paths
