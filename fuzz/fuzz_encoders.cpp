// SPDX-License-Identifier: MIT
// The encoders on random small strips (up to 64 x 64 pixels): no crash, no
// read out of bounds. What our own decoders can read is read back: PNG, and
// the PNG inside ICO, must give the exact pixels; GIF the strip's size with
// its pixel count. Input: a byte whose bits choose the encoders (0: all of
// them), width byte, height byte, then pixel bytes (missing bytes are 0).
// The choice keeps the fuzzer fast: the GIF encoder's colour quantiser costs
// far more per image than all the others together.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "base/io.hpp"
#include "codec/still/bmp_encoder.hpp"
#include "codec/gif/gif_decoder.hpp"
#include "codec/gif/gif_encoder.hpp"
#include "codec/still/ico_encoder.hpp"
#include "codec/still/jpeg_encoder.hpp"
#include "codec/still/pam_encoder.hpp"
#include "codec/png/png_decoder.hpp"
#include "codec/png/png_encoder.hpp"
#include "codec/still/tga_encoder.hpp"
#include "codec/still/tiff_encoder.hpp"
#include "encoder_choice.hpp"
#include "support/packed_rgba_rows.hpp"
#include "png_frame_decoding.hpp"
#include "support/decoded_rgba.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Encode = vantrel::ImageResult<void> (*)(vantrel::OutputStream&, const vantrel::EncoderInput&);

// The bytes an encoder writes, or none when it refuses the image. The stream
// must have passed on exactly what it counted.
std::optional<Bytes> run(Encode encode, const vantrel::EncoderInput& image) {
    vantrel::VectorWriter sink;
    vantrel::OutputStream out(sink);
    auto result = encode(out, image);
    if (!out.flush()) std::abort();
    if (sink.bytes().size() != out.bytes_written()) std::abort();
    if (!result) return std::nullopt;
    return std::move(sink.bytes());
}

void check_png(std::span<const std::uint8_t> png, const vantrel::EncoderInput& image) {
    auto decoded = vantrel::decode_png_rgba(png);
    if (!decoded) std::abort();
    const vantrel::RgbaFrame& frame = *decoded;
    if (frame.width != image.width || frame.height != image.height) std::abort();
    std::vector<std::uint8_t> pixels(std::size_t{image.width} * image.height * 4);
    for (std::uint32_t y = 0; y < image.height; ++y)
        image.rows.gather(y, 0, image.width, pixels.data() + std::size_t{y} * image.width * 4);
    if (!std::ranges::equal(frame.pixels, pixels)) std::abort();
}

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

void check_ico(const Bytes& ico, const vantrel::EncoderInput& image) {
    if (ico.size() < 22) std::abort();
    const std::uint32_t size = le32(&ico[14]);
    const std::uint32_t offset = le32(&ico[18]);
    if (offset > ico.size() || size != ico.size() - offset) std::abort();
    check_png(std::span(ico).subspan(offset), image);
}

void check_gif(const Bytes& gif, const vantrel::EncoderInput& image) {
    vantrel::MemoryReader reader(gif);
    auto decoder = vantrel::GifDecoder::start(reader);
    if (!decoder) std::abort();
    if (decoder->screen_width() != image.width || decoder->screen_height() != image.height) std::abort();
    std::uint64_t pixels = 0;
    unsigned images = 0;
    for (;;) {
        auto next = decoder->next_image();
        if (!next) std::abort();
        if (!*next) break;
        ++images;
        pixels += (*next)->pixel_count();
    }
    if (images != 1 || pixels != std::uint64_t{image.width} * image.height) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const unsigned chosen = data[0] == 0 ? 0xFF : data[0];
    const std::uint32_t width = data[1] % 65;
    const std::uint32_t height = data[2] % 65;
    Bytes pixels(std::size_t{width} * height * 4, 0);
    std::copy_n(data + 3, std::min(pixels.size(), size - 3), pixels.begin());
    const vantrel::test::PackedRgbaRows rows(pixels, width);
    const vantrel::EncoderInput image{rows, width, height};
    const bool empty = image.width == 0 || image.height == 0;

    if (chosen & 0x01) {
        auto png = run(vantrel::encode_png, image);
        if (png.has_value() == empty) std::abort();
        if (png) check_png(*png, image);
    }
    if (chosen & 0x02) {
        auto ico = run(vantrel::encode_ico, image);
        if (ico.has_value() == empty) std::abort();
        if (ico) check_ico(*ico, image);
    }
    if (chosen & 0x04) {
        auto gif = run(vantrel::encode_gif, image);
        if (gif && !empty) check_gif(*gif, image);
    }
    const Encode others[] = {&vantrel::encode_jpeg, &vantrel::encode_pam, &vantrel::encode_tiff,
                             &vantrel::encode_tga, &vantrel::encode_bmp};
    for (unsigned i = 0; i < 5; ++i) {
        if (!(chosen & (0x08u << i))) continue;
        auto bytes = run(others[i], image);
        if (bytes && !empty && bytes->size() < 8) std::abort();
    }
    return 0;
}
