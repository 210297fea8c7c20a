// SPDX-License-Identifier: MIT
// The processor level the hot loops run at. Each loop that has builds for
// newer x86-64 levels keeps a table of them beside its portable build and
// picks one entry through active(), once.
//
// The level is the highest one the processor (and the operating system, for
// the wider registers) supports. The environment variable VANTREL_CPU may
// lower it: "portable" runs the plain loops alone, "x86-64-v2" and
// "x86-64-v3" cap the level there (in any case of letters). A level above
// what the processor has leaves the detected level in force, so a test suite
// can run its codec tests once per level in one build; a value that names no
// level does too, and the program says so on standard error.
//
// Every family of loops that has builds for newer levels follows one pattern:
// a PerLevel table of its function pointers, picked once by the caller with
// `static const auto& loops = TABLE.at(cpu::active());`, and reachable at any
// level through at(level), so that a test runs every build in one process.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::cpu {

enum class Level : std::uint8_t {
    Portable,  // plain C++: no vector intrinsics
    X86_64_V2,  // SSE4.2, SSSE3, POPCNT
    X86_64_V3,  // AVX2, BMI1, BMI2, LZCNT, FMA, MOVBE
};

inline constexpr std::array<Level, 3> LEVELS = {Level::Portable, Level::X86_64_V2, Level::X86_64_V3};

// The environment variable that lowers the level.
inline constexpr const char* LEVEL_VARIABLE = "VANTREL_CPU";

std::string_view level_name(Level level);
std::optional<Level> level_from_name(std::string_view name);

// The highest level this processor supports.
Level detected();

// The level a value of VANTREL_CPU gives on a processor at `detected`
// (`requested` null: the variable is unset).
Level level_for(Level detected, const char* requested);

// The level the program runs at: level_for(detected(), VANTREL_CPU), read
// on the first call and the same for the rest of the run.
Level active();

// The line the program prints on standard error when VANTREL_CPU is set to
// something that names no level (`requested` null: the variable is unset).
std::optional<std::string> unknown_level_warning(const char* requested, Level running);

// The builds of one family of loops (a struct of function pointers), one per
// level; a level without a build of its own runs the best one below it.
template <class Loops>
class PerLevel {
public:
    constexpr PerLevel(Loops portable, std::optional<Loops> x86_64_v2 = std::nullopt,
                       std::optional<Loops> x86_64_v3 = std::nullopt)
        : builds_{portable, x86_64_v2.value_or(portable), x86_64_v3.value_or(x86_64_v2.value_or(portable))} {}

    // The build that runs at `level`, lowered to the processor's own level:
    // a test may ask for any level and gets the highest it can run.
    const Loops& at(Level level) const {
        return builds_[static_cast<std::size_t>(level < detected() ? level : detected())];
    }

private:
    std::array<Loops, LEVELS.size()> builds_;
};

}  // namespace vantrel::cpu
