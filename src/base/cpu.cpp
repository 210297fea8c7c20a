// SPDX-License-Identifier: MIT
#include "base/cpu.hpp"

#include <algorithm>
#include <cstdlib>

namespace vantrel::cpu {

// Settles which processor level the program runs at, from what the processor supports and an
// optional requested name. active() runs the whole chain once: detected() probes, then level_for()
// parses the request through level_from_name() and can only lower the result. level_name() holds
// the one set of spellings, which parsing and the warning line both go through.
std::string_view level_name(Level level) {
    switch (level) {
        case Level::Portable: return "portable";
        case Level::X86_64_V2: return "x86-64-v2";
        case Level::X86_64_V3: return "x86-64-v3";
    }
    return "portable";
}

std::optional<Level> level_from_name(std::string_view name) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (Level level : LEVELS) {
        const std::string_view known = level_name(level);
        // The sizes must match first, since std::equal reads as many characters of name as known
        // has. Only name is lowered, so the spellings in level_name() have to stay lower case.
        if (known.size() == name.size() &&
            std::equal(known.begin(), known.end(), name.begin(), [&](char a, char b) { return a == lower(b); }))
            return level;
    }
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
    // Levels compare in enum order: on an x86-64-v2 processor a request for x86-64-v3 is greater
    // and gives v2, while "portable" gives Portable.
    if (!level || *level > detected) return detected;
    return *level;
}

std::optional<std::string> unknown_level_warning(const char* requested, Level running) {
    if (requested == nullptr || level_from_name(requested)) return std::nullopt;
    std::string line = "vantrel: ";
    line.append(LEVEL_VARIABLE).append("=").append(requested).append(" names no processor level (");
    for (Level level : LEVELS) line.append(level_name(level)).append(level == LEVELS.back() ? ")" : ", ");
    line.append("; running at ").append(level_name(running));
    return line;
}

Level active() {
    static const Level level = level_for(detected(), std::getenv(LEVEL_VARIABLE));
    return level;
}

}  // namespace vantrel::cpu
