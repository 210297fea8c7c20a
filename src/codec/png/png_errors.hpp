// SPDX-License-Identifier: MIT
// The PNG decoder's error values whose texts more than one of its parts
// report, each written once.
#pragma once

#include <string>
#include <utility>

#include "codec/image_error.hpp"

namespace vantrel::png {

inline ImageError decoding_error(std::string text) {
    return ImageError::decoding(ImageFormat::Png, std::move(text));
}

// A chunk too short for the fields it must hold.
inline ImageError short_chunk_error() {
    return ImageError::io(IoKind::UnexpectedEof, "failed to fill whole buffer");
}

inline ImageError corrupted_stream_error() {
    return decoding_error("compressed data stream corrupted");
}

// "text (n)": the text of a field that holds a value it may not.
inline std::string numbered(const char* text, unsigned n) {
    return std::string(text) + " (" + std::to_string(n) + ")";
}

}  // namespace vantrel::png
