// SPDX-License-Identifier: MIT
// BMP encoder: a version-4 information header with bit masks, sRGB colour
// space, 32-bit BGRA pixels stored bottom row first.
#pragma once

#include "codec/encoder.hpp"

namespace vantrel {

ImageResult<void> encode_bmp(OutputStream& out, const EncoderInput& image);

}  // namespace vantrel
