// SPDX-License-Identifier: MIT
#include "png_frame_decoding.hpp"

#include <utility>

#include "base/io.hpp"
#include "codec/format_of_path.hpp"
#include "codec/png/png_decoder.hpp"

namespace vantrel {
namespace {

// The file opened, once its extension has chosen the PNG decoder.
ImageResult<FileReader> open_image_file(const std::string& path) {
    auto file = FileReader::open(path);
    if (!file) return std::unexpected(ImageError::io(file.error()));
    auto choice = format_of_path(path);
    if (!choice) return std::unexpected(choice.error());
    // Frame files are PNG files, the one format the table marks readable;
    // another known format is refused by name.
    if (!is_readable(choice->format))
        return std::unexpected(ImageError::unsupported_reading(std::string(format_name(choice->format))));
    return std::move(*file);
}

}  // namespace

ImageResult<void> read_image_file_into(const std::string& path, RgbaSink& sink) {
    auto file = open_image_file(path);
    if (!file) return std::unexpected(file.error());
    return decode_png_into(*file, sink);
}

void decode_frame_file_into(const std::string& path, RgbaSink& sink, Where where) {
    auto done = read_image_file_into(path, sink);
    if (!done) fatal_failed_result(done.error().describe(), where);
}

}  // namespace vantrel
