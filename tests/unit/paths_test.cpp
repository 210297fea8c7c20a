#include "base/paths.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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
                      PathCase{".", "", std::nullopt}, PathCase{"clips/run.gif", "clips", "gif"}));

TEST(PathJoin, AddsOneSeparator) {
    EXPECT_EQ(join("frames", "animation.png"), "frames/animation.png");
    EXPECT_EQ(join("frames/", "animation.png"), "frames/animation.png");
    EXPECT_EQ(join("", "animation.png"), "animation.png");
    EXPECT_EQ(join("/", "animation.png"), "/animation.png");
}

}  // namespace
}  // namespace vantrel::paths
