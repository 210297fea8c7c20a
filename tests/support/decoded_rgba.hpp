// SPDX-License-Identifier: MIT
// A decoded image in any sample layout converted to 8-bit RGBA as a whole:
// the program converts rows as they are decoded, and tests, fuzzers and
// benchmarks compare it with this conversion of decode_png's image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/decoded_image.hpp"

namespace vantrel {

struct RgbaFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Samples<std::uint8_t> pixels;
};

// Any decoded layout as 8-bit RGBA; 16-bit samples keep their high byte.
// An Rgba8 image hands its samples over without a copy.
RgbaFrame convert_to_rgba(DecodedImage image);

// The same conversion written straight into a larger image: row y of the
// frame goes to dst + y * dst_stride, width * 4 bytes of it.
void convert_to_rgba_into(const DecodedImage& image, std::uint8_t* dst, std::size_t dst_stride);

}  // namespace vantrel
