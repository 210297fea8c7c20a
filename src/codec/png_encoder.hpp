// PNG encoder: 8-bit RGBA, not interlaced, Sub filter on every row, one zlib
// stream made with fast settings, IDAT chunks of at most 2^31 - 1 bytes.
#pragma once

#include "codec/encoder.hpp"

namespace vantrel {

ImageResult<void> encode_png(OutputStream& out, const EncoderInput& image);

}  // namespace vantrel
