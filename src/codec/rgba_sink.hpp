// SPDX-License-Identifier: MIT
// Where a decoder puts the image it decodes: rows of 8-bit RGBA (red, green,
// blue, alpha per pixel), or of the decoder's own pixels with their
// conversion, that the receiver places, so that no decoder holds a whole
// image of its own and nothing is copied after decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "codec/image_error.hpp"

namespace vantrel {

// Row y of the image starts at first + y * stride and holds width * 4 bytes
// (width * bytes_per_pixel for raw rows).
// A null `first` asks the decoder to decode and check everything as usual
// but to keep no pixels (the receiver will refuse the image once decoding
// has ended well, so that errors in the data still come first).
struct RgbaRows {
    std::uint8_t* first = nullptr;
    std::size_t stride = 0;
    // Bytes past the last row that the decoder may use as it likes before
    // the rows are final.
    std::size_t slack = 0;
};

// Pixels as the decoder has them, `bytes_per_pixel` bytes each, and the
// conversion of `pixels` of them from `raw` to 8-bit RGBA at `out` (which it
// does not overlap). The context is shared by whoever keeps such pixels.
struct RawPixels {
    std::size_t bytes_per_pixel = 0;
    void (*to_rgba)(const void* context, const std::uint8_t* raw, std::size_t pixels,
                    std::uint8_t* out) = nullptr;
    std::shared_ptr<const void> context;

    void convert(const std::uint8_t* raw, std::size_t pixels, std::uint8_t* out) const {
        to_rgba(context.get(), raw, pixels, out);
    }
};

// The receiver of one decoded image. The decoder calls rows() once, when the
// image's width and height are known and before it writes any pixel; after
// that it may write the rows in any order (interlaced images fill them pass
// by pass) and may write a byte more than once, but by the time it returns
// success every byte of every row holds its final value. An error returned
// by rows() stops the decoder, which returns it unchanged.
class RgbaSink {
public:
    virtual ImageResult<RgbaRows> rows(std::uint32_t width, std::uint32_t height) = 0;
    // Asked instead of rows(), first, where the decoder can deliver the
    // image's rows as `form` (width * form.bytes_per_pixel bytes each, no
    // conversion made): rows in that form, or none to be asked for RGBA
    // rows. The rows follow the contract of rows().
    virtual std::optional<RgbaRows> raw_rows(std::uint32_t width, std::uint32_t height,
                                             const RawPixels& form) {
        (void)width, (void)height, (void)form;
        return std::nullopt;
    }

protected:
    RgbaSink() = default;
    RgbaSink(const RgbaSink&) = default;
    RgbaSink& operator=(const RgbaSink&) = default;
    ~RgbaSink() = default;
};

}  // namespace vantrel
