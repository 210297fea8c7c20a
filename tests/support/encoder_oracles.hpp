// SPDX-License-Identifier: MIT
// Helpers for encoder tests: test strips, encoding into memory, and readers
// built on the reference libraries (libjpeg, giflib, libtiff, libpng) that
// decode what our encoders write.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codec/encoder.hpp"
#include "support/packed_rgba_rows.hpp"

namespace vantrel::test {

// An image laid out in memory as an encoder's input; it stands for an
// EncoderInput for as long as it lives.
struct RgbaInput {
    PackedRgbaRows rows;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    operator EncoderInput() const { return EncoderInput{rows, width, height}; }  // NOLINT
};
inline RgbaInput rgba_input(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
    return RgbaInput{PackedRgbaRows(rgba, width), width, height};
}

// Every row of `rows`, gathered into one image laid out in memory.
inline std::vector<std::uint8_t> gather_all(const RowSource& rows, std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) rows.gather(y, 0, width, rgba.data() + std::size_t{y} * width * 4);
    return rgba;
}

// An RGBA strip owned by the test.
struct TestStrip {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;

    RgbaInput input() const { return rgba_input(pixels, width, height); }
    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
        return pixels.data() + (std::size_t{y} * width + x) * 4;
    }
};

// Sprite-like frames side by side: a transparent background, a few filled
// shapes per frame and, with `noise`, small random variations of their colour.
TestStrip sprite_strip(std::uint32_t frame_size, std::uint32_t frames, bool noise,
                       std::uint32_t seed = 1);
// Every pixel a random colour with random alpha.
TestStrip random_strip(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 7);
// A strip whose pixels take only the given colours (RGBA), in a pattern of
// runs and stripes.
TestStrip palette_strip(std::uint32_t width, std::uint32_t height,
                        const std::vector<std::array<std::uint8_t, 4>>& colours);

using EncodeFn = std::function<ImageResult<void>(OutputStream&, const EncoderInput&)>;

struct Encoded {
    ImageResult<void> result;
    std::vector<std::uint8_t> bytes;  // everything that reached the stream
};

// Runs an encoder into a VectorWriter through an OutputStream and flushes it,
// as the file writer does, whether the encoder succeeds or not.
Encoded encode_to_memory(const EncodeFn& encode, const EncoderInput& image);

// Reads little- and big-endian values out of a byte vector.
std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at);
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at);
std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at);

// JPEG through libjpeg: RGB pixels and the quantisation tables in natural order.
struct JpegImage {
    std::uint32_t width = 0, height = 0;
    int components = 0;
    std::vector<std::uint8_t> rgb;
    std::vector<std::vector<std::uint16_t>> quant_tables;  // by table slot
    std::vector<int> component_quant;                      // table slot of each component
    std::vector<int> sampling;                             // h << 4 | v of each component
    bool jfif = false;
    int jfif_major = 0, jfif_minor = 0, density_unit = -1, x_density = 0, y_density = 0;
};
std::optional<JpegImage> decode_jpeg(std::span<const std::uint8_t> file, std::string* error = nullptr);

// The example tables libjpeg itself sets up for quality 75 (natural order),
// and its standard Huffman tables, as an independent reference.
struct JpegReferenceTables {
    std::vector<std::uint16_t> luma_quant, chroma_quant;
    // bits[1..16] then symbols, for DC luma, AC luma, DC chroma, AC chroma
    std::vector<std::vector<std::uint8_t>> huffman;
};
JpegReferenceTables libjpeg_quality75_tables();
// The strip's RGB encoded by libjpeg at quality 75 without chroma subsampling.
std::vector<std::uint8_t> libjpeg_encode_444_q75(const TestStrip& strip);

// GIF through giflib (DGifSlurp): the first image as RGBA, with the
// transparent index made alpha 0.
struct GifImage {
    int screen_width = 0, screen_height = 0;
    int image_count = 0;
    int transparent_index = -1;
    int disposal = -1;
    int delay = -1;
    int local_colours = 0;
    int global_colours = 0;
    std::vector<std::uint8_t> indices;
    std::vector<std::uint8_t> rgba;
};
std::optional<GifImage> decode_gif(std::span<const std::uint8_t> file, std::string* error = nullptr);

// TIFF through libtiff: fields and the raw strip bytes concatenated.
struct TiffImage {
    std::uint32_t width = 0, height = 0, rows_per_strip = 0;
    std::uint16_t samples = 0, bits = 0, photometric = 0, compression = 0;
    std::uint32_t strips = 0;
    std::vector<std::uint8_t> data;
};
std::optional<TiffImage> decode_tiff(std::span<const std::uint8_t> file, std::string* error = nullptr);

}  // namespace vantrel::test

namespace vantrel::test {

// A large, read-only, zero-filled span of address space that is never
// touched: lets a test hand an encoder a huge image that must be refused
// before any pixel is read, without committing memory.
class VirtualPixels {
public:
    explicit VirtualPixels(std::size_t size);
    ~VirtualPixels();
    VirtualPixels(const VirtualPixels&) = delete;
    VirtualPixels& operator=(const VirtualPixels&) = delete;
    std::span<const std::uint8_t> span() const { return {static_cast<const std::uint8_t*>(base_), size_}; }
    bool ok() const { return base_ != nullptr; }

private:
    void* base_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace vantrel::test
