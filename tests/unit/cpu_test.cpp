// SPDX-License-Identifier: MIT
#include "base/cpu.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace vantrel::cpu {
namespace {

// Pins down how a processor level is named, requested and used to pick a build. Names are parsed
// to levels, a requested name is combined with the detected level to give the level to run at, and
// a per-level table then yields the entry for it. The naming and level_for tests pass in what they
// need, while the table test depends on the processor it runs on. Apart from letter case a name
// must match exactly: a trailing space or underscores for hyphens give no level.
TEST(CpuLevel, NamesRoundTripInAnyCase) {
    for (Level level : LEVELS) EXPECT_EQ(level_from_name(level_name(level)), level);
    EXPECT_EQ(level_from_name("Portable"), Level::Portable);
    EXPECT_EQ(level_from_name("X86-64-V2"), Level::X86_64_V2);
    EXPECT_EQ(level_from_name("x86-64-v4"), std::nullopt);
    EXPECT_EQ(level_from_name("portable "), std::nullopt);
    EXPECT_EQ(level_from_name("x86_64_v3"), std::nullopt);
}

TEST(CpuLevel, OnlyAValueThatNamesNoLevelIsWarnedOf) {
    // A null pointer stands for no request at all, which is no cause for a warning.
    EXPECT_EQ(unknown_level_warning(nullptr, Level::X86_64_V3), std::nullopt);
    EXPECT_EQ(unknown_level_warning("PORTABLE", Level::Portable), std::nullopt);
    // The second argument only supplies the level named at the end of the message.
    EXPECT_EQ(unknown_level_warning("avx512", Level::X86_64_V2),
              "vantrel: VANTREL_CPU=avx512 names no processor level (portable, x86-64-v2, x86-64-v3); "
              "running at x86-64-v2");
}

// A level without a build of its own runs the best one below it, and a
// level the processor lacks runs the processor's own.
TEST(CpuLevel, PerLevelFallsBackToTheBuildBelow) {
    constexpr PerLevel<int> only_portable(1);
    // Arguments go from the lowest level up: nullopt marks a gap in the middle, and a trailing
    // level may simply be omitted, as in no_v3.
    constexpr PerLevel<int> no_v2(1, std::nullopt, 3);
    constexpr PerLevel<int> no_v3(1, 2);
    const int own[] = {1, 2, 3};  // what each level would run with a build of its own
    for (Level level : LEVELS) {
        SCOPED_TRACE(std::string(level_name(level)));
        // at() also caps the level at the detected one, so expectations must use the capped level.
        // On an x86-64-v2 processor, asking no_v2 for x86-64-v3 runs at v2 and falls back to 1,
        // not 3.
        const Level runs = std::min(level, detected());
        EXPECT_EQ(only_portable.at(level), 1);
        EXPECT_EQ(no_v2.at(level), runs == Level::X86_64_V2 ? 1 : own[static_cast<int>(runs)]);
        EXPECT_EQ(no_v3.at(level), runs == Level::X86_64_V3 ? 2 : own[static_cast<int>(runs)]);
    }
}

struct LevelCase {
    const char* name;
    Level detected;
    const char* requested;
    Level expected;
};

class LevelFor : public testing::TestWithParam<LevelCase> {};

// The detected level is a parameter here, so the outcome is the same on whatever processor runs
// the test.
TEST_P(LevelFor, LowersNeverRaises) {
    EXPECT_EQ(level_for(GetParam().detected, GetParam().requested), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LevelFor,
    testing::Values(LevelCase{"unset", Level::X86_64_V3, nullptr, Level::X86_64_V3},
                    LevelCase{"portable_on_v3", Level::X86_64_V3, "portable", Level::Portable},
                    LevelCase{"v2_on_v3", Level::X86_64_V3, "x86-64-v2", Level::X86_64_V2},
                    LevelCase{"v3_on_v2_stays_v2", Level::X86_64_V2, "x86-64-v3", Level::X86_64_V2},
                    LevelCase{"v3_on_portable", Level::Portable, "x86-64-v3", Level::Portable},
                    LevelCase{"unknown_name", Level::X86_64_V3, "avx512", Level::X86_64_V3},
                    LevelCase{"capitals", Level::X86_64_V3, "Portable", Level::Portable},
                    LevelCase{"empty", Level::X86_64_V2, "", Level::X86_64_V2}),
    [](const testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });


}  // namespace
}  // namespace vantrel::cpu
