// SPDX-License-Identifier: MIT
// The encoders for every output format but PNG, chosen by OutputFormat.
#pragma once

#include "codec/encoder.hpp"

namespace vantrel {

// Formats the extension table names.
enum class OutputFormat {
    Png, Jpeg, Gif, WebP, Pnm, Tiff, Tga, Dds, Bmp, Ico, Hdr, Farbfeld, Avif,
};

// Subtype of the PNM family, from the extension.
enum class PnmSubtype { None, Pbm, Pgm, Ppm, Pam };

// Runs the encoder of `format` (anything but PNG and the refused formats).
ImageResult<void> encode_other(OutputFormat format, PnmSubtype subtype, OutputStream& out,
                               const EncoderInput& image);

}  // namespace vantrel
