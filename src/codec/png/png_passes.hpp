// SPDX-License-Identifier: MIT
// The passes of a PNG image's rows: one for a progressive image, the seven
// of Adam7 for an interlaced one, and the placement of a pass row's pixels
// in the image row it belongs to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantrel::png {

// An interlace pass: its first column and row, and its steps.
struct Pass {
    std::uint32_t x0, y0, dx, dy;
};

constexpr std::array<Pass, 7> ADAM7 = {Pass{0, 0, 8, 8}, Pass{4, 0, 8, 8}, Pass{0, 4, 4, 8},
                                       Pass{2, 0, 4, 4}, Pass{0, 2, 2, 4}, Pass{1, 0, 2, 2},
                                       Pass{0, 1, 1, 2}};
constexpr Pass WHOLE_IMAGE = {0, 0, 1, 1};

// Columns (or rows) of a pass across an image `size` wide (or high).
constexpr std::uint64_t pass_extent(std::uint32_t size, std::uint32_t start, std::uint32_t step) {
    return size > start ? (std::uint64_t{size} - start + step - 1) / step : 0;
}

// Places `n` pixels of `bytes` bytes each (1 to 4) at every dx-th pixel of
// `dst`, from pixel x0.
void scatter(std::size_t bytes, const std::uint8_t* src, std::size_t n, std::uint8_t* dst,
             std::size_t x0, std::size_t dx);

}  // namespace vantrel::png
