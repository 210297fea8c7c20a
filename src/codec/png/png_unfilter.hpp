// SPDX-License-Identifier: MIT
// Undoing the PNG row filters, in place. The first pixel of a row has no left
// neighbour (it counts as 0), so nothing before `cur` or `prev` is read and
// rows may lie back to back in one buffer. Rows hold a whole number of
// filter units.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/cpu.hpp"

namespace vantrel::png {

// Bytes per filter unit: the stored pixel's bytes, at least 1.
constexpr std::size_t MAX_FILTER_UNIT = 8;
// Filter types: None, Sub, Up, Average, Paeth.
constexpr std::uint8_t FILTER_TYPES = 5;

using UnfilterFn = void (*)(std::uint8_t* cur, const std::uint8_t* prev, std::size_t n);

// The loop for this unit (1 to MAX_FILTER_UNIT) and filter type (below
// FILTER_TYPES) at the level the program runs at, cpu::active().
UnfilterFn unfilter_for(std::size_t unit, std::uint8_t filter);

// The same at an explicit level, which must be no higher than the
// processor's (cpu::detected()). Every level gives the same bytes.
UnfilterFn unfilter_for(cpu::Level level, std::size_t unit, std::uint8_t filter);

}  // namespace vantrel::png
