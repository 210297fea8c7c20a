// SPDX-License-Identifier: MIT
// A decoded GIF image expanded to RGBA in one buffer, for comparing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/gif/gif_decoder.hpp"

namespace vantrel::test {

// The image's pixels through its own colours, width * height * 4 bytes.
inline std::vector<std::uint8_t> rgba_of(const vantrel::GifImage& image) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(image.pixel_count()) * 4);
    image.write_rgba(out.data(), std::size_t{image.width} * 4, image.width, image.colors);
    return out;
}

}  // namespace vantrel::test
