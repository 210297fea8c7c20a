// SPDX-License-Identifier: MIT
#include "base/cpu.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vantrel::cpu {
namespace {

// Lookup is exact and case-sensitive: "portable" names a level in the table below, yet "Portable"
// gives nullopt, as does a name that belongs to no level.
TEST(CpuLevel, NamesRoundTrip) {
    for (Level level : LEVELS) EXPECT_EQ(level_from_name(level_name(level)), level);
    EXPECT_EQ(level_from_name("x86-64-v4"), std::nullopt);
    EXPECT_EQ(level_from_name("Portable"), std::nullopt);
}

// The name becomes the test's suffix, so it must be unique and hold only letters, digits and
// underscores. A null request stands for an unset variable.
struct LevelCase {
    const char* name;
    Level detected;
    const char* requested;
    Level expected;
};

class LevelFor : public testing::TestWithParam<LevelCase> {};

// The lower of the two levels is expected: v3 requested on v2 stays v2. An unknown or empty name
// leaves the detected level.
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
                    LevelCase{"empty", Level::X86_64_V2, "", Level::X86_64_V2}),
    [](const testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

// The suite runs once per level with VANTREL_CPU set: each run must be at
// the level it asked for, as far as the processor has it.
TEST(CpuLevel, ActiveFollowsTheEnvironment) {
    EXPECT_EQ(active(), level_for(detected(), std::getenv(LEVEL_VARIABLE)));
    // The comparison needs the enumerators of Level to run from lowest to highest.
    EXPECT_LE(active(), detected());
}

}  // namespace
}  // namespace vantrel::cpu
