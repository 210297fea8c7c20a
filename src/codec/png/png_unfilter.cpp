// SPDX-License-Identifier: MIT
#include "codec/png/png_unfilter.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "codec/png/png_unfilter_x86.hpp"

namespace vantrel::png {
namespace {

// Restores filtered rows by adding to each byte, modulo 256, a prediction made from its neighbours
// to the left, above and upper left. Each loop runs left to right in place, so the left neighbour
// is already restored when it is read; `prev` must likewise hold the restored row above. The loops
// sit in one table per processor level, indexed by unit and filter type, with vector loops laid
// over the portable ones. unfilter_for only looks them up and checks no bounds.
void unfilter_none(std::uint8_t*, const std::uint8_t*, std::size_t) {}

void unfilter_up(std::uint8_t* cur, const std::uint8_t* prev, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + prev[i]);
}

template <std::size_t BPP>
void unfilter_sub(std::uint8_t* cur, const std::uint8_t*, std::size_t n) {
    // The first unit has no left neighbour and stays as it is. The inner loop always handles a
    // whole unit, so n must be a multiple of BPP.
    for (std::size_t i = BPP; i < n; i += BPP)
        for (std::size_t k = 0; k < BPP; ++k)
            cur[i + k] = static_cast<std::uint8_t>(cur[i + k] + cur[i + k - BPP]);
}

template <std::size_t BPP>
void unfilter_avg(std::uint8_t* cur, const std::uint8_t* prev, std::size_t n) {
    for (std::size_t k = 0; k < std::min(BPP, n); ++k)
        cur[k] = static_cast<std::uint8_t>(cur[k] + (prev[k] >> 1));
    // The sum is made in int, so its ninth bit survives the halving: 200 and 100 give 150.
    for (std::size_t i = BPP; i < n; i += BPP)
        for (std::size_t k = 0; k < BPP; ++k)
            cur[i + k] =
                static_cast<std::uint8_t>(cur[i + k] + ((cur[i + k - BPP] + prev[i + k]) >> 1));
}

inline std::uint8_t paeth(int a, int b, int c) {
    // These are the distances of a, b and c from a + b - c. For a = 10, b = 20, c = 12 they are 8,
    // 2 and 6, so b is chosen. The strict comparisons settle ties in the order a, b, c.
    int pa = std::abs(b - c);
    int pb = std::abs(a - c);
    int pc = std::abs(a + b - 2 * c);
    int ab = pb < pa ? b : a;
    int pab = pb < pa ? pb : pa;
    return static_cast<std::uint8_t>(pc < pab ? c : ab);
}

template <std::size_t BPP>
void unfilter_paeth(std::uint8_t* cur, const std::uint8_t* prev, std::size_t n) {
    // With no left or upper-left neighbour the predictor is the byte above.
    for (std::size_t k = 0; k < std::min(BPP, n); ++k)
        cur[k] = static_cast<std::uint8_t>(cur[k] + prev[k]);
    for (std::size_t i = BPP; i < n; i += BPP)
        for (std::size_t k = 0; k < BPP; ++k)
            cur[i + k] = static_cast<std::uint8_t>(
                cur[i + k] + paeth(cur[i + k - BPP], prev[i + k], prev[i + k - BPP]));
}

template <std::size_t BPP>
constexpr std::array<UnfilterFn, FILTER_TYPES> unfilters_for() {
    return {unfilter_none, unfilter_sub<BPP>, unfilter_up, unfilter_avg<BPP>, unfilter_paeth<BPP>};
}

// Indexed by bytes per filter unit (1 to 8), then by filter type.
using UnfilterTable = std::array<std::array<UnfilterFn, FILTER_TYPES>, MAX_FILTER_UNIT + 1>;

// Unit 0 has only null entries, so it must not be asked for.
constexpr UnfilterTable PORTABLE = {
    std::array<UnfilterFn, FILTER_TYPES>{}, unfilters_for<1>(), unfilters_for<2>(),
    unfilters_for<3>(), unfilters_for<4>(), unfilters_for<5>(),
    unfilters_for<6>(), unfilters_for<7>(), unfilters_for<8>()};

// The portable loops with the level's vector loops in their place.
UnfilterTable table_for(cpu::Level level) {
    UnfilterTable table = PORTABLE;
#if VANTREL_PNG_UNFILTER_X86
    for (std::size_t unit = 1; unit <= MAX_FILTER_UNIT; ++unit)
        for (std::uint8_t filter = 1; filter < FILTER_TYPES; ++filter) {
            UnfilterFn fn = nullptr;
            if (level == cpu::Level::X86_64_V2) fn = x86_64_v2::unfilter_for(unit, filter);
            if (level == cpu::Level::X86_64_V3) fn = x86_64_v3::unfilter_for(unit, filter);
            // Where the level has no loop of its own, the portable one stays.
            if (fn != nullptr) table[unit][filter] = fn;
        }
#else
    (void)level;
#endif
    return table;
}

const cpu::PerLevel<UnfilterTable>& tables() {
    // Tables for levels above the processor's can be built too, since this only stores addresses.
    static const cpu::PerLevel<UnfilterTable> per_level(table_for(cpu::Level::Portable),
                                                        table_for(cpu::Level::X86_64_V2),
                                                        table_for(cpu::Level::X86_64_V3));
    return per_level;
}

}  // namespace

UnfilterFn unfilter_for(std::size_t unit, std::uint8_t filter) {
    // The level is looked up on the first call and kept from then on.
    static const UnfilterTable& active = tables().at(cpu::active());
    return active[unit][filter];
}

UnfilterFn unfilter_for(cpu::Level level, std::size_t unit, std::uint8_t filter) {
    return tables().at(level)[unit][filter];
}

}  // namespace vantrel::png
