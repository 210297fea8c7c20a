// SPDX-License-Identifier: MIT
// A decoded image in the sample layout its file stored, before conversion to
// 8-bit RGBA.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantrel {

// Channel sets and sample widths a decoder can produce, channels in the
// order listed.
enum class SampleLayout {
    Gray8,
    GrayAlpha8,
    Rgb8,
    Rgba8,
    Gray16,
    GrayAlpha16,
    Rgb16,
    Rgba16,
};

constexpr unsigned channel_count(SampleLayout layout) {
    switch (layout) {
        case SampleLayout::Gray8:
        case SampleLayout::Gray16: return 1;
        case SampleLayout::GrayAlpha8:
        case SampleLayout::GrayAlpha16: return 2;
        case SampleLayout::Rgb8:
        case SampleLayout::Rgb16: return 3;
        case SampleLayout::Rgba8:
        case SampleLayout::Rgba16: return 4;
    }
    return 0;
}

constexpr bool is_16_bit(SampleLayout layout) {
    return layout >= SampleLayout::Gray16;
}

constexpr unsigned bytes_per_pixel(SampleLayout layout) {
    return channel_count(layout) * (is_16_bit(layout) ? 2 : 1);
}

// width x height pixels, rows top to bottom, pixels left to right, channels in
// the layout's order, no padding. 8-bit layouts fill `samples8`, 16-bit
// layouts fill `samples16` (native values); the other vector stays empty.
// Move-only: the samples are a whole image.
struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    SampleLayout layout = SampleLayout::Rgba8;
    std::vector<std::uint8_t> samples8;
    std::vector<std::uint16_t> samples16;

    DecodedImage() = default;
    DecodedImage(DecodedImage&&) noexcept = default;
    DecodedImage& operator=(DecodedImage&&) noexcept = default;
    DecodedImage(const DecodedImage&) = delete;
    DecodedImage& operator=(const DecodedImage&) = delete;
};

}  // namespace vantrel
