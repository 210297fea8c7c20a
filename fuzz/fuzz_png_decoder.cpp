// SPDX-License-Identifier: MIT
// The PNG decoder on arbitrary bytes: no crash, no hang, no read out of
// bounds; a decoded image has exactly the samples its size and layout call
// for, and its RGBA conversion 4 bytes per pixel.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "codec/png/png_decoder.hpp"
#include "png_frame_decoding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Images that declare more than 2^22 pixels are legal, but allocating them
    // only slows the fuzzer down.
    if (size >= 24) {
        const std::uint64_t w =
            (std::uint64_t{data[16]} << 24) | (data[17] << 16) | (data[18] << 8) | data[19];
        const std::uint64_t h =
            (std::uint64_t{data[20]} << 24) | (data[21] << 16) | (data[22] << 8) | data[23];
        if (w * h > (std::uint64_t{1} << 22)) return 0;
    }
    auto image = vantrel::decode_png(std::span(data, size));
    if (!image) return 0;
    const std::size_t pixels = std::size_t{image->width} * image->height;
    const std::size_t samples = pixels * vantrel::channel_count(image->layout);
    const bool wide = vantrel::is_16_bit(image->layout);
    if ((wide ? image->samples16.size() : image->samples8.size()) != samples) std::abort();
    if ((wide ? image->samples8.size() : image->samples16.size()) != 0) std::abort();
    auto frame = vantrel::convert_to_rgba(std::move(*image));
    if (frame.pixels.size() != pixels * 4) std::abort();
    return 0;
}
