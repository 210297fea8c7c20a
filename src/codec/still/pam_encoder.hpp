// SPDX-License-Identifier: MIT
// PAM encoder: the seven-line header (P7, WIDTH, HEIGHT, DEPTH 4, MAXVAL 255,
// TUPLTYPE RGB_ALPHA, ENDHDR), then the RGBA pixels unchanged.
#pragma once

#include "codec/encoder.hpp"

namespace vantrel {

ImageResult<void> encode_pam(OutputStream& out, const EncoderInput& image);

}  // namespace vantrel
