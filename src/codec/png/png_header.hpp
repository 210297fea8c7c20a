// SPDX-License-Identifier: MIT
// The IHDR chunk: image size, bit depth, colour type and interlacing, each
// field checked as soon as it has been read.
#pragma once

#include <cstdint>
#include <span>

#include "codec/image_error.hpp"

namespace vantrel::png {

constexpr std::size_t IHDR_BYTES = 13;

enum ColorType : std::uint8_t { GRAY = 0, RGB = 2, INDEXED = 3, GRAY_ALPHA = 4, RGBA = 6 };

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
