// SPDX-License-Identifier: MIT
// TGA encoder: uncompressed true colour, 32 bits per pixel, origin at the top
// left, pixels as BGRA. Width and height must fit in 16 bits.
#pragma once

#include "codec/encoder.hpp"

namespace vantrel {

ImageResult<void> encode_tga(OutputStream& out, const EncoderInput& image);

}  // namespace vantrel
