// SPDX-License-Identifier: MIT
// Strip composition: frames laid side by side, left to right, into one image.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/memory.hpp"

namespace vantrel {

// One frame's pixels: 4 bytes per pixel (red, green, blue, alpha), rows top to
// bottom, pixels left to right, rows not padded.
using FramePixels = std::vector<std::uint8_t>;

// The strip: width x height pixels in the FramePixels layout. Pixel (x, y)
// starts at byte (y * width + x) * 4.
struct StripImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ByteBuffer pixels;
};

// Lays frame i's pixel p at column i * frame_width + p % frame_width and row
// p / frame_width. Takes the frames over. Every failure is a fatal error.
StripImage compose_strip(std::vector<FramePixels> frames, std::uint32_t frame_width,
                         std::uint32_t frame_height, std::uint32_t frame_count);

// The zero-filled strip that compose_strip would fill from frame_count frames
// of at most frame_width x frame_height pixels, for a caller that writes each
// frame into its slot itself instead of handing all frames over. None when
// compose_strip would have to report a problem with such frames (the width
// wraps around 2^32, or the byte length overflows): then the caller collects
// the frames and lets compose_strip decide. `commit` says how the strip's
// pages are brought in (see Commit).
std::optional<StripImage> strip_for_whole_frames(std::uint32_t frame_width,
                                                 std::uint32_t frame_height,
                                                 std::uint32_t frame_count, Commit commit);

// Where frame i's first row starts in such a strip; its rows are
// strip.width * 4 bytes apart.
std::uint8_t* frame_slot(StripImage& strip, std::uint32_t i, std::uint32_t frame_width);

}  // namespace vantrel
