/*
 * Returns an I/O error without reading the image or writing output.
 */
#include "codec/png_encoder.hpp"

namespace vantrel {

ImageResult<void> encode_png(OutputStream&, const EncoderInput&) {
    return std::unexpected(ImageError::io(IoKind::Other, "not available yet"));
}

}  // namespace vantrel
