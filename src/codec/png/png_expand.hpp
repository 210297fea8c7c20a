// SPDX-License-Identifier: MIT
// From unfiltered rows to the decoded layout: low bit depths scaled to 8
// bits, palette indices looked up, tRNS keys turned into alpha, 16-bit
// samples from big-endian bytes to native values; and the placement of an
// interlaced image's pass rows (Adam7) in the image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "codec/decoded_image.hpp"
#include "codec/png/png_header.hpp"

namespace vantrel::png {

// Palette indices are at most 255, so no more than 256 entries are ever used.
constexpr std::size_t PALETTE_BYTES = 256 * 3;
constexpr std::size_t TRNS_BYTES = 256;

// The tRNS chunk as read: its first TRNS_BYTES bytes and its full length.
struct Transparency {
    bool present = false;
    std::array<std::uint8_t, TRNS_BYTES> bytes{};
    std::size_t kept = 0;
    std::size_t length = 0;
};

struct ExpandContext {
    // Indexed-colour: red, green, blue, alpha per index; missing entries are
    // (0, 0, 0) and missing alphas 255.
    std::array<std::uint8_t, 256 * 4> palette{};
    // Greyscale and truecolour transparency: the kept bytes (depth below 16)
    // or values (depth 16) of grey, or of red, green, blue.
    std::array<std::uint16_t, 3> key{};
    bool key_matches = true;  // false when a 16-bit tRNS is too long to match any pixel
    unsigned channels = 1;    // samples per stored pixel
};

// Writes `pixels` pixels of an unfiltered row to `out` in the decoded layout.
using ExpandFn = void (*)(const ExpandContext&, const std::uint8_t* raw, std::size_t pixels,
                          void* out);

struct Expansion {
    SampleLayout layout = SampleLayout::Rgba8;
    ExpandFn expand = nullptr;
    ExpandContext context;
    // The rows keep their stored samples: 8-bit ones as they are, 16-bit ones
    // only changed to native byte order.
    bool keeps_samples = false;
};

// The expansion for this header, palette (the bytes of PLTE that were kept)
// and transparency.
Expansion plan_expansion(const Header& header, std::span<const std::uint8_t> palette,
                         const Transparency& trns);

// 16-bit samples from big-endian bytes to native values, in place.
void samples_to_native(std::span<std::uint16_t> samples);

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

// Places `n` pixels of `bytes` bytes each at every dx-th pixel of `dst`,
// from pixel x0.
void scatter(std::size_t bytes, const std::uint8_t* src, std::size_t n, std::uint8_t* dst,
             std::size_t x0, std::size_t dx);

}  // namespace vantrel::png
