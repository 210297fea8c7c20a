// SPDX-License-Identifier: MIT
// Decoding speed of the GIF decoder: 100 frames of 320 x 240, built in memory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "base/io.hpp"
#include "codec/gif/gif_decoder.hpp"
#include "support/gif_builder.hpp"

namespace {

using namespace vantrel;
using namespace vantrel::test;

constexpr std::uint16_t W = 320;
constexpr std::uint16_t H = 240;
constexpr int FRAMES = 100;

// noise: how many of the 256 colours a pixel's dither may move it by (1 = none).
std::vector<std::uint8_t> make_animation(unsigned noise, bool interlaced) {
    Palette palette(256);
    for (unsigned i = 0; i < 256; ++i) {
        palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(255 - i)};
    }
    GifBuilder b(W, H, palette);
    // Carried on from frame to frame, so the dither pattern doesn't repeat with each image.
    std::uint32_t seed = 12345;
    for (int t = 0; t < FRAMES; ++t) {
        GifFrame f;
        f.width = W;
        f.height = H;
        f.interlaced = interlaced;
        f.indices.resize(std::size_t{W} * H);
        for (unsigned y = 0; y < H; ++y) {
            for (unsigned x = 0; x < W; ++x) {
                seed = seed * 1103515245u + 12345u;
                // Taken from the upper bits because the low bits of such a generator repeat after
                // short periods. With noise = 1 the remainder is always 0.
                const unsigned dither = (seed >> 16) % noise;
                // A moving gradient with a square on top of it.
                const bool square = x - (t * 2u) % W < 60 && y - 90 < 60;
                // The square test relies on unsigned wrap-around: a pixel left of or above the
                // square gives a huge difference and fails the < 60. At t = 10 the square covers
                // columns 20 to 79 and rows 90 to 149.
                const unsigned base = square ? 7 : (x / 3 + y / 5 + t) & 255;
                // The mask keeps the index inside the 256-entry palette: 254 + 3 becomes 1.
                f.indices[std::size_t{y} * W + x] = static_cast<std::uint16_t>((base + dither) & 255);
            }
        }
        b.gce(static_cast<std::uint8_t>(t & 255), 5).image(f);
    }
    return b.trailer().take();
}

void decode(benchmark::State& state, unsigned noise, bool interlaced) {
    const std::vector<std::uint8_t> file = make_animation(noise, interlaced);
    std::uint64_t rgba = 0;
    std::vector<std::uint8_t> rgba_frame;
    for (auto _ : state) {
        // Reader and decoder are made anew for each pass, so start-up is part of the time.
        MemoryReader reader(file);
        auto decoder = GifDecoder::start(reader);
        if (!decoder) state.SkipWithError("start failed");
        // Reset for each pass, because the rate counter below expects the bytes of a single
        // iteration.
        rgba = 0;
        for (;;) {
            auto image = decoder->next_image();
            if (!image) {
                state.SkipWithError("decoding failed");
                break;
            }
            // Two levels of result: an empty outer one is an error, an empty inner one is the end
            // of the animation.
            if (!*image) break;
            // Expanded into one reused frame buffer, as the strip's slots are.
            const GifImage& frame = **image;
            const std::size_t bytes = static_cast<std::size_t>(frame.pixel_count()) * 4;
            // Grows only, so after the first frame of 320 * 240 * 4 = 307,200 bytes there is no
            // further allocation.
            if (rgba_frame.size() < bytes) rgba_frame.resize(bytes);
            frame.write_rgba(rgba_frame.data(), std::size_t{frame.width} * 4, frame.width, frame.colors);
            rgba += bytes;
            benchmark::DoNotOptimize(rgba_frame.data());
        }
    }
    // This flag multiplies the value by the iteration count and divides by the elapsed time. MB
    // means 10^6 bytes.
    state.counters["MB/s"] =
        benchmark::Counter(static_cast<double>(rgba) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file_KB"] = static_cast<double>(file.size()) / 1e3;
}

void BM_GifDecode_Smooth(benchmark::State& state) { decode(state, 1, false); }
// Dither of 0 to 3 breaks up runs of equal indices, so LZW needs more codes for the same pixels.
void BM_GifDecode_Dithered(benchmark::State& state) { decode(state, 4, false); }
// Has the same pixels as Smooth, so the difference between the two is the cost of interlacing.
void BM_GifDecode_Interlaced(benchmark::State& state) { decode(state, 1, true); }

BENCHMARK(BM_GifDecode_Smooth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifDecode_Dithered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifDecode_Interlaced)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
