// SPDX-License-Identifier: MIT
#include "codec/png/png_passes.hpp"

#include <cstring>

namespace vantrel::png {
namespace {

// Spreads the tightly packed pixels of a pass row over its image row, B bytes at a time; the bytes
// between them stay as earlier passes left them.
template <std::size_t B>
void scatter_pixels(const std::uint8_t* src, std::size_t n, std::uint8_t* dst, std::size_t x0,
                    std::size_t dx) {
    std::uint8_t* d = dst + x0 * B;
    for (std::size_t i = 0; i < n; ++i, d += dx * B) std::memcpy(d, src + i * B, B);
}

}  // namespace

void scatter(std::size_t bytes, const std::uint8_t* src, std::size_t n, std::uint8_t* dst,
             std::size_t x0, std::size_t dx) {
    // Any size but 1, 2 or 3 is copied as 4 bytes.
    switch (bytes) {
        case 1: scatter_pixels<1>(src, n, dst, x0, dx); break;
        case 2: scatter_pixels<2>(src, n, dst, x0, dx); break;
        case 3: scatter_pixels<3>(src, n, dst, x0, dx); break;
        default: scatter_pixels<4>(src, n, dst, x0, dx); break;
    }
}

}  // namespace vantrel::png
