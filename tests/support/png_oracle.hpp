// SPDX-License-Identifier: MIT
// Reading PNG files with libpng, the reference decoder, to check what our
// encoders write and what our decoders return.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vantrel::test {

struct PngChunk {
    std::string type;
    std::vector<std::uint8_t> data;
    std::uint32_t crc = 0;  // as stored after the data
};

struct OraclePng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // As stored in IHDR, before any transform.
    int color_type = 0;
    int bit_depth = 0;
    int interlace = 0;
    // Chunk types in file order, as found by walking the file.
    std::vector<std::string> chunks;
    // 8-bit RGBA: palettes and low bit depths expanded, 16-bit samples reduced
    // to their high byte, gray turned into RGB, opaque alpha added where the
    // image has none.
    std::vector<std::uint8_t> rgba;
};

// Decodes with libpng; throws std::runtime_error with libpng's message when
// libpng refuses the data (including CRC and zlib checksum errors).
OraclePng read_png_rgba8(std::span<const std::uint8_t> bytes);
OraclePng read_png_file_rgba8(const std::string& path);

// The chunks of a PNG file, walked by hand after the signature (their CRCs
// taken as stored, not checked).
// Throws std::runtime_error when the file is cut short.
std::vector<PngChunk> split_png_chunks(std::span<const std::uint8_t> bytes);

// The data of every IDAT chunk, concatenated: the zlib stream.
std::vector<std::uint8_t> png_zlib_stream(std::span<const std::uint8_t> bytes);

// Inflates a complete zlib stream with zlib; throws on any error or on bytes
// after the stream's end.
std::vector<std::uint8_t> inflate_zlib(std::span<const std::uint8_t> stream);
// The same for raw DEFLATE data, without zlib's header and checksum.
std::vector<std::uint8_t> inflate_raw(std::span<const std::uint8_t> stream);

}  // namespace vantrel::test
