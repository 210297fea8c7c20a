// SPDX-License-Identifier: MIT
// A decoded image in the sample layout its file stored, before conversion to
// 8-bit RGBA.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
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

// The allocator of decoded samples: an element a vector adds without a value
// (resize) starts unset instead of zero, since the decoder writes every
// sample of an image it returns, and zeroing first would pass over the whole
// image once more.
template <class T>
struct UnsetOnResize : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnsetOnResize<U>;
    };
    UnsetOnResize() = default;
    template <class U>
    UnsetOnResize(const UnsetOnResize<U>&) noexcept {}

    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

template <class T>
using Samples = std::vector<T, UnsetOnResize<T>>;

// Samples equal a plain vector that holds the same values.
template <class T>
bool operator==(const Samples<T>& a, const std::vector<T>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// width x height pixels, rows top to bottom, pixels left to right, channels in
// the layout's order, no padding. 8-bit layouts fill `samples8`, 16-bit
// layouts fill `samples16` (native values); the other vector stays empty.
// Move-only: the samples are a whole image.
struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    SampleLayout layout = SampleLayout::Rgba8;
    Samples<std::uint8_t> samples8;
    Samples<std::uint16_t> samples16;

    DecodedImage() = default;
    DecodedImage(DecodedImage&&) noexcept = default;
    DecodedImage& operator=(DecodedImage&&) noexcept = default;
    DecodedImage(const DecodedImage&) = delete;
    DecodedImage& operator=(const DecodedImage&) = delete;
};

}  // namespace vantrel
