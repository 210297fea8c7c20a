// SPDX-License-Identifier: MIT
// PNG encoder: 8-bit RGBA, not interlaced, Sub filter on every row, one zlib
// stream made with fast settings, IDAT chunks of at most 2^31 - 1 bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/memory.hpp"
#include "codec/encoder.hpp"
#include "codec/png/png_format.hpp"

namespace vantrel {

// The largest chunk data length a PNG file allows.
inline constexpr std::uint64_t PNG_MAX_CHUNK_LENGTH = png::MAX_CHUNK_LENGTH;

// Writes the whole PNG file for `image` into `out`. A width or height of 0
// is refused before anything is written.
ImageResult<void> encode_png(OutputStream& out, const EncoderInput& image);

// The same PNG file as bytes in memory (for containers that embed PNG images).
ImageResult<std::vector<std::uint8_t>> encode_png_to_memory(const EncoderInput& image);

// Compresses 8-bit RGBA rows as PNG image data: every row is filtered with
// Sub (a filter byte of 1, then each byte minus the byte 4 before it in the
// unfiltered row, modulo 256) and the filtered rows make one zlib stream:
// header 78 9C, DEFLATE data, Adler-32 of the filtered bytes (big-endian).
// Filtering happens straight into the compressor's window, row piece by row
// piece, so no filtered copy of the image is ever held.
// The rows are pulled from `rows` piece by piece as the window has room.
RawBuffer<std::uint8_t> compress_png_rows_fast(const RowSource& rows, std::uint32_t width,
                                               std::uint32_t height);

// Writes signature, IHDR, the zlib stream as IDAT chunks of at most
// `max_idat_length` bytes each, and IEND. encode_png uses the format's limit;
// a smaller one lets the splitting be exercised on small images.
ImageResult<void> write_png_file(OutputStream& out, std::uint32_t width, std::uint32_t height,
                                 std::span<const std::uint8_t> zlib_stream,
                                 std::uint64_t max_idat_length = PNG_MAX_CHUNK_LENGTH);

}  // namespace vantrel
