// SPDX-License-Identifier: MIT
// GIF encoder: one GIF89a image with a 256-entry local colour table made by
// NeuQuant over all four channels, a transparent index when some pixel is
// fully transparent, and LZW image data.
#pragma once

#include "codec/encoder.hpp"

namespace vantrel {

ImageResult<void> encode_gif(OutputStream& out, const EncoderInput& image);

}  // namespace vantrel
