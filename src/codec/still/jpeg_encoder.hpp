// SPDX-License-Identifier: MIT
// Baseline JPEG encoder with a JFIF header: quality 75 with the example
// quantisation tables of the JPEG standard, its example Huffman tables, full
// resolution chroma (1 x 1 sampling), one interleaved scan. Alpha is dropped.
#pragma once

#include "codec/encoder.hpp"

namespace vantrel {

ImageResult<void> encode_jpeg(OutputStream& out, const EncoderInput& image);

}  // namespace vantrel
