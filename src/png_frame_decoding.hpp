// SPDX-License-Identifier: MIT
// Reading one frame file of mode "png_folder" as 8-bit RGBA rows.
#pragma once

#include <string>

#include "base/fatal.hpp"
#include "codec/image_error.hpp"
#include "codec/rgba_sink.hpp"

namespace vantrel {

// The image-file reader: opens the file, chooses the decoder by the path's
// extension (ASCII letters folded) and writes the file's image into `sink`
// as 8-bit RGBA rows (16-bit samples keep their high byte); no whole image
// of samples is held beside the sink's rows. The file is read once from the
// start and closed before returning.
ImageResult<void> read_image_file_into(const std::string& path, RgbaSink& sink);

// read_image_file_into, with every failure a fatal error located at the
// caller.
void decode_frame_file_into(const std::string& path, RgbaSink& sink,
                            Where where = Where::current());

}  // namespace vantrel
