// SPDX-License-Identifier: MIT
// The GIF decoder on arbitrary bytes: no crash, no hang, no read out of
// bounds. Every image it delivers has exactly width x height x 4 bytes, an
// error stays the error of every later call, and the end stays the end. A
// file read to its Trailer is then composed into a strip, when that is small,
// through the strip builder: a strip of the screen's height and of every
// frame's width, or a fatal error; the same strip, row by row, from the
// images kept as their indices.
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

// Every row of a strip, gathered plainly and through the Sub filter (the
// filter checked against the plain row).
std::vector<std::uint8_t> gather_all(const vantrel::StripImage& strip) {
    const std::size_t row = std::size_t{strip.width} * 4;
    std::vector<std::uint8_t> rgba(row * strip.height);
    std::vector<std::uint8_t> filtered(row);
    for (std::uint32_t y = 0; y < strip.height; ++y) {
        std::uint8_t* plain = rgba.data() + y * row;
        strip.gather(y, 0, strip.width, plain);
        strip.gather_sub(y, 0, strip.width, filtered.data());
        for (std::size_t i = 0; i < row; ++i) {
            if (filtered[i] != static_cast<std::uint8_t>(plain[i] - (i >= 4 ? plain[i - 4] : 0))) std::abort();
        }
    }
    return rgba;
}

// The images as the program keeps them (their indices and shared palettes)
// and expanded to RGBA: the same strip, or the same fatal error.
void compose(std::vector<vantrel::FramePixels> frames, std::vector<vantrel::GifImage> images,
             std::uint32_t width, std::uint32_t height) {
    const auto count = static_cast<std::uint32_t>(frames.size());
    if (std::uint64_t{width} * count * height * 4 > STRIP_BYTES) return;
    std::optional<std::vector<std::uint8_t>> expected;
    try {
        const vantrel::StripImage strip = vantrel::compose_strip(std::move(frames), width, height, count);
        if (strip.width != width * count || strip.height != height) std::abort();
        expected = gather_all(strip);
    } catch (const vantrel::FatalError&) {
        // Frames that the strip cannot hold.
    }
    vantrel::StripBuilder builder = vantrel::StripBuilder::for_frame_size(width, height);
    for (vantrel::GifImage& image : images) {
        const std::uint64_t pixels = image.pixel_count();
        const auto palette = static_cast<std::uint32_t>(&image - images.data());
        builder.add_palette(std::move(image.colors));
        if (!image.wide_indices.empty()) {
            builder.add_frame(vantrel::StripFrame::indexed(std::move(image.wide_indices), palette), pixels);
        } else {
            builder.add_frame(vantrel::StripFrame::indexed(std::move(image.indices), palette), pixels);
        }
    }
    try {
        const vantrel::StripImage strip = builder.finish();
        if (!expected || gather_all(strip) != *expected) std::abort();
    } catch (const vantrel::FatalError&) {
        if (expected) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vantrel::MemoryReader reader(std::span(data, size));
    auto decoder = vantrel::GifDecoder::start(reader);
    if (!decoder) return 0;
    std::uint64_t decoded = 0;
    std::vector<vantrel::FramePixels> frames;
    std::vector<vantrel::GifImage> images;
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
            compose(std::move(frames), std::move(images), decoder->screen_width(), decoder->screen_height());
            return 0;
        }
        vantrel::GifImage& frame = **image;
        const std::uint64_t bytes = frame.pixel_count() * 4;
        const std::size_t indices = frame.indices.size() + frame.wide_indices.size();
        if (indices != frame.pixel_count()) std::abort();
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(bytes));
        frame.write_rgba(rgba.data(), std::size_t{frame.width} * 4, frame.width, frame.colors);
        frames.push_back(std::move(rgba));
        if (frames.back().size() != bytes) std::abort();
        if (bytes > vantrel::GifDecoder::MEMORY_LIMIT) std::abort();
        images.push_back(std::move(frame));
        decoded += bytes + 1;
    }
    return 0;
}
