// SPDX-License-Identifier: MIT
// Writing the strip to the output path in the format its extension names, and
// the completion line.
#pragma once

#include <string>

#include "base/fatal.hpp"
#include "codec/encoder.hpp"
#include "frames.hpp"

namespace vantrel {

// The image-file writer: picks the format from the path's extension (before
// the file is touched), creates the file, runs the encoder through an
// 8192-byte buffer, flushes and closes.
ImageResult<void> write_image_file(const std::string& path, const EncoderInput& image);

// Writes the strip and prints "Animation frames exported to file at <path>".
// Every failure is a fatal error located at the caller (the mode driver).
void save_strip(const std::string& output_path, const StripImage& strip,
                Where where = Where::current());

}  // namespace vantrel
