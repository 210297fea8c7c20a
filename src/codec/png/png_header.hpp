// SPDX-License-Identifier: MIT
// The IHDR chunk: image size, bit depth, colour type and interlacing, each
// field checked as soon as it has been read.
#pragma once

#include <cstdint>
#include <span>

#include "codec/image_error.hpp"
#include "codec/png/png_format.hpp"

namespace vantrel::png {

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t depth = 0;
    std::uint8_t color_type = 0;
    bool interlaced = false;
};

// The fields are checked in the order they are stored, so a chunk cut short
// after a bad field reports that field.
ImageResult<Header> parse_ihdr(std::span<const std::uint8_t> data);

// Samples per stored pixel.
unsigned raw_channels(std::uint8_t color_type);

}  // namespace vantrel::png
