// The image data of a PNG file: rows filtered with Sub and compressed into one
// complete zlib stream in memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vantrel {

// Filters every row of an 8-bit RGBA image with Sub (filter-type byte 1, each
// byte minus the byte 4 positions before it in the same row) and compresses
// the result with zlib's fast settings: a 32 KiB window, greedy matching that
// tries only the most recent earlier position with the same 3-byte hash, no
// lazy matching. The stream starts with the header 78 9C and ends with the
// Adler-32 of the filtered bytes. `rgba` holds width * height * 4 bytes.
std::vector<std::uint8_t> compress_png_rows_zlib(std::span<const std::uint8_t> rgba,
                                                 std::uint32_t width, std::uint32_t height);

}  // namespace vantrel
