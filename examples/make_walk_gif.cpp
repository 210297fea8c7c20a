// SPDX-License-Identifier: MIT
// Writes examples/walk.gif, the animation the README's quick start converts.
// It is made with the tests' own GIF writer; a unit test checks that the
// committed file still equals what this produces. Rebuild it with:
//
//   g++ -std=c++23 -Itests examples/make_walk_gif.cpp tests/support/walk_animation.cpp
//       tests/support/gif_builder.cpp -o /tmp/make_walk_gif && /tmp/make_walk_gif examples/walk.gif
#include <cstdio>

#include "support/walk_animation.hpp"

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "examples/walk.gif";
    const auto bytes = vantrel::test::walk_animation_gif(vantrel::test::walk_animation());
    std::FILE* f = std::fopen(path, "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::perror(path);
        return 1;
    }
    return 0;
}
