// SPDX-License-Identifier: MIT
#include "codec/gif/neuquant.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <span>
#include <vector>

#include "base/cpu.hpp"
#include "support/encoder_oracles.hpp"

namespace vantrel {
namespace {

int distance(const std::array<std::uint8_t, 4>& e, const std::uint8_t* p) {
    int d = 0;
    for (std::size_t k = 0; k < 4; ++k) d += std::abs(int(e[k]) - int(p[k]));
    return d;
}

// The index search over the green-sorted network finds an entry as near as
// the nearest one found by trying all 256.
TEST(NeuQuant, IndexSearchFindsANearestEntry) {
    for (auto strip : {test::random_strip(64, 64, 3), test::sprite_strip(48, 2, true)}) {
        const NeuQuant nq(strip.pixels);
        std::mt19937 rng(11);
        for (int q = 0; q < 3000; ++q) {
            const std::uint8_t p[4] = {std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng()),
                                       std::uint8_t(q % 3 == 0 ? 0 : 255)};
            int best = INT32_MAX;
            for (int i = 0; i < NeuQuant::NETSIZE; ++i) best = std::min(best, distance(nq.entry(i), p));
            const int found = distance(nq.entry(nq.index_of(p[0], p[1], p[2], p[3])), p);
            ASSERT_EQ(found, best) << int(p[0]) << "," << int(p[1]) << "," << int(p[2]) << "," << int(p[3]);
        }
    }
}

// The loops built for each processor level learn exactly the network of the
// portable ones: same palette, same index for every probe colour.
TEST(NeuQuant, EveryLevelLearnsTheSameNetwork) {
    for (auto strip : {test::random_strip(96, 80, 5), test::sprite_strip(40, 3, true)}) {
        const NeuQuant portable(strip.pixels, cpu::Level::Portable);
        for (cpu::Level level : cpu::LEVELS) {
            if (level == cpu::Level::Portable || level > cpu::detected()) continue;
            const NeuQuant nq(strip.pixels, level);
            for (int i = 0; i < NeuQuant::NETSIZE; ++i)
                ASSERT_EQ(nq.entry(i), portable.entry(i)) << cpu::level_name(level) << " entry " << i;
            for (std::size_t p = 0; p + 4 <= strip.pixels.size(); p += 4 * 7) {
                const std::uint8_t* c = strip.pixels.data() + p;
                ASSERT_EQ(nq.index_of(c[0], c[1], c[2], c[3]), portable.index_of(c[0], c[1], c[2], c[3]))
                    << cpu::level_name(level) << " pixel " << p / 4;
            }
        }
    }
}

TEST(NeuQuant, LearnsEveryColourOfASmallPalette) {
    const std::vector<std::array<std::uint8_t, 4>> colours = {
        {{0, 0, 0, 0}}, {{255, 255, 255, 255}}, {{10, 100, 200, 255}}, {{77, 78, 79, 255}},
        {{200, 30, 30, 255}}, {{30, 200, 30, 255}}, {{250, 250, 0, 0}}};
    auto s = test::palette_strip(40, 20, colours);
    const NeuQuant nq(s.pixels);
    for (const auto& c : colours) {
        EXPECT_EQ(nq.entry(nq.index_of(c[0], c[1], c[2], c[3])), c);
    }
}

// Without pixels nothing is learned: the network keeps its starting grey
// ramp, entry i being (i, i, i, 255), and the search finds every grey there.
TEST(NeuQuant, EmptyInputKeepsTheStartingGreyRamp) {
    const NeuQuant nq(std::span<const std::uint8_t>{});
    for (int i = 0; i < NeuQuant::NETSIZE; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        EXPECT_EQ(nq.entry(i), (std::array<std::uint8_t, 4>{v, v, v, 255})) << i;
        EXPECT_EQ(nq.index_of(v, v, v, 255), v) << i;
    }
}

// A few pixels of one colour, fewer than one learning step or just around
// it: the network still holds that colour exactly.
TEST(NeuQuant, TinyInputsLearnTheirColour) {
    for (std::size_t n : {1u, 7u, 99u, 100u, 101u}) {
        std::vector<std::uint8_t> px(n * 4, 200);
        const NeuQuant nq(px);
        EXPECT_EQ(nq.entry(nq.index_of(200, 200, 200, 200)), (std::array<std::uint8_t, 4>{200, 200, 200, 200}))
            << n;
    }
}

}  // namespace
}  // namespace vantrel
