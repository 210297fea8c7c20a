// SPDX-License-Identifier: MIT
// PNG decoder: the image held in the IDAT chunks, with palettes, low bit
// depths and tRNS transparency expanded, as rows into a sink.
//
// The input is read once, front to back, through a buffer. Every chunk read
// has its CRC-32 verified. Reading stops after the length and type of the
// chunk that follows the last IDAT chunk; nothing after that is examined.
// No colour management: gAMA, cHRM, sRGB, iCCP and the like change nothing.
#pragma once

#include <cstdint>
#include <span>

#include "base/io.hpp"
#include "codec/image_error.hpp"
#include "codec/rgba_sink.hpp"

namespace vantrel {

// How the image data may be inflated. Fastest: in one call when the build
// has libdeflate (for any image whose filtered rows fit in its sink rows or
// are not large), else as it arrives. Streaming: always as it
// arrives, with zlib. Both give the same image and the same errors.
enum class PngInflate { Fastest, Streaming };

// Whether each chunk's CRC-32 and the image data's Adler-32 are checked.
// Skip is for fuzzing, so that mutated bytes get past the chunk layer into
// the pixel code; the program always checks.
enum class PngChecksums { Check, Skip };

// The image as 8-bit RGBA (16-bit samples cut to their high byte after a
// tRNS key has been compared at full depth, grey spread over red, green and
// blue, palette entries looked up, alpha 255 where the image has none),
// written row by row into `sink`, or in the sink's own form of the
// decoder's pixels where it takes them. The sink is asked for its rows once
// the first IDAT chunk has been reached and the image is known to be one
// the rest of the input can fill; an image that cannot be filled is
// followed to its error without asking. No whole image of samples is held
// beside the rows.
ImageResult<void> decode_png_into(Reader& source, RgbaSink& sink,
                                  PngInflate inflate = PngInflate::Fastest,
                                  PngChecksums checksums = PngChecksums::Check);
ImageResult<void> decode_png_into(std::span<const std::uint8_t> bytes, RgbaSink& sink,
                                  PngInflate inflate = PngInflate::Fastest,
                                  PngChecksums checksums = PngChecksums::Check);

}  // namespace vantrel
