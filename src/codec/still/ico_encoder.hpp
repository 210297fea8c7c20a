// SPDX-License-Identifier: MIT
// ICO encoder: one icon whose image is a complete PNG file. Width and height
// must each lie between 1 and 256.
#pragma once

#include "codec/encoder.hpp"

namespace vantrel {

ImageResult<void> encode_ico(OutputStream& out, const EncoderInput& image);

}  // namespace vantrel
