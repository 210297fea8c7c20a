// SPDX-License-Identifier: MIT
#include "codec/png/png_header.hpp"

#include <string>

#include "codec/png/png_chunks.hpp"
#include "codec/png/png_errors.hpp"

namespace vantrel::png {
namespace {

// Reads an IHDR chunk front to back and yields a Header only when the depth, colour type and
// method bytes, and then the pairing of depth and colour type, are accepted. The length is tested
// again before each further byte, so the first bad or absent one decides the error. The name
// functions serve the pairing error alone, and their defaults rely on the earlier checks.
const char* color_type_name(std::uint8_t type) {
    switch (type) {
        case GRAY: return "Grayscale";
        case RGB: return "RGB";
        case INDEXED: return "Indexed";
        case GRAY_ALPHA: return "GrayscaleAlpha";
        default: return "RGBA";
    }
}

const char* depth_name(std::uint8_t depth) {
    switch (depth) {
        case 1: return "One";
        case 2: return "Two";
        case 4: return "Four";
        case 8: return "Eight";
        default: return "Sixteen";
    }
}

}  // namespace

unsigned raw_channels(std::uint8_t color_type) {
    switch (color_type) {
        case GRAY:
        // A palette index counts as one sample, although it expands to three or four.
        case INDEXED: return 1;
        case RGB: return 3;
        case GRAY_ALPHA: return 2;
        default: return 4;
    }
}

ImageResult<Header> parse_ihdr(std::span<const std::uint8_t> d) {
    Header h;
    // Nine bytes reach through the depth, so a chunk of just 9 with depth 3 reports the depth, not
    // its shortness.
    if (d.size() < 9) return std::unexpected(short_chunk_error());
    h.width = be32(d.data());
    h.height = be32(d.data() + 4);
    h.depth = d[8];
    if (h.depth != 1 && h.depth != 2 && h.depth != 4 && h.depth != 8 && h.depth != 16)
        return std::unexpected(numbered_error(text::INVALID_BIT_DEPTH, h.depth));
    if (d.size() < 10) return std::unexpected(short_chunk_error());
    h.color_type = d[9];
    if (h.color_type != GRAY && h.color_type != RGB && h.color_type != INDEXED &&
        h.color_type != GRAY_ALPHA && h.color_type != RGBA)
        return std::unexpected(numbered_error(text::INVALID_COLOR_TYPE, h.color_type));
    if (d.size() < 11) return std::unexpected(short_chunk_error());
    if (d[10] != 0)
        return std::unexpected(numbered_error(text::UNKNOWN_COMPRESSION_METHOD, d[10]));
    if (d.size() < 12) return std::unexpected(short_chunk_error());
    if (d[11] != 0)
        return std::unexpected(numbered_error(text::UNKNOWN_FILTER_METHOD, d[11]));
    if (d.size() < 13) return std::unexpected(short_chunk_error());
    if (d[12] > 1)
        return std::unexpected(numbered_error(text::UNKNOWN_INTERLACE_METHOD, d[12]));
    h.interlaced = d[12] == 1;
    // The pairing is judged last: RGB at depth 4 with an unknown filter method reports the filter
    // method.
    bool allowed = false;
    switch (h.color_type) {
        case GRAY: allowed = true; break;
        case INDEXED: allowed = h.depth <= 8; break;
        // Depth is already one of the five known values, so this admits 8 and 16 only.
        default: allowed = h.depth >= 8; break;
    }
    if (!allowed)
        return std::unexpected(combination_error(color_type_name(h.color_type), depth_name(h.depth)));
    return h;
}

}  // namespace vantrel::png
