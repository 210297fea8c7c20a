// SPDX-License-Identifier: MIT
// PNG decoder: the image held in the IDAT chunks, with palettes, low bit
// depths and tRNS transparency expanded and 16-bit samples kept.
//
// The input is read once, front to back, through a buffer. Every chunk read
// has its CRC-32 verified. Reading stops after the length and type of the
// chunk that follows the last IDAT chunk; nothing after that is examined.
// No colour management: gAMA, cHRM, sRGB, iCCP and the like change nothing.
#pragma once

#include <cstdint>
#include <span>

#include "base/io.hpp"
#include "codec/decoded_image.hpp"
#include "codec/image_error.hpp"

namespace vantrel {

ImageResult<DecodedImage> decode_png(Reader& source);
ImageResult<DecodedImage> decode_png(std::span<const std::uint8_t> bytes);

}  // namespace vantrel
