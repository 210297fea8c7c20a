// SPDX-License-Identifier: MIT
// A GIF decoder (GIF87a and GIF89a) that reads its input once, front to back,
// and delivers every image of the file expanded to 8-bit RGBA.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/io.hpp"
#include "codec/image_error.hpp"

namespace vantrel {

// One decoded image: its Image Descriptor and its pixels, width * height * 4
// bytes (red, green, blue, alpha), rows top to bottom in display order.
struct GifImage {
    std::uint16_t left = 0;
    std::uint16_t top = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool interlaced = false;
    std::vector<std::uint8_t> pixels;
};

class GifDecoder {
public:
    // Largest RGBA buffer of one image, in bytes; bigger images are refused
    // before anything is allocated for them.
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

    // Internal: a colour table as read, and the code tables of the image
    // data decoder (defined with it).
    struct ColorTable {
        std::array<std::uint8_t, 256 * 3> rgb{};
        unsigned entries = 0;  // 0: no table
    };
    struct LzwTables;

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
    // The code tables, kept from one image to the next.
    std::unique_ptr<LzwTables> lzw_;
    bool finished_ = false;
    std::optional<ImageError> failure_;
};

}  // namespace vantrel
