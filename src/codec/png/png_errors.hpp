// SPDX-License-Identifier: MIT
// Every error the PNG decoder reports, declared here once: the fixed texts,
// then the errors whose texts carry a value from the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "codec/image_error.hpp"

namespace vantrel::png {

namespace text {
// The file's layout.
inline constexpr char INVALID_SIGNATURE[] = "invalid signature";
inline constexpr char UNEXPECTED_EOF[] = "unexpected EOF";
inline constexpr char UNEXPECTED_EOF_AFTER_IMAGE[] = "unexpected EOF after image";
inline constexpr char IDAT_MISSING[] = "IDAT chunk missing";
inline constexpr char MISSING_PALETTE[] = "missing palette";
// Header fields, each followed by the value: "invalid bit depth (3)".
inline constexpr char INVALID_BIT_DEPTH[] = "invalid bit depth";
inline constexpr char INVALID_COLOR_TYPE[] = "invalid color type";
inline constexpr char UNKNOWN_COMPRESSION_METHOD[] = "unknown compression method";
inline constexpr char UNKNOWN_FILTER_METHOD[] = "unknown filter method";
inline constexpr char UNKNOWN_INTERLACE_METHOD[] = "unknown interlace method";
// Chunks before the image data; those with a value are followed by it.
inline constexpr char TRNS_FOR_COLOR_TYPE[] = "tRNS chunk found for color type";
inline constexpr char NOT_ENOUGH_PALETTE_ENTRIES[] = "not enough palette entries";
inline constexpr char INVALID_UNIT[] = "invalid unit";
inline constexpr char INVALID_DISPOSE[] = "invalid dispose operation";
inline constexpr char INVALID_BLEND[] = "invalid blend operation";
inline constexpr char SUB_FRAME_OUT_OF_BOUNDS[] = "Sub frame is out-of-bounds";
// The image data; the filter method is followed by its value.
inline constexpr char CORRUPTED_STREAM[] = "compressed data stream corrupted";
inline constexpr char INVALID_ROW_FILTER[] = "invalid filter method";
inline constexpr char PIXEL_WIDER_THAN_ROW[] =
    "Filtering failed: bytes per pixel is greater than length of row";
inline constexpr char NOT_ENOUGH_DATA[] = "not enough data for image";
}  // namespace text

inline ImageError decoding_error(std::string text) {
    return ImageError::decoding(ImageFormat::Png, std::move(text));
}

// "text (n)": the text of a field that holds a value it may not.
inline ImageError numbered_error(const char* text, unsigned n) {
    return decoding_error(std::string(text) + " (" + std::to_string(n) + ")");
}

// A chunk too short for the fields it must hold.
inline ImageError short_chunk_error() {
    return ImageError::io(IoKind::UnexpectedEof, "failed to fill whole buffer");
}

inline ImageError corrupted_stream_error() {
    return decoding_error(text::CORRUPTED_STREAM);
}

// `type` is a chunk type's name.
inline ImageError crc_error(std::string_view type, std::uint32_t stored, std::uint32_t computed) {
    char text[96];
    std::snprintf(text, sizeof text, "CRC error: expected 0x%08x have 0x%08x while decoding ",
                  stored, computed);
    return decoding_error(text + std::string(type) + " chunk");
}

inline ImageError too_long_error(std::string_view type, std::uint32_t length) {
    return decoding_error("chunk length (" + std::to_string(length) + ") of " + std::string(type) +
                          " chunk exceeds 2147483647");
}

inline ImageError before_ihdr_error(std::string_view type) {
    return decoding_error(std::string(type) + " chunk appeared before IHDR chunk");
}

inline ImageError sequence_error(std::uint64_t expected, std::uint32_t got) {
    return decoding_error("Sequence is not in order, expected #" + std::to_string(expected) +
                          " got #" + std::to_string(got) + ".");
}

// The colour type's and the bit depth's names: "Indexed/Sixteen".
inline ImageError combination_error(std::string_view color_type, std::string_view depth) {
    return decoding_error("Invalid color/depth combination in header: " + std::string(color_type) +
                          "/" + std::string(depth));
}

}  // namespace vantrel::png
