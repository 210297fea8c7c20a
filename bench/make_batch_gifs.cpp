// SPDX-License-Identifier: MIT
// Writes a folder of small animated GIFs for bench/batch.sh: COUNT variants of
// the example walk animation, each enlarged to 64 x 64 and given its own
// colours, so that no two files are alike. Built from the tests' GIF writer:
//
//   g++ -std=c++23 -O2 -Itests bench/make_batch_gifs.cpp tests/support/walk_animation.cpp
//       tests/support/gif_builder.cpp -o /tmp/make_batch_gifs && /tmp/make_batch_gifs DIR COUNT
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/walk_animation.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_batch_gifs DIR COUNT\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int count = std::atoi(argv[2]);
    using vantrel::test::WalkAnimation;
    const WalkAnimation walk = vantrel::test::walk_animation();
    constexpr int scale = 2;
    constexpr int n = WalkAnimation::SIZE;
    for (int k = 0; k < count; ++k) {
        vantrel::test::GifBuilder b(n * scale, n * scale, [&] {
            vantrel::test::Palette p = walk.palette;
            for (std::size_t i = 1; i < p.size(); ++i) {
                p[i].r = static_cast<std::uint8_t>(p[i].r + 37 * k);
                p[i].g = static_cast<std::uint8_t>(p[i].g + 71 * k);
                p[i].b = static_cast<std::uint8_t>(p[i].b + 113 * k);
            }
            return p;
        }());
        for (const auto& small : walk.frames) {
            vantrel::test::GifFrame f;
            f.width = n * scale;
            f.height = n * scale;
            f.indices.resize(static_cast<std::size_t>(f.width) * f.height);
            for (int y = 0; y < n * scale; ++y) {
                for (int x = 0; x < n * scale; ++x) {
                    f.indices[static_cast<std::size_t>(y * n * scale + x)] =
                        small[static_cast<std::size_t>((y / scale) * n + x / scale)];
                }
            }
            b.gce(WalkAnimation::TRANSPARENT, 10, 2);
            b.image(f);
        }
        const auto bytes = b.trailer().take();
        char name[32];
        std::snprintf(name, sizeof name, "/clip_%04d.gif", k);
        const std::string path = dir + name;
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
            std::perror(path.c_str());
            return 1;
        }
    }
    return 0;
}
