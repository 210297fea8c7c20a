// SPDX-License-Identifier: MIT
// Builds GIF files byte by byte for tests and benchmarks: header, screen,
// colour tables, extensions, images with our own LZW encoder, and raw bytes
// wherever a test needs a file no encoder would write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantrel::test {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};
using Palette = std::vector<Rgb>;

struct LzwOptions {
    bool leading_clear = true;    // start the stream with a clear code
    bool clear_when_full = true;  // false: keep using the full table without adding to it
    bool end_code = true;         // finish with the End of Information code
};

// LZW-compresses colour indices (each below 2^min_code_size) into a packed,
// least-significant-bit-first code stream, without sub-blocks.
std::vector<std::uint8_t> lzw_encode(std::span<const std::uint16_t> indices, unsigned min_code_size,
                                     LzwOptions options = {});

// Packs the given codes least significant bit first, each with the width a
// decoder expects at that point (growing as codes define new entries,
// reset by clear codes). Lets tests write code streams by hand.
std::vector<std::uint8_t> lzw_pack_codes(std::span<const std::uint16_t> codes, unsigned min_code_size);

// Splits data into sub-blocks of at most block_size bytes and appends the
// block terminator.
std::vector<std::uint8_t> sub_blocks(std::span<const std::uint8_t> data, std::size_t block_size = 255);

// Rows of an interlaced image in the order they are stored.
std::vector<std::uint32_t> interlaced_row_order(std::uint32_t height);

struct GifFrame {
    std::uint16_t left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint16_t> indices;  // width * height, rows top to bottom
    std::optional<Palette> local_table;
    bool interlaced = false;
    std::optional<unsigned> min_code_size;  // default: enough for the table and the indices, at least 2
    std::optional<unsigned> min_code_size_byte;  // written in place of min_code_size (may be invalid)
    LzwOptions lzw;
    std::optional<std::vector<std::uint8_t>> code_stream;  // packed codes used instead of encoding indices
    std::optional<std::vector<std::uint8_t>> data_blocks;  // bytes after the code size byte, verbatim
    std::size_t block_size = 255;
};

// A frame at the screen's origin holding these indices, with every option
// left at its default.
GifFrame gif_frame(std::uint16_t width, std::uint16_t height, std::vector<std::uint16_t> indices);

// Red, green, blue and white.
inline const Palette FOUR_COLOURS = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

class GifBuilder {
public:
    // Header ("GIF" + version), Logical Screen Descriptor and, when given, the
    // Global Color Table (padded with black to a power of two, at least 2).
    GifBuilder(std::uint16_t screen_width, std::uint16_t screen_height,
               std::optional<Palette> global_table = std::nullopt, std::string version = "89a");

    GifBuilder& gce(std::optional<std::uint8_t> transparent_index, std::uint16_t delay = 0,
                    std::uint8_t disposal = 0);
    GifBuilder& comment(const std::string& text);
    GifBuilder& application(const std::string& identifier, std::span<const std::uint8_t> data);
    GifBuilder& plain_text(const std::string& text);
    GifBuilder& image(const GifFrame& frame);
    GifBuilder& raw(std::span<const std::uint8_t> bytes);
    GifBuilder& raw(std::initializer_list<std::uint8_t> bytes);
    GifBuilder& trailer();

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    void put16(std::uint16_t v);
    void put_table(const Palette& table);
    std::vector<std::uint8_t> bytes_;
    unsigned global_bits_ = 0;
};

// Colour-table size bits (n in 2^(n+1) entries) for a table of this many colours.
unsigned table_bits(std::size_t colors);

// What our decoder must make of a frame: RGBA for each index, the transparent
// index keeping its colour with alpha 0, indices past the table (0, 0, 0, 0).
std::vector<std::uint8_t> expected_rgba(std::span<const std::uint16_t> indices, const Palette& table,
                                        std::optional<std::uint8_t> transparent = std::nullopt);

}  // namespace vantrel::test
