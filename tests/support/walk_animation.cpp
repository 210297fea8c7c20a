// SPDX-License-Identifier: MIT
#include "support/walk_animation.hpp"

#include <cstdlib>

namespace vantrel::test {

namespace {

constexpr int N = WalkAnimation::SIZE;

// The values are positions in the palette that walk_animation() sets up, so the two must keep the
// same order. CLEAR must stay equal to WalkAnimation::TRANSPARENT.
enum Color : std::uint16_t { CLEAR = 0, OUTLINE = 1, SKIN = 2, SHIRT = 3, TROUSERS = 4, SHOES = 5 };

void fill(std::vector<std::uint16_t>& img, int x0, int y0, int w, int h, Color c) {
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            // Clipping each pixel lets shapes reach over the edge without writing outside the
            // image or into a neighbouring row.
            if (x >= 0 && x < N && y >= 0 && y < N) img[static_cast<std::size_t>(y * N + x)] = c;
        }
    }
}

void disk(std::vector<std::uint16_t>& img, int cx, int cy, int r, Color c) {
    for (int y = cy - r; y <= cy + r; ++y) {
        for (int x = cx - r; x <= cx + r; ++x) {
            // With r = 3, the offset (2, 2) is inside as 8 <= 9, and (3, 3) is outside as 18 > 9.
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) fill(img, x, y, 1, 1, c);
        }
    }
}

// One leg from the hip down, leaning by `lean` pixels at the foot.
void leg(std::vector<std::uint16_t>& img, int hip_x, int hip_y, int lean) {
    // Integer division spreads the lean over eight rows: a lean of 3 shifts them by 0, 0, 0, 1, 1,
    // 2, 2, 3.
    for (int k = 0; k < 8; ++k) fill(img, hip_x + lean * k / 7, hip_y + k, 2, 1, TROUSERS);
    // The shoe is one pixel wider than the leg, and the extra pixel points the way the leg leans.
    fill(img, hip_x + lean - (lean < 0 ? 1 : 0), hip_y + 8, 3, 1, SHOES);
}

}  // namespace

WalkAnimation walk_animation() {
    WalkAnimation a;
    a.palette = {{255, 255, 255}, {40, 32, 48}, {240, 190, 150}, {60, 120, 220}, {70, 60, 50}, {200, 40, 40}};
    const int stride[6] = {-3, -1, 2, 3, 1, -2};  // how far the front leg leans in each frame
    for (int t = 0; t < 6; ++t) {
        std::vector<std::uint16_t> img(std::size_t{N} * N, CLEAR);
        const int x = 6 + t * 3;  // the figure's centre moves 3 pixels a frame
        // Frames 1 and 4 sit one pixel lower; every part adds bob, so the figure moves as a whole.
        const int bob = (t % 3 == 1) ? 1 : 0;
        disk(img, x, 6 + bob, 4, OUTLINE);
        // Painted over the larger disk, this leaves a ring of outline around the face. Later
        // shapes cover earlier ones, so the drawing order matters.
        disk(img, x, 6 + bob, 3, SKIN);
        fill(img, x - 3, 11 + bob, 7, 8, SHIRT);                     // body
        fill(img, x - 5 + (t % 2), 12 + bob, 2, 6, SKIN);            // back arm
        fill(img, x + 4 - (t % 2), 12 + bob, 2, 6, SKIN);            // front arm
        // The legs lean in opposite directions and start at row 19, just below the eight body rows
        // that begin at 11.
        leg(img, x - 2, 19 + bob, -stride[t]);
        leg(img, x + 1, 19 + bob, stride[t]);
        a.frames.push_back(std::move(img));
    }
    return a;
}

std::vector<std::uint8_t> walk_animation_gif(const WalkAnimation& animation) {
    GifBuilder b(WalkAnimation::SIZE, WalkAnimation::SIZE, animation.palette);
    // Sub-block id 1, then a 16-bit loop count, low byte first, where 0 means without end.
    const std::uint8_t loop_forever[] = {1, 0, 0};
    b.application("NETSCAPE2.0", loop_forever);
    b.comment("vantrel example: a walk cycle");
    for (const auto& indices : animation.frames) {
        GifFrame f;
        f.width = WalkAnimation::SIZE;
        f.height = WalkAnimation::SIZE;
        f.indices = indices;
        // A Graphic Control Extension applies to the image that follows it, so each frame needs
        // its own, written just before.
        b.gce(WalkAnimation::TRANSPARENT, 10, 2);
        b.image(f);
    }
    return b.trailer().take();
}

}  // namespace vantrel::test
