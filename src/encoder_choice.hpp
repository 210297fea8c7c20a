// SPDX-License-Identifier: MIT
// The choice of encoder for every output format, PNG included, by the
// format the output extension names.
#pragma once

#include "codec/encoder.hpp"
#include "codec/image_format.hpp"

namespace vantrel {

// Runs the encoder of `choice`. The PNM bitmap, graymap and pixmap subtypes
// and farbfeld cannot hold an 8-bit RGBA image and are refused before
// anything is written; so are the formats without an encoder, which the
// image-file writer refuses before it gets here.
ImageResult<void> encode_image(const FormatChoice& choice, OutputStream& out,
                               const EncoderInput& image);

}  // namespace vantrel
