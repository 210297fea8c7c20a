// SPDX-License-Identifier: MIT
#include "codec/still/pam_encoder.hpp"

#include <string>

#include "codec/byte_sink.hpp"

namespace vantrel {

// Writes a text header and then the pixel bytes as they are, in a single call. Inconsistent input
// is refused before anything is written, and an image without pixels ends after its header, which
// still states both sides.
ImageResult<void> encode_pam(OutputStream& out, const EncoderInput& image) {
    if (!codec_detail::input_is_consistent(image)) {
        return std::unexpected(ImageError::dimension_mismatch());
    }
    codec_detail::HeaderBytes header;
    header.text("P7\nWIDTH " + std::to_string(image.width) + "\nHEIGHT " +
                std::to_string(image.height) +
                "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n");
    if (auto r = header.write_to(out); !r) return r;
    if (image.pixels.empty()) return {};  // an empty span may carry no pointer
    return io_result(out.write(image.pixels));
}

}  // namespace vantrel
