// SPDX-License-Identifier: MIT
// The example animation shipped as examples/walk.gif: a small figure walking
// to the right over a transparent background, 6 frames of 32 x 32.
#pragma once

#include <cstdint>
#include <vector>

#include "support/gif_builder.hpp"

namespace vantrel::test {

struct WalkAnimation {
    static constexpr std::uint16_t SIZE = 32;
    static constexpr std::uint8_t TRANSPARENT = 0;
    Palette palette;
    std::vector<std::vector<std::uint16_t>> frames;  // SIZE * SIZE colour indices each
};

WalkAnimation walk_animation();

// The GIF file: global table, a looping application extension, and each
// frame with a Graphic Control Extension naming the transparent index.
std::vector<std::uint8_t> walk_animation_gif(const WalkAnimation& animation);

}  // namespace vantrel::test
