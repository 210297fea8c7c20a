// SPDX-License-Identifier: MIT
#include "codec/gif/neuquant.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace vantrel {

namespace {

constexpr int NETSIZE = NeuQuant::NETSIZE;
constexpr int CYCLES = 100;  // learning cycles

// The network holds colour values scaled up by NET_SHIFT bits so that small
// corrections are not lost to integer truncation.
constexpr int NET_SHIFT = 8;
constexpr int COLOUR_MAX = (255 << NET_SHIFT);

// Frequency and bias, for the conscience that keeps every neuron in use.
constexpr int INT_BIAS_SHIFT = 16;
constexpr int INT_BIAS = 1 << INT_BIAS_SHIFT;
constexpr int GAMMA_SHIFT = 10;
constexpr int BETA_SHIFT = 10;
constexpr int BETA = INT_BIAS >> BETA_SHIFT;
constexpr int BETA_GAMMA = INT_BIAS << (GAMMA_SHIFT - BETA_SHIFT);

// Neighbourhood radius, decreasing by a factor of 1/RADIUS_DEC per cycle.
constexpr int INIT_RAD = NETSIZE >> 3;
constexpr int RADIUS_BIAS_SHIFT = 6;
constexpr int RADIUS_BIAS = 1 << RADIUS_BIAS_SHIFT;
constexpr int INIT_RADIUS = INIT_RAD * RADIUS_BIAS;
constexpr int RADIUS_DEC = 30;

// Learning rate.
constexpr int ALPHA_BIAS_SHIFT = 10;
constexpr int INIT_ALPHA = 1 << ALPHA_BIAS_SHIFT;
constexpr int ALPHA_DEC = 30;  // 30 + (sampling factor - 1) / 3 with factor 1
constexpr int RAD_BIAS_SHIFT = 8;
constexpr int RAD_BIAS = 1 << RAD_BIAS_SHIFT;
constexpr int ALPHA_RAD_BIAS_SHIFT = ALPHA_BIAS_SHIFT + RAD_BIAS_SHIFT;
constexpr std::int64_t ALPHA_RAD_BIAS = std::int64_t{1} << ALPHA_RAD_BIAS_SHIFT;

// Pixel steps of the learning pass: a prime that does not divide the pixel
// count visits every pixel once, in an order spread over the image.
constexpr std::size_t PRIMES[4] = {499, 491, 487, 503};

// Packed "distance, then index" keys: the contest keeps the smallest distance
// and, among equal distances, the lowest neuron, with one min per neuron.
constexpr int KEY_LIMIT = (1 << 22) - 1;

constexpr int RAD_CENTRE = 32;

void radius_powers(std::array<double, 64>& radpower, int rad, int alpha) {
    radpower.fill(0.0);
    for (int i = 1; i < rad; ++i) {
        const auto power =
            static_cast<double>(std::int64_t{alpha} * (((rad * rad - i * i) * RAD_BIAS) / (rad * rad)));
        radpower[static_cast<std::size_t>(RAD_CENTRE + i)] = power;
        radpower[static_cast<std::size_t>(RAD_CENTRE - i)] = power;
    }
}

// The two loops over the neurons, once for each processor level: the same
// plain code, vectorised by the compiler for that level's instructions.
using Network = detail::NeuQuantNetwork;

// Finds the neuron nearest the colour and the one that wins once the bias is
// counted, updates the conscience, and returns the biased winner.
[[gnu::always_inline]] inline int contest(Network& net, int r, int g, int b, int a) {
    int best = INT_MAX;
    int best_biased = INT_MAX;
    for (int i = 0; i < NETSIZE; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const int dist = std::abs(net.r[k] - r) + std::abs(net.g[k] - g) +
                         std::abs(net.b[k] - b) + std::abs(net.a[k] - a);
        best = std::min(best, dist * 256 + i);
        int biased = dist - (net.bias[k] >> (INT_BIAS_SHIFT - NET_SHIFT));
        biased = std::clamp(biased, -KEY_LIMIT, KEY_LIMIT);
        best_biased = std::min(best_biased, biased * 256 + i);
        const int beta_freq = net.freq[k] >> BETA_SHIFT;
        net.freq[k] -= beta_freq;
        net.bias[k] += beta_freq << GAMMA_SHIFT;
    }
    const auto winner = static_cast<std::size_t>(best & 0xFF);
    net.freq[winner] += BETA;
    net.bias[winner] -= BETA_GAMMA;
    return best_biased & 0xFF;
}

// Pulls the neurons within the radius around the winner (not the winner
// itself, whose strength is 0) towards the colour, less the farther they are.
// Products and quotients are exact in doubles, and the conversion back
// truncates towards zero like integer division.
[[gnu::always_inline]] inline void alter_neighbours(Network& net, int rad, int i, int r, int g, int b,
                                                    int a) {
    const int first = std::max(i - rad + 1, 0);
    const int last = std::min(i + rad - 1, NETSIZE - 1);
    const double scale = 1.0 / static_cast<double>(ALPHA_RAD_BIAS);
    for (int n = first; n <= last; ++n) {
        const auto k = static_cast<std::size_t>(n);
        const double power = net.radpower[static_cast<std::size_t>(n - i + RAD_CENTRE)];
        net.r[k] -= static_cast<int>(power * (net.r[k] - r) * scale);
        net.g[k] -= static_cast<int>(power * (net.g[k] - g) * scale);
        net.b[k] -= static_cast<int>(power * (net.b[k] - b) * scale);
        net.a[k] -= static_cast<int>(power * (net.a[k] - a) * scale);
    }
}

struct Loops {
    int (*contest)(Network&, int, int, int, int);
    void (*alter_neighbours)(Network&, int, int, int, int, int, int);
};

int contest_portable(Network& net, int r, int g, int b, int a) { return contest(net, r, g, b, a); }

void alter_neighbours_portable(Network& net, int rad, int i, int r, int g, int b, int a) {
    alter_neighbours(net, rad, i, r, g, b, a);
}

#if defined(__x86_64__)
__attribute__((target("sse4.2,ssse3,popcnt"))) int contest_x86_64_v2(Network& net, int r, int g, int b,
                                                                      int a) {
    return contest(net, r, g, b, a);
}

__attribute__((target("sse4.2,ssse3,popcnt"))) void alter_neighbours_x86_64_v2(Network& net, int rad, int i,
                                                                               int r, int g, int b, int a) {
    alter_neighbours(net, rad, i, r, g, b, a);
}

__attribute__((target("arch=x86-64-v3"))) int contest_x86_64_v3(Network& net, int r, int g, int b, int a) {
    return contest(net, r, g, b, a);
}

__attribute__((target("arch=x86-64-v3"))) void alter_neighbours_x86_64_v3(Network& net, int rad, int i, int r,
                                                                          int g, int b, int a) {
    alter_neighbours(net, rad, i, r, g, b, a);
}
#endif

#if defined(__x86_64__)
constexpr cpu::PerLevel<Loops> LOOPS({contest_portable, alter_neighbours_portable},
                                     Loops{contest_x86_64_v2, alter_neighbours_x86_64_v2},
                                     Loops{contest_x86_64_v3, alter_neighbours_x86_64_v3});
#else
constexpr cpu::PerLevel<Loops> LOOPS({contest_portable, alter_neighbours_portable});
#endif

}  // namespace

NeuQuant::NeuQuant(std::span<const std::uint8_t> rgba) : NeuQuant(rgba, cpu::active()) {}

NeuQuant::NeuQuant(std::span<const std::uint8_t> rgba, cpu::Level level) {
    for (int i = 0; i < NETSIZE; ++i) {
        const int v = (i << (NET_SHIFT + 8)) / NETSIZE;
        const auto k = static_cast<std::size_t>(i);
        net_.r[k] = net_.g[k] = net_.b[k] = v;
        net_.a[k] = COLOUR_MAX;
        net_.freq[k] = INT_BIAS / NETSIZE;
        net_.bias[k] = 0;
    }
    learn(rgba, level);
    finish();
}

void NeuQuant::alter_single(int alpha, int i, int r, int g, int b, int a) {
    const auto k = static_cast<std::size_t>(i);
    net_.r[k] -= (alpha * (net_.r[k] - r)) / INIT_ALPHA;
    net_.g[k] -= (alpha * (net_.g[k] - g)) / INIT_ALPHA;
    net_.b[k] -= (alpha * (net_.b[k] - b)) / INIT_ALPHA;
    net_.a[k] -= (alpha * (net_.a[k] - a)) / INIT_ALPHA;
}

void NeuQuant::learn(std::span<const std::uint8_t> rgba, cpu::Level level) {
    const Loops& loops = LOOPS.at(level);
    const std::size_t length = rgba.size() - rgba.size() % 4;
    const std::size_t pixels = length / 4;
    if (pixels == 0) return;

    const std::size_t delta = std::max<std::size_t>(pixels / CYCLES, 1);
    int alpha = INIT_ALPHA;
    int radius = INIT_RADIUS;
    int rad = radius >> RADIUS_BIAS_SHIFT;
    if (rad <= 1) rad = 0;
    radius_powers(net_.radpower, rad, alpha);

    std::size_t step = 4 * PRIMES[3];
    for (std::size_t prime : PRIMES) {
        if (pixels % prime != 0) {
            step = 4 * prime;
            break;
        }
    }
    // Keep the step below the length so one subtraction wraps it.
    step %= length;

    const std::uint8_t* data = rgba.data();
    std::size_t pos = 0;
    // The prime step lands on a new cache line (mostly a new page) every
    // time, so the pixel some steps ahead is fetched early.
    constexpr int PREFETCH_STEPS = 16;
    std::size_t ahead = 0;
    for (int k = 0; k < PREFETCH_STEPS; ++k) {
        ahead += step;
        if (ahead >= length) ahead -= length;
    }
    for (std::size_t n = 1; n <= pixels; ++n) {
        __builtin_prefetch(data + ahead);
        ahead += step;
        if (ahead >= length) ahead -= length;
        const std::uint8_t* p = data + pos;
        const int r = p[0] << NET_SHIFT;
        const int g = p[1] << NET_SHIFT;
        const int b = p[2] << NET_SHIFT;
        const int a = p[3] << NET_SHIFT;
        const int j = loops.contest(net_, r, g, b, a);
        alter_single(alpha, j, r, g, b, a);
        if (rad != 0) loops.alter_neighbours(net_, rad, j, r, g, b, a);

        pos += step;
        if (pos >= length) pos -= length;

        if (n % delta == 0) {
            alpha -= alpha / ALPHA_DEC;
            radius -= radius / RADIUS_DEC;
            rad = radius >> RADIUS_BIAS_SHIFT;
            if (rad <= 1) rad = 0;
            radius_powers(net_.radpower, rad, alpha);
        }
    }
}

// Rounds the network back to 8-bit colours, sorts it by green and indexes the
// sorted order by green value.
void NeuQuant::finish() {
    auto unscale = [](int v) {
        return std::clamp((v + (1 << (NET_SHIFT - 1))) >> NET_SHIFT, 0, 255);
    };
    for (int i = 0; i < NETSIZE; ++i) {
        const auto k = static_cast<std::size_t>(i);
        sorted_[k] = Neuron{unscale(net_.r[k]), unscale(net_.g[k]), unscale(net_.b[k]),
                            unscale(net_.a[k]), i};
        entries_[k] = {static_cast<std::uint8_t>(sorted_[k].r), static_cast<std::uint8_t>(sorted_[k].g),
                       static_cast<std::uint8_t>(sorted_[k].b), static_cast<std::uint8_t>(sorted_[k].a)};
    }
    // Selection sort keeps the order of equal greens as Dekker's original.
    int previous = 0;
    int start = 0;
    for (int i = 0; i < NETSIZE; ++i) {
        int smallest = i;
        for (int j = i + 1; j < NETSIZE; ++j) {
            if (sorted_[static_cast<std::size_t>(j)].g < sorted_[static_cast<std::size_t>(smallest)].g) {
                smallest = j;
            }
        }
        std::swap(sorted_[static_cast<std::size_t>(i)], sorted_[static_cast<std::size_t>(smallest)]);
        const int green = sorted_[static_cast<std::size_t>(i)].g;
        if (green != previous) {
            green_index_[static_cast<std::size_t>(previous)] = (start + i) >> 1;
            for (int v = previous + 1; v < green; ++v) green_index_[static_cast<std::size_t>(v)] = i;
            previous = green;
            start = i;
        }
    }
    constexpr int LAST = NETSIZE - 1;
    green_index_[static_cast<std::size_t>(previous)] = (start + LAST) >> 1;
    for (int v = previous + 1; v < 256; ++v) green_index_[static_cast<std::size_t>(v)] = LAST;
}

std::array<std::uint8_t, 4> NeuQuant::entry(int i) const { return entries_[static_cast<std::size_t>(i)]; }

// Searches outwards from the colour's green value in green order; a neuron
// whose green alone is farther than the best so far ends that direction.
std::uint8_t NeuQuant::index_of(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) const {
    int best_dist = INT_MAX;
    int best = 0;
    int up = green_index_[g];
    int down = up - 1;
    auto consider = [&](const Neuron& n, int dist) {
        dist += std::abs(n.b - b);
        if (dist >= best_dist) return;
        dist += std::abs(n.r - r);
        if (dist >= best_dist) return;
        dist += std::abs(n.a - a);
        if (dist >= best_dist) return;
        best_dist = dist;
        best = n.index;
    };
    while (up < NETSIZE || down >= 0) {
        if (up < NETSIZE) {
            const Neuron& n = sorted_[static_cast<std::size_t>(up)];
            const int dist = std::abs(n.g - g);
            if (dist >= best_dist) {
                up = NETSIZE;
            } else {
                ++up;
                consider(n, dist);
            }
        }
        if (down >= 0) {
            const Neuron& n = sorted_[static_cast<std::size_t>(down)];
            const int dist = std::abs(g - n.g);
            if (dist >= best_dist) {
                down = -1;
            } else {
                --down;
                consider(n, dist);
            }
        }
    }
    return static_cast<std::uint8_t>(best);
}

}  // namespace vantrel
