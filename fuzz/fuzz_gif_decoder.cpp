// SPDX-License-Identifier: MIT
// The GIF decoder on arbitrary bytes: no crash, no hang, no read out of
// bounds. Every image it delivers has exactly width x height x 4 bytes, an
// error stays the error of every later call, and the end stays the end. A
// file read to its Trailer is then composed into a strip, when that is small,
// through the strip builder: a strip of the screen's height and of every
// frame's width, or a fatal error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "base/fatal.hpp"
#include "base/io.hpp"
#include "codec/gif/gif_decoder.hpp"
#include "frames.hpp"

namespace {

// Pixels decoded per input before the harness stops asking for more images.
// A few bytes can declare many large images; filling them only slows the
// fuzzer down without reaching new code.
constexpr std::uint64_t PIXEL_BYTES_PER_INPUT = std::uint64_t{64} << 20;

// Largest strip composed, in bytes.
constexpr std::uint64_t STRIP_BYTES = std::uint64_t{16} << 20;

void compose(std::vector<vantrel::FramePixels> frames, std::uint32_t width, std::uint32_t height) {
    const auto count = static_cast<std::uint32_t>(frames.size());
    if (std::uint64_t{width} * count * height * 4 > STRIP_BYTES) return;
    try {
        const vantrel::StripImage strip = vantrel::compose_strip(std::move(frames), width, height, count);
        if (strip.width != width * count || strip.height != height ||
            strip.pixels.size() != std::size_t{strip.width} * strip.height * 4)
            std::abort();
    } catch (const vantrel::FatalError&) {
        // Frames that the strip cannot hold.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vantrel::MemoryReader reader(std::span(data, size));
    auto decoder = vantrel::GifDecoder::start(reader);
    if (!decoder) return 0;
    std::uint64_t decoded = 0;
    std::vector<vantrel::FramePixels> frames;
    while (decoded <= PIXEL_BYTES_PER_INPUT) {
        auto image = decoder->next_image();
        if (!image) {
            auto again = decoder->next_image();
            if (again || again.error().describe() != image.error().describe()) std::abort();
            return 0;
        }
        if (!*image) {
            auto again = decoder->next_image();
            if (!again || *again) std::abort();
            compose(std::move(frames), decoder->screen_width(), decoder->screen_height());
            return 0;
        }
        const vantrel::GifImage& frame = **image;
        const std::uint64_t bytes = frame.pixel_count() * 4;
        const std::size_t indices = frame.indices.size() + frame.wide_indices.size();
        if (indices != frame.pixel_count()) std::abort();
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(bytes));
        frame.write_rgba(rgba.data(), std::size_t{frame.width} * 4, frame.width, frame.colors);
        frames.push_back(std::move(rgba));
        if (frames.back().size() != bytes) std::abort();
        if (bytes > vantrel::GifDecoder::MEMORY_LIMIT) std::abort();
        decoded += bytes + 1;
    }
    return 0;
}
