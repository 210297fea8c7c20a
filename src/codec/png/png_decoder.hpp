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

// How the image data may be inflated. Fastest: in one call into the image
// when the build has libdeflate and the rows need no expansion, else as it
// arrives. Streaming: always as it arrives, with zlib. Both give the same
// image and the same errors.
enum class PngInflate { Fastest, Streaming };

ImageResult<DecodedImage> decode_png(Reader& source, PngInflate inflate = PngInflate::Fastest);
ImageResult<DecodedImage> decode_png(std::span<const std::uint8_t> bytes,
                                     PngInflate inflate = PngInflate::Fastest);

}  // namespace vantrel
