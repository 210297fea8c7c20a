// SPDX-License-Identifier: MIT
// The vector unfilter loops of each x86-64 level above the portable one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/png/png_unfilter.hpp"

namespace vantrel::png {

#if defined(__x86_64__)
#define VANTREL_PNG_UNFILTER_X86 1
// The level's loop for this unit and filter type, or null where it has none
// (the portable loop serves there). Only for a processor of that level.
namespace x86_64_v2 {
UnfilterFn unfilter_for(std::size_t unit, std::uint8_t filter);
}
namespace x86_64_v3 {
UnfilterFn unfilter_for(std::size_t unit, std::uint8_t filter);
}
#endif

}  // namespace vantrel::png
