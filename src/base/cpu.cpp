// SPDX-License-Identifier: MIT
#include "base/cpu.hpp"

#include <cstdlib>

namespace vantrel::cpu {

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Portable: return "portable";
        case Level::X86_64_V2: return "x86-64-v2";
        case Level::X86_64_V3: return "x86-64-v3";
    }
    return "portable";
}

std::optional<Level> level_from_name(std::string_view name) {
    for (Level level : LEVELS)
        if (level_name(level) == name) return level;
    return std::nullopt;
}

Level detected() {
#if defined(__x86_64__) && defined(__GNUC__)
    // libgcc's probe also checks that the operating system saves the AVX
    // registers before it reports the levels that need them.
    if (__builtin_cpu_supports("x86-64-v3")) return Level::X86_64_V3;
    if (__builtin_cpu_supports("x86-64-v2")) return Level::X86_64_V2;
#endif
    return Level::Portable;
}

Level level_for(Level detected, const char* requested) {
    if (requested == nullptr) return detected;
    const std::optional<Level> level = level_from_name(requested);
    if (!level || *level > detected) return detected;
    return *level;
}

Level active() {
    static const Level level = level_for(detected(), std::getenv(LEVEL_VARIABLE));
    return level;
}

}  // namespace vantrel::cpu
