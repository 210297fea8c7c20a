// SPDX-License-Identifier: MIT
// SSSE3 loops for the row conversions that only move bytes: 8-bit RGB,
// 8-bit grey with alpha, 16-bit RGB and 16-bit RGBA to 8-bit RGBA, 16
// bytes of output per step by byte shuffles. Run only at processor level x86-64-v2 or
// above.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/png/png_rgba.hpp"

namespace vantrel::png {

#if defined(__x86_64__) && defined(__GNUC__)
#define VANTREL_PNG_RGBA_SSSE3 1
void rgba_rgb8_ssse3(const RgbaContext&, const std::uint8_t* raw, std::size_t n,
                     std::uint8_t* out);
void rgba_gray_alpha8_ssse3(const RgbaContext&, const std::uint8_t* raw, std::size_t n,
                            std::uint8_t* out);
void rgba_rgb16_ssse3(const RgbaContext&, const std::uint8_t* raw, std::size_t n,
                      std::uint8_t* out);
void rgba_rgba16_ssse3(const RgbaContext&, const std::uint8_t* raw, std::size_t n,
                       std::uint8_t* out);
#endif

}  // namespace vantrel::png
