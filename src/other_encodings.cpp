#include "other_encodings.hpp"

namespace vantrel {

ImageResult<void> encode_other(OutputFormat, PnmSubtype, OutputStream&, const EncoderInput&) {
    return std::unexpected(ImageError::unsupported_unknown());
}

}  // namespace vantrel
