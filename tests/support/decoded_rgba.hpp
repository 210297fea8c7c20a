// SPDX-License-Identifier: MIT
// A PNG image decoded whole, as 8-bit RGBA, for tests, fuzzers and
// benchmarks that compare images: the decoder writes its rows into a sink
// of the tests' own (rgba_buffer_sink.hpp), either as RGBA or in its own
// form converted afterwards, as the frame store keeps them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/io.hpp"
#include "codec/image_error.hpp"
#include "codec/png/png_decoder.hpp"

namespace vantrel {

struct RgbaFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// Which rows the sink offers the decoder.
enum class RowForm {
    Rgba,  // RGBA rows only
    Own,   // the decoder's own pixels wherever it offers them
};

ImageResult<RgbaFrame> decode_png_rgba(Reader& source, PngInflate inflate = PngInflate::Fastest,
                                       PngChecksums checksums = PngChecksums::Check,
                                       RowForm form = RowForm::Rgba);
ImageResult<RgbaFrame> decode_png_rgba(std::span<const std::uint8_t> bytes,
                                       PngInflate inflate = PngInflate::Fastest,
                                       PngChecksums checksums = PngChecksums::Check,
                                       RowForm form = RowForm::Rgba);

}  // namespace vantrel
