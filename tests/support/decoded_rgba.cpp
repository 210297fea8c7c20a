// SPDX-License-Identifier: MIT
#include "support/decoded_rgba.hpp"

#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "base/checked.hpp"
#include "base/out_of_memory.hpp"

namespace vantrel {
namespace {

// Where converted rows go: row y starts at data + y * stride.
struct RowTarget {
    std::uint8_t* data;
    // In bytes. It may be larger than width * 4, and the bytes between the end of one row and the
    // start of the next are left as they are.
    std::size_t stride;
};

// Calls pixel once per pixel with its first sample and its 4 output bytes. The source is packed
// without gaps, so src runs on from row to row, while dst is set afresh from the stride. src steps
// in samples, not bytes, which lets one loop serve 8-bit and 16-bit layouts.
template <class Sample, class PixelFn>
void convert_rows(const DecodedImage& image, const Samples<Sample>& samples, RowTarget to,
                  PixelFn pixel) {
    const std::size_t width = image.width;
    const std::size_t channels = channel_count(image.layout);
    const Sample* src = samples.data();
    for (std::uint32_t y = 0; y < image.height; ++y) {
        std::uint8_t* dst = to.data + y * to.stride;
        for (std::size_t x = 0; x < width; ++x, src += channels, dst += 4) pixel(src, dst);
    }
}

// RGB to RGBA. Each pixel is read as 4 bytes (its own 3 and the first of the
// next pixel) and stored with the fourth byte set to 255; only the image's
// last pixel, with nothing after it, is read byte by byte.
void rgb8_to_rgba(const DecodedImage& image, RowTarget to) {
    const std::size_t width = image.width;
    // The mask must cover the byte at the highest address, which is the top byte of the word on a
    // little-endian machine and the lowest on a big-endian one.
    constexpr std::uint32_t OPAQUE =
        std::endian::native == std::endian::little ? 0xFF000000u : 0x000000FFu;
    const std::uint8_t* src = image.samples8.data();
    for (std::uint32_t y = 0; y < image.height; ++y) {
        std::uint8_t* dst = to.data + y * to.stride;
        // Every row but the last may read one byte beyond its end, since the next row starts
        // there. A 2x2 image has 12 bytes: the third pixel reads bytes 6 to 9, but the fourth
        // would read 9 to 12, one too many. The test for width 0 keeps width - 1 from wrapping.
        const std::size_t whole = y + 1 < image.height || width == 0 ? width : width - 1;
        for (std::size_t x = 0; x < whole; ++x, src += 3, dst += 4) {
            std::uint32_t v = 0;
            // src moves in steps of 3 and is mostly unaligned for a 32-bit read, so the bytes go
            // through memcpy and not through a cast pointer.
            std::memcpy(&v, src, 4);
            v |= OPAQUE;
            std::memcpy(dst, &v, 4);
        }
        if (whole < width) {
            std::memcpy(dst, src, 3);
            dst[3] = 255;
        }
    }
}

void convert_into(const DecodedImage& image, RowTarget to) {
    if (image.width == 0 || image.height == 0) return;  // no pixels, however many empty rows
    switch (image.layout) {
        case SampleLayout::Rgba8: {
            const std::size_t row_bytes = std::size_t{image.width} * 4;
            if (row_bytes == 0) return;
            // Copied row by row because the target's stride may differ from the packed rows of the
            // source.
            for (std::uint32_t y = 0; y < image.height; ++y)
                std::memcpy(to.data + y * to.stride, image.samples8.data() + y * row_bytes,
                            row_bytes);
            return;
        }
        case SampleLayout::Gray8:
            return convert_rows(image, image.samples8, to,
                                [](const std::uint8_t* s, std::uint8_t* d) {
                                    d[0] = d[1] = d[2] = s[0];
                                    d[3] = 255;
                                });
        case SampleLayout::GrayAlpha8:
            return convert_rows(image, image.samples8, to,
                                [](const std::uint8_t* s, std::uint8_t* d) {
                                    d[0] = d[1] = d[2] = s[0];
                                    d[3] = s[1];
                                });
        case SampleLayout::Rgb8: return rgb8_to_rgba(image, to);
        case SampleLayout::Gray16:
            return convert_rows(image, image.samples16, to,
                                [](const std::uint16_t* s, std::uint8_t* d) {
                                    // Keeps the high byte without rounding: 0x12FF becomes 0x12.
                                    // The other 16-bit layouts do the same, alpha included.
                                    d[0] = d[1] = d[2] = static_cast<std::uint8_t>(s[0] >> 8);
                                    d[3] = 255;
                                });
        case SampleLayout::GrayAlpha16:
            return convert_rows(image, image.samples16, to,
                                [](const std::uint16_t* s, std::uint8_t* d) {
                                    d[0] = d[1] = d[2] = static_cast<std::uint8_t>(s[0] >> 8);
                                    d[3] = static_cast<std::uint8_t>(s[1] >> 8);
                                });
        case SampleLayout::Rgb16:
            return convert_rows(image, image.samples16, to,
                                [](const std::uint16_t* s, std::uint8_t* d) {
                                    d[0] = static_cast<std::uint8_t>(s[0] >> 8);
                                    d[1] = static_cast<std::uint8_t>(s[1] >> 8);
                                    d[2] = static_cast<std::uint8_t>(s[2] >> 8);
                                    d[3] = 255;
                                });
        case SampleLayout::Rgba16:
            return convert_rows(image, image.samples16, to,
                                [](const std::uint16_t* s, std::uint8_t* d) {
                                    d[0] = static_cast<std::uint8_t>(s[0] >> 8);
                                    d[1] = static_cast<std::uint8_t>(s[1] >> 8);
                                    d[2] = static_cast<std::uint8_t>(s[2] >> 8);
                                    d[3] = static_cast<std::uint8_t>(s[3] >> 8);
                                });
    }
}

}  // namespace

RgbaFrame convert_to_rgba(DecodedImage image) {
    RgbaFrame frame;
    frame.width = image.width;
    frame.height = image.height;
    if (image.layout == SampleLayout::Rgba8) {
        // image is a parameter held by value, so its samples can be taken; a caller avoids the
        // copy only by moving its image in.
        frame.pixels = std::move(image.samples8);
        return frame;
    }
    // A size that does not fit cannot be allocated either.
    const std::optional<std::size_t> byte_length = checked::size_product(image.width, 4u, image.height);
    // byte_length is dereferenced below, which relies on this call not returning.
    if (!byte_length) out_of_memory(std::numeric_limits<std::size_t>::max());
    const std::size_t row_bytes = std::size_t{image.width} * 4;
    frame.pixels.resize(*byte_length);
    // The pointer is taken after the resize, which may move the storage. With this stride the rows
    // are packed without gaps.
    convert_into(image, RowTarget{frame.pixels.data(), row_bytes});
    return frame;
}

// The caller provides room for (height - 1) * dst_stride + width * 4 bytes; nothing here checks
// it. With a width of 5 and a stride of 40, each row fills 20 bytes and leaves the next 20 alone.
// Unlike convert_to_rgba, this copies the samples of an Rgba8 image too.
void convert_to_rgba_into(const DecodedImage& image, std::uint8_t* dst, std::size_t dst_stride) {
    convert_into(image, RowTarget{dst, dst_stride});
}

}  // namespace vantrel
