// SPDX-License-Identifier: MIT
#include "frames.hpp"

#include <cstring>
#include <optional>
#include <string>

#include "base/checked.hpp"
#include "base/fatal.hpp"

namespace vantrel {

namespace {

constexpr std::uint64_t BYTES_PER_PIXEL = 4;

// Where a frame's pixels go. Frame i owns the columns starting at
// i * frame_width (modulo 2^32); its pixel p sits at column
// first_column + p % frame_width and row p / frame_width.
struct FrameBand {
    std::uint32_t first_column = 0;
    std::uint64_t pixel_count = 0;
};

FrameBand band_of(std::size_t index, const FramePixels& frame, std::uint32_t frame_width) {
    return FrameBand{static_cast<std::uint32_t>(index) * frame_width,
                     frame.size() / BYTES_PER_PIXEL};
}

struct Placement {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
};

std::string pair_text(std::uint32_t a, std::uint32_t b) {
    std::string text = "(";
    text.append(std::to_string(a)).append(", ").append(std::to_string(b)).append(")");
    return text;
}

// The strip's byte length; none when it does not fit in the address space.
std::optional<std::size_t> strip_byte_length(std::uint32_t width, std::uint32_t height) {
    return checked::size_product(width, BYTES_PER_PIXEL, height);
}

// Checks what can be told from a frame's length alone: a trailing group of
// fewer than 4 bytes, and a zero frame width with any byte to place. These
// faults take precedence over any pixel outside the strip, in every frame.
void check_frame_length(const FramePixels& frame, std::uint32_t frame_width) {
    const std::uint64_t length = frame.size();
    if (length == 0) return;
    if (frame_width == 0) {
        // The first group already fails: short, or its column needs a
        // remainder by zero.
        if (length < BYTES_PER_PIXEL) fatal_index_out_of_bounds(length, length);
        fatal_remainder_by_zero();
    }
    const std::uint64_t tail = length % BYTES_PER_PIXEL;
    if (tail != 0) fatal_index_out_of_bounds(tail, tail);
}

// The first pixel of a frame that falls outside a strip_width x strip_height
// strip, in pixel order. Columns do not depend on the row, so the first bad
// pixel is either the first bad column of row 0 or the first pixel of the
// first row past the bottom, whichever comes first (with a height of 0 that
// row is row 0 itself).
std::optional<Placement> first_outside(const FrameBand& band, std::uint32_t frame_width,
                                       std::uint32_t strip_width, std::uint32_t strip_height) {
    if (band.pixel_count == 0) return std::nullopt;
    // Counting up from first_column, the column first reaches strip_width
    // (before it could wrap around 2^32, since strip_width < 2^32).
    std::uint64_t first_bad_column = 0;
    if (band.first_column < strip_width) first_bad_column = strip_width - band.first_column;
    if (first_bad_column < frame_width && first_bad_column < band.pixel_count) {
        return Placement{static_cast<std::uint32_t>(band.first_column + first_bad_column), 0};
    }
    // The first pixel of row strip_height, if the frame reaches it.
    const std::uint64_t rows_inside = std::uint64_t{strip_height} * frame_width;
    if (rows_inside < band.pixel_count) return Placement{band.first_column, strip_height};
    return std::nullopt;
}

// Copies a frame whose every pixel lies inside the strip, one row run at a time.
void copy_frame(const FramePixels& frame, const FrameBand& band, std::uint32_t frame_width,
                StripImage& strip) {
    const std::size_t frame_row_bytes = std::size_t{frame_width} * BYTES_PER_PIXEL;
    const std::size_t strip_row_bytes = std::size_t{strip.width} * BYTES_PER_PIXEL;
    const std::uint8_t* src = frame.data();
    std::size_t remaining = frame.size();
    std::uint8_t* dst = strip.pixels.data() + std::size_t{band.first_column} * BYTES_PER_PIXEL;
    while (remaining > 0) {
        const std::size_t run = remaining < frame_row_bytes ? remaining : frame_row_bytes;
        std::memcpy(dst, src, run);
        src += run;
        remaining -= run;
        dst += strip_row_bytes;
    }
}

}  // namespace

StripImage compose_strip(std::vector<FramePixels> frames, std::uint32_t frame_width,
                         std::uint32_t frame_height, std::uint32_t frame_count) {
    StripImage strip;
    // The width wraps around 2^32 like every pixel coordinate; a wrapped width
    // leaves too little room, which the bounds check below reports.
    strip.width = frame_width * frame_count;
    strip.height = frame_height;
    const std::optional<std::size_t> byte_length = strip_byte_length(strip.width, strip.height);
    if (!byte_length) {
        fatal_own("The strip image's byte length of " + std::to_string(strip.width) + " x " +
                  std::to_string(strip.height) + " pixels overflows the size of the address space");
    }
    // Zero-filled: every pixel no frame covers stays transparent black. The
    // pages are zeroed lazily, so an early failure below costs nothing.
    strip.pixels = ByteBuffer(*byte_length);

    for (const FramePixels& frame : frames) check_frame_length(frame, frame_width);

    for (std::size_t i = 0; i < frames.size(); ++i) {
        const FrameBand band = band_of(i, frames[i], frame_width);
        if (auto bad = first_outside(band, frame_width, strip.width, strip.height)) {
            fatal_own("Image index " + pair_text(bad->x, bad->y) + " out of bounds " +
                      pair_text(strip.width, strip.height));
        }
    }

    // In list order, so that a frame whose band wrapped onto another's
    // columns overwrites the earlier one. Each frame's memory goes as soon as
    // it has been copied.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const FrameBand band = band_of(i, frames[i], frame_width);
        if (band.pixel_count != 0) copy_frame(frames[i], band, frame_width, strip);
        FramePixels().swap(frames[i]);
    }
    return strip;
}

std::optional<StripImage> strip_for_whole_frames(std::uint32_t frame_width,
                                                 std::uint32_t frame_height,
                                                 std::uint32_t frame_count, Commit commit) {
    const std::optional<std::uint32_t> width = checked::mul(frame_width, frame_count);
    if (!width) return std::nullopt;
    const std::optional<std::size_t> byte_length = strip_byte_length(*width, frame_height);
    if (!byte_length) return std::nullopt;
    StripImage strip;
    strip.width = *width;
    strip.height = frame_height;
    strip.pixels = ByteBuffer(*byte_length, commit);
    return strip;
}

std::uint8_t* frame_slot(StripImage& strip, std::uint32_t i, std::uint32_t frame_width) {
    return strip.pixels.data() + std::size_t{i} * frame_width * 4;
}

}  // namespace vantrel
