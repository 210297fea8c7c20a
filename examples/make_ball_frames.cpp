// SPDX-License-Identifier: MIT
// Writes the example animation of the README: six 32 x 32 RGBA frames of a
// ball hopping from left to right over a transparent background, with a soft
// shadow, as examples/ball_frames/frame_01.png ... frame_06.png.
//
// Build and run from the repository root:
//   g++ -std=c++23 -O2 examples/make_ball_frames.cpp -lz -o /tmp/make_ball_frames
//   /tmp/make_ball_frames examples/ball_frames
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int SIZE = 32;
constexpr int FRAMES = 6;

void put_be32(Bytes& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

void put_chunk(Bytes& out, std::string_view type, const Bytes& data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    put_be32(out, static_cast<std::uint32_t>(crc));
}

// 8-bit RGBA, not interlaced, filter type None on every row.
Bytes encode_png(const Bytes& rgba) {
    Bytes lines;
    for (int y = 0; y < SIZE; ++y) {
        lines.push_back(0);
        lines.insert(lines.end(), rgba.begin() + y * SIZE * 4, rgba.begin() + (y + 1) * SIZE * 4);
    }
    uLongf zsize = compressBound(static_cast<uLong>(lines.size()));
    Bytes z(zsize);
    compress2(z.data(), &zsize, lines.data(), static_cast<uLong>(lines.size()), 9);
    z.resize(zsize);

    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    put_be32(ihdr, SIZE);
    put_be32(ihdr, SIZE);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    put_chunk(png, "IHDR", ihdr);
    put_chunk(png, "IDAT", z);
    put_chunk(png, "IEND", {});
    return png;
}

// Blends a colour over the pixel with the given coverage (0 to 1).
void paint(Bytes& rgba, int x, int y, const std::uint8_t (&colour)[4], double coverage) {
    if (x < 0 || y < 0 || x >= SIZE || y >= SIZE || coverage <= 0) return;
    std::uint8_t* p = rgba.data() + (y * SIZE + x) * 4;
    const double src_a = colour[3] / 255.0 * std::min(coverage, 1.0);
    const double dst_a = p[3] / 255.0;
    const double out_a = src_a + dst_a * (1 - src_a);
    for (int c = 0; c < 3; ++c) {
        const double v = (colour[c] * src_a + p[c] * dst_a * (1 - src_a)) / out_a;
        p[c] = static_cast<std::uint8_t>(std::lround(v));
    }
    p[3] = static_cast<std::uint8_t>(std::lround(out_a * 255));
}

Bytes draw_frame(int frame) {
    Bytes rgba(SIZE * SIZE * 4, 0);
    const double t = frame / static_cast<double>(FRAMES);
    const double cx = 6 + t * 24;
    const double lift = std::sin(t * 3.14159265358979);  // 0 on the ground, 1 at the top
    const double cy = 22 - lift * 10;
    const double radius = 6;
    const std::uint8_t shadow[4] = {20, 20, 30, 110};
    const std::uint8_t ball[4] = {240, 140, 30, 255};
    const std::uint8_t shine[4] = {255, 240, 200, 200};
    // Shadow: an ellipse on the ground that shrinks as the ball rises.
    const double sw = 6 - lift * 2, sh = 1.6;
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            const double dx = (x + 0.5 - cx) / sw, dy = (y + 0.5 - 29.5) / sh;
            paint(rgba, x, y, shadow, (1.0 - std::sqrt(dx * dx + dy * dy)) * 2);
        }
    // Ball with an anti-aliased edge and a highlight.
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            paint(rgba, x, y, ball, radius + 0.5 - d);
            const double h = std::hypot(x + 0.5 - (cx - 2), y + 0.5 - (cy - 2));
            paint(rgba, x, y, shine, 1.8 - h);
        }
    return rgba;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "examples/ball_frames";
    for (int i = 0; i < FRAMES; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%02d.png", i + 1);
        const Bytes png = encode_png(draw_frame(i));
        std::FILE* f = std::fopen((dir + name).c_str(), "wb");
        if (f == nullptr || std::fwrite(png.data(), 1, png.size(), f) != png.size() ||
            std::fclose(f) != 0) {
            std::perror((dir + name).c_str());
            return 1;
        }
    }
    return 0;
}
