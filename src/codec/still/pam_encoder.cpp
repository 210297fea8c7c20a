// SPDX-License-Identifier: MIT
#include "codec/still/pam_encoder.hpp"

#include <string>

#include "codec/encoder_bytes.hpp"

namespace vantrel {

// Sends the text header first and the pixel rows after it, stopping at the first failed write.
ImageResult<void> encode_pam(OutputStream& out, const EncoderInput& image) {
    codec_detail::HeaderBytes header;
    // DEPTH 4 with MAXVAL 255 declares four one-byte samples per pixel, so it must agree with
    // Channels::Rgba below.
    header.text("P7\nWIDTH " + std::to_string(image.width) + "\nHEIGHT " +
                std::to_string(image.height) +
                "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n");
    if (auto r = header.write_to(out); !r) return r;
    return codec_detail::write_rows(out, image.rows, image.width, image.height, codec_detail::Channels::Rgba);
}

}  // namespace vantrel
