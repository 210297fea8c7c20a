// SPDX-License-Identifier: MIT
// Decoding speed of the PNG decoder: 64 files of 256 x 256 pixels, made in
// memory with zlib level 6 and every filter type, decoded and converted to
// 8-bit RGBA, either as a DecodedImage then converted, or written as RGBA
// rows into a sink. Throughput is reported as bytes of RGBA produced.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string_view>
#include <vector>

#include "codec/png/png_decoder.hpp"
#include "png_frame_decoding.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint32_t SIZE = 256;
constexpr int FILES = 64;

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

int paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// A picture with smooth gradients, a few hard edges and some noise, so that
// the compressed size is like that of real frames. `filter` < 0 cycles
// through the five filter types row by row.
Bytes make_png(int seed, unsigned channels, int filter) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    const std::size_t stride = SIZE * channels;
    Bytes raw(stride * SIZE);
    for (std::uint32_t y = 0; y < SIZE; ++y)
        for (std::uint32_t x = 0; x < SIZE; ++x)
            for (unsigned c = 0; c < channels; ++c) {
                unsigned v =
                    ((x + static_cast<unsigned>(seed) * 3) * (c + 1) / 2 + y * (3 - c % 3) / 2) &
                    0xFF;
                if (((x / 32) + (y / 32)) % 3 == 0) v = 40 * c + 20;
                if (rng() % 16 == 0) v += rng() % 8;
                raw[y * stride + x * channels + c] = static_cast<std::uint8_t>(v);
            }
    Bytes lines;
    for (std::uint32_t y = 0; y < SIZE; ++y) {
        const int f = filter < 0 ? static_cast<int>(y % 5) : filter;
        lines.push_back(static_cast<std::uint8_t>(f));
        const std::uint8_t* row = raw.data() + y * stride;
        const std::uint8_t* up = y > 0 ? row - stride : nullptr;
        for (std::size_t i = 0; i < stride; ++i) {
            int a = i >= channels ? row[i - channels] : 0;
            int b = up ? up[i] : 0;
            int c = up && i >= channels ? up[i - channels] : 0;
            int p = f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : f == 4 ? paeth(a, b, c) : 0;
            lines.push_back(static_cast<std::uint8_t>(row[i] - p));
        }
    }
    uLongf zsize = compressBound(static_cast<uLong>(lines.size()));
    Bytes z(zsize);
    compress2(z.data(), &zsize, lines.data(), static_cast<uLong>(lines.size()), 6);
    z.resize(zsize);

    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    put_be32(ihdr, SIZE);
    put_be32(ihdr, SIZE);
    ihdr.insert(ihdr.end(), {8, static_cast<std::uint8_t>(channels == 4 ? 6 : 2), 0, 0, 0});
    put_chunk(png, "IHDR", ihdr);
    // IDAT chunks of 8 KiB, as common encoders write them.
    for (std::size_t at = 0; at < z.size(); at += 8192)
        put_chunk(png, "IDAT",
                  Bytes(z.begin() + static_cast<std::ptrdiff_t>(at),
                        z.begin() + static_cast<std::ptrdiff_t>(std::min(z.size(), at + 8192))));
    put_chunk(png, "IEND", {});
    return png;
}

void BM_DecodePng(benchmark::State& state) {
    const auto channels = static_cast<unsigned>(state.range(0));
    const auto filter = static_cast<int>(state.range(1));
    std::vector<Bytes> files;
    std::size_t compressed = 0;
    for (int i = 0; i < FILES; ++i) {
        files.push_back(make_png(i, channels, filter));
        compressed += files.back().size();
    }
    for (auto _ : state) {
        for (const Bytes& f : files) {
            auto image = vantrel::decode_png(f);
            if (!image) {
                state.SkipWithError("decoding failed");
                return;
            }
            vantrel::RgbaFrame frame = vantrel::convert_to_rgba(std::move(*image));
            benchmark::DoNotOptimize(frame.pixels.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * FILES * SIZE * SIZE *
                            4);
    state.counters["ratio"] =
        static_cast<double>(FILES) * SIZE * SIZE * channels / static_cast<double>(compressed);
}

// A frame's slot: one buffer that every file's rows are written into.
class SlotSink final : public vantrel::RgbaSink {
public:
    vantrel::ImageResult<vantrel::RgbaRows> rows(std::uint32_t width,
                                                 std::uint32_t height) override {
        pixels.resize(std::size_t{width} * height * 4);
        return vantrel::RgbaRows{pixels.data(), std::size_t{width} * 4};
    }
    Bytes pixels;
};

void BM_DecodePngRows(benchmark::State& state) {
    const auto channels = static_cast<unsigned>(state.range(0));
    const auto filter = static_cast<int>(state.range(1));
    std::vector<Bytes> files;
    for (int i = 0; i < FILES; ++i) files.push_back(make_png(i, channels, filter));
    SlotSink sink;
    for (auto _ : state) {
        for (const Bytes& f : files) {
            if (!vantrel::decode_png_into(f, sink)) {
                state.SkipWithError("decoding failed");
                return;
            }
            benchmark::DoNotOptimize(sink.pixels.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * FILES * SIZE * SIZE *
                            4);
}

// zlib alone inflating the same image data (taken from the IDAT chunks) into
// one buffer, for comparison with the decoder, which inflates with libdeflate.
void BM_InflateOnly(benchmark::State& state) {
    const auto channels = static_cast<unsigned>(state.range(0));
    const auto filter = static_cast<int>(state.range(1));
    std::vector<Bytes> streams;
    for (int i = 0; i < FILES; ++i) {
        Bytes png = make_png(i, channels, filter);
        Bytes z;
        for (std::size_t at = 8; at + 8 <= png.size();) {
            std::uint32_t len = (std::uint32_t{png[at]} << 24) |
                                (std::uint32_t{png[at + 1]} << 16) |
                                (std::uint32_t{png[at + 2]} << 8) | png[at + 3];
            if (std::string_view(reinterpret_cast<const char*>(png.data() + at + 4), 4) == "IDAT")
                z.insert(z.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                         png.begin() + static_cast<std::ptrdiff_t>(at + 8 + len));
            at += 12 + len;
        }
        streams.push_back(std::move(z));
    }
    Bytes out((SIZE * channels + 1) * SIZE);
    for (auto _ : state) {
        for (const Bytes& z : streams) {
            uLongf size = static_cast<uLongf>(out.size());
            uncompress(out.data(), &size, z.data(), static_cast<uLong>(z.size()));
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * FILES * SIZE * SIZE *
                            4);
}

BENCHMARK(BM_InflateOnly)
    ->ArgNames({"channels", "filter"})
    ->Args({4, -1})
    ->Unit(benchmark::kMillisecond);

// Channels (4: RGBA, 3: RGB), filter (-1: all five by turns, else one type).
BENCHMARK(BM_DecodePng)
    ->ArgNames({"channels", "filter"})
    ->Args({4, -1})
    ->Args({3, -1})
    ->Args({4, 0})
    ->Args({4, 1})
    ->Args({4, 3})
    ->Args({4, 4})
    ->Args({3, 3})
    ->Args({3, 4})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_DecodePngRows)
    ->ArgNames({"channels", "filter"})
    ->Args({4, -1})
    ->Args({3, -1})
    ->Args({4, 0})
    ->Args({3, 4})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
