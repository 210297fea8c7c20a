// SPDX-License-Identifier: MIT
// CRC-32 (the one of PNG chunks and zlib), from the fastest library at hand.
#pragma once

#include <cstdint>
#include <span>

namespace vantrel {

// Continues `crc` (0 to start) over `data`; empty data leaves it unchanged.
std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> data);

}  // namespace vantrel
