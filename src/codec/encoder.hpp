// SPDX-License-Identifier: MIT
// The contract every image encoder follows: it is given a buffered output
// stream on the opened file, the pixel bytes, the size and the layout, writes
// the whole encoded image into the stream and returns success or an error.
#pragma once

#include <cstdint>
#include <span>

#include "base/io.hpp"
#include "codec/image_error.hpp"

namespace vantrel {

// Pixel layouts an encoder can be given. The strip is always 8-bit RGBA.
enum class PixelLayout { Rgba8 };

struct EncoderInput {
    std::span<const std::uint8_t> pixels;  // width * height * 4 bytes, rows top to bottom
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelLayout layout = PixelLayout::Rgba8;
};

// Turns an OsError result of the stream into an ImageError result.
inline ImageResult<void> io_result(std::expected<void, OsError> r) {
    if (!r) return std::unexpected(ImageError::io(r.error()));
    return {};
}

}  // namespace vantrel
