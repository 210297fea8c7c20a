// SPDX-License-Identifier: MIT
// NeuQuant colour quantiser (Anthony Dekker's self-organising Kohonen network,
// 1994), here over four channels: red, green, blue and alpha. The network of
// 256 neurons learns from every pixel (sampling factor 1); afterwards each
// neuron is one palette entry and index_of finds the entry nearest a colour.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/cpu.hpp"

namespace vantrel {

namespace detail {

// The network while it learns, one array per quantity so that the loops
// over the neurons vectorise.
struct NeuQuantNetwork {
    static constexpr int SIZE = 256;
    alignas(64) std::array<int, SIZE> r{};
    alignas(64) std::array<int, SIZE> g{};
    alignas(64) std::array<int, SIZE> b{};
    alignas(64) std::array<int, SIZE> a{};
    alignas(64) std::array<int, SIZE> bias{};
    alignas(64) std::array<int, SIZE> freq{};
    // Neighbourhood strengths by offset from the winner (index 32 is the
    // winner itself, strength 0), as doubles: the products need more than
    // 32 bits, and doubles hold them exactly while the loop vectorises.
    alignas(64) std::array<double, 64> radpower{};
};

}  // namespace detail

class NeuQuant {
public:
    static constexpr int NETSIZE = detail::NeuQuantNetwork::SIZE;

    // Learns from RGBA pixels, 4 bytes each; the span may be empty. The
    // loops run at the level in force, cpu::active(), or at `level` (no
    // higher than the processor's); every level learns the same network.
    explicit NeuQuant(std::span<const std::uint8_t> rgba);
    NeuQuant(std::span<const std::uint8_t> rgba, cpu::Level level);

    // Red, green, blue, alpha of entry i (0 <= i < NETSIZE).
    std::array<std::uint8_t, 4> entry(int i) const;

    // The entry nearest the colour (sum of the four absolute differences).
    std::uint8_t index_of(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) const;

private:
    struct Neuron {
        int r, g, b, a;
        int index;  // entry number before sorting by green
    };

    void learn(std::span<const std::uint8_t> rgba, cpu::Level level);
    void alter_single(int alpha, int i, int r, int g, int b, int a);
    void finish();

    detail::NeuQuantNetwork net_;

    // Search state after learning: neurons sorted by green, and for every
    // green value a starting position in that order.
    std::array<Neuron, NETSIZE> sorted_{};
    std::array<std::array<std::uint8_t, 4>, NETSIZE> entries_{};
    std::array<int, 256> green_index_{};
};

}  // namespace vantrel
