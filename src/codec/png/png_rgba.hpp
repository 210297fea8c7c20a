// SPDX-License-Identifier: MIT
// From unfiltered rows straight to 8-bit RGBA, one row at a time: palette
// indices and grey levels of up to 8 bits looked up in a table of RGBA
// entries, 16-bit samples reduced to their high byte, grey spread over red,
// green and blue, and tRNS keys (compared at the file's full depth) turned
// into alpha 0. Images without alpha get alpha 255.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/cpu.hpp"
#include "codec/png/png_chunks.hpp"
#include "codec/png/png_header.hpp"

namespace vantrel::png {

struct RgbaContext {
    // Indexed-colour and greyscale of up to 8 bits: the RGBA value of each
    // stored value.
    std::array<std::uint8_t, 256 * 4> table{};
    // 16-bit greyscale and truecolour of any depth: the tRNS key, as 8-bit
    // or 16-bit values, of grey or of red, green, blue.
    std::array<std::uint16_t, 3> key{};
};

// Writes `pixels` pixels of an unfiltered row to `out` (which must not
// overlap `raw`) as RGBA. Reads no byte of `raw` past the row's own.
using RgbaRowFn = void (*)(const RgbaContext&, const std::uint8_t* raw, std::size_t pixels,
                           std::uint8_t* out);

struct RgbaExpansion {
    RgbaRowFn row = nullptr;
    RgbaContext context;
};

// The conversion for this header, palette (the bytes of PLTE that were kept)
// and transparency, with the loops of this processor level.
RgbaExpansion plan_rgba(const Header& header, std::span<const std::uint8_t> palette,
                        const Transparency& trns, cpu::Level level = cpu::active());

// The leanest form of whole bytes a pixel that holds what RGBA will show:
// 8-bit rows as they are; grey and palette values below 8 bits one byte
// each; 16-bit samples as their high bytes, except where a tRNS key can
// match, whose alpha is made from the whole samples (grey then as grey and
// alpha, RGB as RGBA). Rows go from unfiltered to the form through
// `narrow` (none: as they are), and from the form to RGBA through `to_rgba`.
struct OwnForm {
    std::size_t bytes_per_pixel = 0;
    RgbaRowFn narrow = nullptr;
    RgbaContext narrow_context;
    RgbaExpansion to_rgba;
};

OwnForm plan_own_form(const Header& header, std::span<const std::uint8_t> palette,
                      const Transparency& trns, cpu::Level level = cpu::active());

}  // namespace vantrel::png
