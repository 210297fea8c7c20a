// SPDX-License-Identifier: MIT
// TIFF encoder: little-endian baseline TIFF, one directory, uncompressed RGB
// with a fourth, undeclared sample, strips of about 1,000,000 bytes.
#pragma once

#include "codec/encoder.hpp"

namespace vantrel {

ImageResult<void> encode_tiff(OutputStream& out, const EncoderInput& image);

}  // namespace vantrel
