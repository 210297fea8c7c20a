// SPDX-License-Identifier: MIT
// Adler-32 (the checksum that ends a zlib stream), from the fastest routine at
// hand: libdeflate's when it is there, our SSE2 loop otherwise.
#pragma once

#include <cstdint>
#include <span>

#include "base/cpu.hpp"

namespace vantrel {

inline constexpr std::uint32_t ADLER32_INITIAL = 1;

// Continues `adler` (ADLER32_INITIAL to start) over `data`.
std::uint32_t adler32_update(std::uint32_t adler, std::span<const std::uint8_t> data);

// The same with the routine of `level` (or of cpu::detected(), where that is
// lower): every level gives the same sum.
std::uint32_t adler32_update(cpu::Level level, std::uint32_t adler, std::span<const std::uint8_t> data);

}  // namespace vantrel
