// SPDX-License-Identifier: MIT
// Readers for BMP and TGA files, written from the formats' published layouts
// (the Windows bitmap file header with the information headers of versions
// 1, 4 and 5; the Truevision TGA header) and independent of our encoders:
// each field is interpreted as a general reader would, and a file whose
// fields do not hold together is refused with a text saying why.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantrel::test {

struct BmpImage {
    std::uint32_t info_header_size = 0;  // 40, 108 or 124
    std::int32_t width = 0;
    std::int32_t height = 0;  // as stored: positive for rows bottom-up
    std::uint16_t bits_per_pixel = 0;
    std::uint32_t compression = 0;
    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
    std::uint32_t colour_space = 0;        // versions 4 and 5 only
    bool colour_space_fields_zero = true;  // end points and gammas
    std::uint32_t colours_used = 0;
    std::size_t extra_bytes = 0;     // after the pixels
    std::vector<std::uint8_t> rgba;  // top row first, 4 bytes per pixel
};

// Reads 32-bit bitmaps, uncompressed (BI_RGB) or with bit fields.
std::optional<BmpImage> read_bmp(std::span<const std::uint8_t> file, std::string* error = nullptr);

struct TgaImage {
    std::uint8_t image_type = 0;  // 0: no image data, 2: uncompressed true colour
    std::uint8_t colour_map_type = 0;
    std::uint8_t pixel_depth = 0;
    std::uint8_t alpha_bits = 0;
    bool top_to_bottom = false;
    bool right_to_left = false;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t x_origin = 0;
    std::uint16_t y_origin = 0;
    std::size_t id_length = 0;
    bool has_footer = false;       // the TGA 2.0 footer signature ends the file
    std::size_t extra_bytes = 0;   // after the pixels, footer included
    std::vector<std::uint8_t> rgba;  // top row first, left to right, 4 bytes per pixel
};

// Reads files of image type 0 and of type 2 at 24 or 32 bits per pixel.
std::optional<TgaImage> read_tga(std::span<const std::uint8_t> file, std::string* error = nullptr);

}  // namespace vantrel::test
