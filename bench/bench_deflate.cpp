// Throughput and output size of our PNG image data compressor against zlib
// at level 1 with a hash chain of 1 (deflateTune(good 4, lazy 4, nice 8,
// chain 1): zlib's level 1 table entry with the chain cut from 4 to 1), on
// two kinds of strips:
//   Photo:   16 frames of 640 x 360, smooth gradients with noise (a 10240 x 360 strip)
//   Sprites: 64 frames of 256 x 256, flat shapes on transparent ground (16384 x 256)
// zlib is given the Sub-filtered rows ready made; our PNG entry point filters
// as it goes, so its time includes the filter. BM_OurEncoderPrefiltered runs
// our DEFLATE encoder alone on the same filtered rows as zlib.
//
// Counters: bytes_per_second counts raw RGBA input; size_vs_zlib is our
// output size over zlib's on the same strip.
#include "codec/deflate/deflate.hpp"
#include "codec/png/png_encoder.hpp"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Strip {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes rgba;
    Bytes filtered;
};

// A small, fixed pseudo-random sequence so every run sees the same pixels.
struct Lcg {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state >> 33);
    }
    // Roughly normal noise with a spread of a few levels.
    int noise() { return static_cast<int>((next() & 7) + (next() & 7) + (next() & 7)) - 10; }
};

Bytes sub_filter(const Bytes& rgba, std::uint32_t width, std::uint32_t height) {
    const std::size_t stride = std::size_t{width} * 4;
    Bytes out;
    out.reserve((stride + 1) * height);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* row = rgba.data() + y * stride;
        out.push_back(1);
        for (std::size_t i = 0; i < stride; ++i) {
            out.push_back(static_cast<std::uint8_t>(row[i] - (i >= 4 ? row[i - 4] : 0)));
        }
    }
    return out;
}

Strip make_photo_strip() {
    constexpr std::uint32_t frames = 16, fw = 640, fh = 360;
    Strip s;
    s.width = frames * fw;
    s.height = fh;
    s.rgba.resize(std::size_t{s.width} * s.height * 4);
    Lcg rng{12345};
    for (std::uint32_t y = 0; y < fh; ++y) {
        for (std::uint32_t f = 0; f < frames; ++f) {
            for (std::uint32_t x = 0; x < fw; ++x) {
                std::uint8_t* p = &s.rgba[(std::size_t{y} * s.width + f * fw + x) * 4];
                const double t = f * 0.3;
                const double v[3] = {
                    110 + 70 * std::sin(x * 0.011 + t) + 30 * std::cos(y * 0.017),
                    100 + 60 * std::cos(x * 0.007 - y * 0.013 + t),
                    120 + 50 * std::sin((x + y) * 0.009 + 2 * t)};
                for (int c = 0; c < 3; ++c) {
                    p[c] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(v[c]) + rng.noise(), 0, 255));
                }
                p[3] = 255;
            }
        }
    }
    s.filtered = sub_filter(s.rgba, s.width, s.height);
    return s;
}

Strip make_sprite_strip() {
    constexpr std::uint32_t frames = 64, fw = 256, fh = 256;
    Strip s;
    s.width = frames * fw;
    s.height = fh;
    s.rgba.assign(std::size_t{s.width} * s.height * 4, 0);
    Lcg rng{777};
    for (std::uint32_t f = 0; f < frames; ++f) {
        // A body, a head and two eyes that move a little from frame to frame.
        struct Disc {
            int cx, cy, r;
            std::uint8_t colour[4];
        };
        const int dx = static_cast<int>(f % 8) * 3;
        const Disc discs[] = {{128 + dx, 160, 70, {220, 120, 40, 255}},
                              {128 + dx, 80, 45, {250, 200, 150, 255}},
                              {110 + dx, 70, 8, {20, 20, 20, 255}},
                              {146 + dx, 70, 8, {20, 20, 20, 255}},
                              {static_cast<int>(rng.next() % 256), 230, 20, {90, 160, 250, 128}}};
        for (const Disc& d : discs) {
            for (int y = std::max(0, d.cy - d.r); y <= std::min<int>(fh - 1, d.cy + d.r); ++y) {
                for (int x = std::max(0, d.cx - d.r); x <= std::min<int>(fw - 1, d.cx + d.r); ++x) {
                    if ((x - d.cx) * (x - d.cx) + (y - d.cy) * (y - d.cy) <= d.r * d.r) {
                        std::memcpy(&s.rgba[(std::size_t(y) * s.width + f * fw + x) * 4], d.colour, 4);
                    }
                }
            }
        }
    }
    s.filtered = sub_filter(s.rgba, s.width, s.height);
    return s;
}

const Strip& photo() {
    static const Strip strip = make_photo_strip();
    return strip;
}

const Strip& sprites() {
    static const Strip strip = make_sprite_strip();
    return strip;
}

// zlib stream of the filtered rows at level 1, chain 1.
Bytes zlib_fast(const Bytes& filtered) {
    z_stream zs{};
    if (deflateInit2(&zs, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    deflateTune(&zs, 4, 4, 8, 1);
    Bytes out(deflateBound(&zs, filtered.size()));
    zs.next_in = const_cast<std::uint8_t*>(filtered.data());
    zs.avail_in = static_cast<uInt>(filtered.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

using StripFn = const Strip& (*)();

void report(benchmark::State& state, const Strip& s, std::size_t out_size) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.rgba.size()));
    state.counters["out_bytes"] = static_cast<double>(out_size);
    state.counters["size_vs_raw"] = static_cast<double>(out_size) / static_cast<double>(s.rgba.size());
    state.counters["size_vs_zlib"] =
        static_cast<double>(out_size) / static_cast<double>(zlib_fast(s.filtered).size());
}

void BM_Zlib(benchmark::State& state, StripFn strip) {
    const Strip& s = strip();
    std::size_t size = 0;
    for (auto _ : state) {
        const Bytes out = zlib_fast(s.filtered);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    report(state, s, size);
}

void BM_OurPngRows(benchmark::State& state, StripFn strip) {
    const Strip& s = strip();
    std::size_t size = 0;
    for (auto _ : state) {
        const Bytes out = vantrel::compress_png_rows_fast(s.rgba, s.width, s.height);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    report(state, s, size);
}

void BM_OurEncoderPrefiltered(benchmark::State& state, StripFn strip) {
    const Strip& s = strip();
    std::size_t size = 0;
    for (auto _ : state) {
        vantrel::DeflateEncoder encoder;
        encoder.write(s.filtered);
        const Bytes out = encoder.finish();
        size = out.size() + 6;  // with the zlib header and checksum zlib's size includes
        benchmark::DoNotOptimize(out.data());
    }
    report(state, s, size);
}

BENCHMARK_CAPTURE(BM_Zlib, Photo, photo)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OurPngRows, Photo, photo)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OurEncoderPrefiltered, Photo, photo)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Zlib, Sprites, sprites)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OurPngRows, Sprites, sprites)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OurEncoderPrefiltered, Sprites, sprites)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
