// SPDX-License-Identifier: MIT
// What the PNG format fixes, for the decoder and the encoder alike: the
// signature, the largest chunk length, the IHDR chunk's size and the colour
// types.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantrel::png {

constexpr std::array<std::uint8_t, 8> SIGNATURE = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// The largest chunk length the format allows.
constexpr std::uint32_t MAX_CHUNK_LENGTH = 0x7FFFFFFF;

constexpr std::size_t IHDR_BYTES = 13;

enum ColorType : std::uint8_t { GRAY = 0, RGB = 2, INDEXED = 3, GRAY_ALPHA = 4, RGBA = 6 };

}  // namespace vantrel::png
