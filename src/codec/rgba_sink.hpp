// SPDX-License-Identifier: MIT
// Where a decoder puts the image it decodes: rows of 8-bit RGBA (red, green,
// blue, alpha per pixel) that the receiver places, so that no decoder holds
// a whole image of its own and nothing is copied after decoding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/image_error.hpp"

namespace vantrel {

// Row y of the image starts at first + y * stride and holds width * 4 bytes.
// A null `first` asks the decoder to decode and check everything as usual
// but to keep no pixels (the receiver will refuse the image once decoding
// has ended well, so that errors in the data still come first).
struct RgbaRows {
    std::uint8_t* first = nullptr;
    std::size_t stride = 0;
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

protected:
    RgbaSink() = default;
    RgbaSink(const RgbaSink&) = default;
    RgbaSink& operator=(const RgbaSink&) = default;
    ~RgbaSink() = default;
};

}  // namespace vantrel
