// SPDX-License-Identifier: MIT
// SSE2 loops for the filters whose scalar loops carry a chain from one pixel
// to the next: Average on pixels of 3 and 4 bytes, Paeth on pixels of 4.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantrel::png {

#if defined(__SSE2__)
#define VANTREL_PNG_UNFILTER_SSE2 1
void unfilter_avg3_sse2(std::uint8_t* cur, const std::uint8_t* prev, std::size_t n);
void unfilter_avg4_sse2(std::uint8_t* cur, const std::uint8_t* prev, std::size_t n);
void unfilter_paeth4_sse2(std::uint8_t* cur, const std::uint8_t* prev, std::size_t n);
#endif

}  // namespace vantrel::png
