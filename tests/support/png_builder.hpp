// SPDX-License-Identifier: MIT
// Builds PNG files byte by byte for decoder tests: chunks with a correct or a
// wrong CRC, scanlines filtered with chosen filter types, Adam7 interlacing,
// and zlib streams.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vantrel::test {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t chunk_crc(std::string_view type, std::span<const std::uint8_t> data);
void put_be32(Bytes& out, std::uint32_t v);
void put_be16(Bytes& out, std::uint16_t v);

// An image before filtering. For fewer than 8 bits per pixel, `data` holds
// one byte per pixel with the pixel's value; otherwise the pixel's bytes as
// the file stores them (16-bit samples big-endian).
struct RawImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned bits_per_pixel = 8;
    Bytes data;
};

// The filtered scanlines of the image (each row: filter byte, then bytes),
// as seven Adam7 passes when `interlaced`. Row r of the stream uses
// filters[r % filters.size()].
Bytes encode_scanlines(const RawImage& image, bool interlaced,
                       std::span<const std::uint8_t> filters);
inline Bytes encode_scanlines(const RawImage& image, bool interlaced = false) {
    static constexpr std::uint8_t NONE[] = {0};
    return encode_scanlines(image, interlaced, NONE);
}

Bytes zlib_compress(std::span<const std::uint8_t> data, int level = 6);
// The zlib stream of `size` zero bytes, made piece by piece (for streams far
// larger than the memory a test should take).
Bytes zlib_of_zeros(std::size_t size);

class PngBuilder {
public:
    PngBuilder();  // starts with the signature
    PngBuilder& raw(std::span<const std::uint8_t> bytes);
    PngBuilder& chunk(std::string_view type, std::span<const std::uint8_t> data,
                      bool wrong_crc = false);
    PngBuilder& ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                     std::uint8_t color_type, std::uint8_t interlace = 0);
    // The data as IDAT chunks of at most `split` bytes each.
    PngBuilder& idat(std::span<const std::uint8_t> zdata, std::size_t split = 0x7FFFFFFF);
    PngBuilder& iend();
    const Bytes& bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }

private:
    Bytes bytes_;
};

Bytes ihdr_data(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                std::uint8_t color_type, std::uint8_t interlace = 0, std::uint8_t compression = 0,
                std::uint8_t filter = 0);

// A complete file: IHDR, the given chunks, the image as one IDAT (scanlines
// with the filters, zlib level 6), IEND.
struct SimplePng {
    RawImage image;
    std::uint8_t depth = 8;
    std::uint8_t color_type = 0;
    bool interlaced = false;
    std::vector<std::uint8_t> filters = {0};
    std::vector<std::pair<std::string_view, Bytes>> before_idat;
};
Bytes build_png(const SimplePng& desc);

}  // namespace vantrel::test
