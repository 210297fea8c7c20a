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

// Checks the path helpers, first as rules on text alone and then against a real directory. One
// table feeds parent and extension with a generated test for each row, and a second one feeds
// last_name inside a single test. The exists and status checks first put files and symbolic links
// in a temporary directory. An absent optional and an empty string are different answers here, so
// the tables spell out which one is expected.
struct PathCase {
    const char* path;
    std::optional<std::string> parent;
    std::optional<std::string> extension;
};

class PathRules : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathRules, ParentAndExtension) {
    const PathCase& c = GetParam();
    auto p = parent(c.path);
    // Presence is compared with ASSERT so that the test stops on a mismatch; past this line a
    // filled p means c.parent is filled too, and dereferencing both is fine.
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

// An empty extension differs from none: "a." has a dot with nothing after it and gives "", while
// the dot in ".gif" starts the name and gives no extension. In "..gif" the last dot follows
// another dot, so "gif" counts. A trailing "." component is dropped first: "a/b.d/." is treated as
// "a/b.d", giving "a" and "d".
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
    std::optional<std::string_view> last_name;
};

// The last component after the split: repeated and trailing separators and
// "." components do not count; the root, "." and ".." are no names.
TEST(PathLastName, IsTheLastNormalComponent) {
    const NameCase cases[] = {
        {"", std::nullopt},      {"/", std::nullopt},     {"//", std::nullopt},
        {"a//b///", "b"},        {"./a/./b", "b"},        {"a/.", "a"},
        {".", std::nullopt},     {"..", std::nullopt},    {"a/..", std::nullopt},
        {"/./x", "x"},           {".hidden", ".hidden"},  {"frames/", "frames"},
    };
    for (const NameCase& c : cases) EXPECT_EQ(last_name(c.path), c.last_name) << c.path;
}

TEST(PathExists, FollowsLinksAndRefusesTheEmptyPath) {
    test::TempDir dir;
    std::string file = dir.write("f.png", "x");
    std::string sub = dir.mkdir("sub");
    // Relative link targets resolve from the directory that holds the link, so this one leads
    // nowhere and to_sub reaches the directory made above.
    ASSERT_EQ(::symlink("missing", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(::symlink("sub", (dir / "to_sub").c_str()), 0);
    EXPECT_FALSE(exists(""));
    EXPECT_FALSE(exists(dir / "dangling"));
    EXPECT_FALSE(exists(dir / "nothing"));
    // Looking below a regular file fails with ENOTDIR rather than ENOENT, and that must also count
    // as not existing.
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
    // An empty base gets no separator, since adding one would turn a relative name into a path
    // from the root.
    EXPECT_EQ(join("", "animation.png"), "animation.png");
    EXPECT_EQ(join("/", "animation.png"), "/animation.png");
    EXPECT_EQ(join(".", "animation.png"), "./animation.png");
    // Separators already at the end are kept as they are; join does not tidy its input.
    EXPECT_EQ(join("a//", "b"), "a//b");
}

}  // namespace
}  // namespace vantrel::paths
