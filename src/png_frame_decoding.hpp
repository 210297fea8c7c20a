// SPDX-License-Identifier: MIT
// Reading one frame file of mode "png_folder" and its conversion to 8-bit RGBA.
#pragma once

#include <cstdint>
#include <string>

#include "base/fatal.hpp"
#include "codec/decoded_image.hpp"
#include "codec/image_error.hpp"
#include "codec/rgba_sink.hpp"
#include "frames.hpp"

namespace vantrel {

// The image-file reader: opens the file, chooses the decoder by the path's
// extension (ASCII letters folded) and writes the file's image into `sink`
// as 8-bit RGBA rows, the pixels convert_to_rgba would give; no whole image
// of samples is held beside the sink's rows. The file is read once from the
// start and closed before returning.
ImageResult<void> read_image_file_into(const std::string& path, RgbaSink& sink);

// read_image_file_into, with every failure a fatal error located at the
// caller.
void decode_frame_file_into(const std::string& path, RgbaSink& sink,
                            Where where = Where::current());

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
