// SPDX-License-Identifier: MIT
// Every error the GIF decoder reports, declared here once.
#pragma once

#include "codec/image_error.hpp"

namespace vantrel::gif {

namespace text {
// The blocks.
inline constexpr char UNEXPECTED_EOF[] = "unexpected EOF";
inline constexpr char MALFORMED_HEADER[] = "malformed GIF header";
inline constexpr char UNSUPPORTED_VERSION[] = "unsupported GIF version";
inline constexpr char UNKNOWN_BLOCK[] = "unknown block type encountered";
inline constexpr char CONTROL_EXTENSION_LENGTH[] = "control extension has wrong length";
inline constexpr char UNKNOWN_EXTENSION[] = "unknown extention block encountered";
// An image.
inline constexpr char INVALID_MIN_CODE_SIZE[] = "invalid minimal code size";
inline constexpr char NO_COLOR_TABLE[] = "no color table available for current frame";
inline constexpr char IMAGE_TOO_LARGE[] = "image is too large to decode";
inline constexpr char IMAGE_TRUNCATED[] = "image truncated";
// The LZW code stream, reported as invalid data rather than as the format's.
inline constexpr char NO_END_CODE[] = "No end code in lzw stream";
inline constexpr char INVALID_CODE[] = "InvalidCode";
}  // namespace text

inline ImageError format_error(const char* text) {
    return ImageError::decoding(ImageFormat::Gif, text);
}

inline ImageError unexpected_eof() {
    return format_error(text::UNEXPECTED_EOF);
}

inline ImageError lzw_error(const char* text) {
    return ImageError::io(IoKind::InvalidData, text);
}

}  // namespace vantrel::gif
