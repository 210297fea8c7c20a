// SPDX-License-Identifier: MIT
// The PNG unfilter loops of every processor level this machine has (up to
// the one VANTREL_CPU leaves in force) against the portable loops, on rows
// held in allocations of exactly their size, so that AddressSanitizer
// reports any byte read or written before or past them.
//
// Input layout:
//   byte 0      bytes per filter unit: 1, 2, 3, 4, 6 or 8 (byte % 6 picks)
//   byte 1      filter type: Sub, Up, Average or Paeth (byte % 4 picks)
//   the rest    the previous row, then the row, each the same whole number
//               of units (as many as half the rest holds)
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/cpu.hpp"
#include "codec/png/png_unfilter.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::array<std::size_t, 6> UNITS = {1, 2, 3, 4, 6, 8};
    if (size < 2) return 0;
    const std::size_t unit = UNITS[data[0] % UNITS.size()];
    const auto filter = static_cast<std::uint8_t>(1 + data[1] % 4);
    const std::size_t n = (size - 2) / 2 / unit * unit;
    const std::uint8_t* prev_in = data + 2;
    const std::uint8_t* cur_in = prev_in + n;

    std::vector<std::uint8_t> want(cur_in, cur_in + n);
    vantrel::png::unfilter_for(vantrel::cpu::Level::Portable, unit, filter)(want.data(), prev_in, n);
    for (vantrel::cpu::Level level : vantrel::cpu::LEVELS) {
        if (level == vantrel::cpu::Level::Portable || level > vantrel::cpu::active()) continue;
        // Fresh allocations of n bytes: a vector of n may hold more.
        const auto prev = std::make_unique<std::uint8_t[]>(n);
        const auto cur = std::make_unique<std::uint8_t[]>(n);
        for (std::size_t i = 0; i < n; ++i) {
            prev[i] = prev_in[i];
            cur[i] = cur_in[i];
        }
        vantrel::png::unfilter_for(level, unit, filter)(cur.get(), prev.get(), n);
        for (std::size_t i = 0; i < n; ++i) {
            if (cur[i] != want[i] || prev[i] != prev_in[i]) std::abort();
        }
    }
    return 0;
}
