// SPDX-License-Identifier: MIT
// A GIF decoder (GIF87a and GIF89a) that reads its input once, front to back,
// and delivers every image of the file as colour indices with the RGBA colour
// of each index, to be expanded to 8-bit RGBA where the caller wants it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/io.hpp"
#include "base/memory.hpp"
#include "codec/image_error.hpp"

namespace vantrel {

namespace gif {
struct LzwTables;
}

// One decoded image: its Image Descriptor, and its pixels as colour indices,
// width * height of them, rows top to bottom in display order. Images whose
// LZW Minimum Code Size is 8 or less (every usual file) keep one byte per
// index in `indices`; larger code sizes, whose literal codes go up to 2047,
// keep two bytes per index in `wide_indices`. The other buffer stays empty.
struct GifImage {
    std::uint16_t left = 0;
    std::uint16_t top = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool interlaced = false;
    RawBuffer<std::uint8_t> indices;
    RawBuffer<std::uint16_t> wide_indices;
    // The RGBA colour of every index value, 4 bytes in memory order: the table
    // entry with alpha 255, alpha 0 for the transparent index, and (0, 0, 0, 0)
    // for indices past the table. 256 entries, or 2048 with wide indices.
    std::vector<std::uint32_t> colors;

    std::uint64_t pixel_count() const { return std::uint64_t{width} * height; }

    // Writes the pixels as RGBA in display order, `row_pixels` of them to a
    // row (re-wrapped at that width, whatever the image's own width), rows
    // `stride` bytes apart from `dst` on; nothing when `row_pixels` is 0.
    // `palette` gives the colours: this image's own, or an equal copy of them
    // that the caller keeps for several images.
    void write_rgba(std::uint8_t* dst, std::size_t stride, std::uint32_t row_pixels,
                    const std::vector<std::uint32_t>& palette) const;
};

// Writes `indices` as RGBA through `palette` (the colour of every index
// value), `row_pixels` of them to a row, rows `stride` bytes apart from `dst`
// on; nothing when `row_pixels` is 0.
void write_indices_rgba(std::span<const std::uint8_t> indices, const std::uint32_t* palette,
                        std::uint8_t* dst, std::size_t stride, std::uint32_t row_pixels);
void write_indices_rgba(std::span<const std::uint16_t> indices, const std::uint32_t* palette,
                        std::uint8_t* dst, std::size_t stride, std::uint32_t row_pixels);

class GifDecoder {
public:
    // Largest RGBA buffer of one image, in bytes; bigger images are refused
    // before anything is allocated for them. Within it, an image's buffer
    // grows with the pixels its data really holds.
    static constexpr std::uint64_t MEMORY_LIMIT = 50'000'000;

    // Reads the header, the Logical Screen Descriptor and the Global Color
    // Table. The reader must outlive the decoder.
    static ImageResult<GifDecoder> start(Reader& source);

    GifDecoder(GifDecoder&&) noexcept;
    GifDecoder& operator=(GifDecoder&&) noexcept;
    ~GifDecoder();

    std::uint16_t screen_width() const { return screen_width_; }
    std::uint16_t screen_height() const { return screen_height_; }

    // The next image in file order, or none once the Trailer has been read
    // (nothing after the Trailer is read). After an error every later call
    // returns that error again.
    ImageResult<std::optional<GifImage>> next_image();
    // Takes an image's index buffers back once the caller is done with them:
    // the next image is decoded into their memory, already there, instead of
    // into fresh pages.
    void recycle(GifImage&& image);

    // Internal: a colour table as read.
    struct ColorTable {
        std::array<std::uint8_t, 256 * 3> rgb{};
        unsigned entries = 0;  // 0: no table
    };

private:
    explicit GifDecoder(Reader& source);

    ImageResult<void> read_header();
    ImageResult<std::optional<GifImage>> read_next();
    ImageResult<void> read_extension();
    ImageResult<GifImage> read_image();
    ImageResult<void> read_color_table(ColorTable& table, unsigned size_bits);

    std::unique_ptr<InputStream> in_;
    std::uint16_t screen_width_ = 0;
    std::uint16_t screen_height_ = 0;
    ColorTable global_;
    // The transparent index of the pending Graphic Control Extension, if it
    // sets one; it applies to the next image only.
    std::optional<std::uint8_t> transparent_;
    // The code tables, and the buffer the data sub-blocks are gathered
    // into, kept from one image to the next.
    std::unique_ptr<gif::LzwTables> lzw_;
    std::vector<std::uint8_t> chunk_;
    RawBuffer<std::uint8_t> spare_indices_;
    RawBuffer<std::uint16_t> spare_wide_indices_;
    bool finished_ = false;
    std::optional<ImageError> failure_;
};

}  // namespace vantrel
