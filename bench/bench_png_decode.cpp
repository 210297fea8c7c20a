// SPDX-License-Identifier: MIT
// Decoding speed of the PNG decoder: 64 files of 256 x 256 pixels, made in
// memory with zlib level 6, decoded and written as 8-bit RGBA rows into a
// sink, for every colour type at every bit depth the format allows
// (DecodeFormatRows/<kind>), and RGB or RGBA with one filter type throughout
// (DecodePngRows). Throughput is reported as bytes of RGBA produced; "ratio"
// is the stored rows' bytes over the files'. The decoder runs at the processor
// level in force: run the benchmark again with VANTREL_CPU=portable (or
// x86-64-v2) to compare levels.
//
// Unfilter/<filter>/unit<N>/<row bytes>/<level> times each unfilter loop on
// its own, at every level this processor has, over the filtered rows of the
// same kind of picture: 512 KiB of rows of 8 KiB (less what the last pixel of
// N bytes leaves) or of 96 bytes (a small sprite's), unfiltered in place row
// after row. Throughput is bytes of rows.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/cpu.hpp"
#include "codec/png/png_decoder.hpp"
#include "codec/png/png_unfilter.hpp"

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

struct Format {
    const char* name;
    std::uint8_t colour_type;  // 0 grey, 2 RGB, 3 indexed, 4 grey + alpha, 6 RGBA
    std::uint8_t depth;
};

constexpr std::array<Format, 15> FORMATS = {{
    {"grey1", 0, 1},    {"grey2", 0, 2},      {"grey4", 0, 4},     {"grey8", 0, 8},
    {"grey16", 0, 16},  {"rgb8", 2, 8},       {"rgb16", 2, 16},    {"indexed1", 3, 1},
    {"indexed2", 3, 2}, {"indexed4", 3, 4},   {"indexed8", 3, 8},  {"grey_alpha8", 4, 8},
    {"grey_alpha16", 4, 16}, {"rgba8", 6, 8}, {"rgba16", 6, 16},
}};

unsigned channels_of(std::uint8_t colour_type) {
    switch (colour_type) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}

// Filters rows of `stride` bytes (height of them) with `unit` bytes per
// filter unit; `filter` < 0 cycles through the five types row by row. Each
// filtered row is preceded by its filter type byte.
Bytes filter_rows(const Bytes& raw, std::size_t stride, std::size_t unit, int filter) {
    const std::size_t height = raw.size() / stride;
    Bytes lines;
    lines.reserve(raw.size() + height);
    for (std::size_t y = 0; y < height; ++y) {
        const int f = filter < 0 ? static_cast<int>(y % 5) : filter;
        lines.push_back(static_cast<std::uint8_t>(f));
        const std::uint8_t* row = raw.data() + y * stride;
        const std::uint8_t* up = y > 0 ? row - stride : nullptr;
        for (std::size_t i = 0; i < stride; ++i) {
            int a = i >= unit ? row[i - unit] : 0;
            int b = up ? up[i] : 0;
            int c = up && i >= unit ? up[i - unit] : 0;
            int p = f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : f == 4 ? paeth(a, b, c) : 0;
            lines.push_back(static_cast<std::uint8_t>(row[i] - p));
        }
    }
    return lines;
}

// A picture with smooth gradients, a few hard edges and some noise, so that
// the compressed size is like that of real frames: 8-bit samples, `channels`
// of them per pixel.
std::vector<std::uint8_t> picture(int seed, std::uint32_t width, std::uint32_t height, unsigned channels) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    std::vector<std::uint8_t> v(std::size_t{width} * height * channels);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (unsigned c = 0; c < channels; ++c) {
                unsigned s =
                    ((x + static_cast<unsigned>(seed) * 3) * (c + 1) / 2 + y * (3 - c % 3) / 2) & 0xFF;
                if (((x / 32) + (y / 32)) % 3 == 0) s = 40 * c + 20;
                if (rng() % 16 == 0) s += rng() % 8;
                v[(std::size_t{y} * width + x) * channels + c] = static_cast<std::uint8_t>(s);
            }
    return v;
}

// The picture's rows in the stored layout of the format: samples of fewer
// than 8 bits packed from the high bit down, 16-bit samples big-endian (the
// low byte a smooth function of position, as in scaled-up frames).
Bytes stored_rows(const Format& format, int seed) {
    const unsigned channels = channels_of(format.colour_type);
    const std::vector<std::uint8_t> v = picture(seed, SIZE, SIZE, channels);
    const std::size_t stride = (std::size_t{SIZE} * channels * format.depth + 7) / 8;
    Bytes raw(stride * SIZE);
    for (std::uint32_t y = 0; y < SIZE; ++y) {
        std::uint8_t* row = raw.data() + y * stride;
        for (std::size_t k = 0; k < std::size_t{SIZE} * channels; ++k) {
            const std::uint8_t s = v[y * SIZE * channels + k];
            if (format.depth == 16) {
                row[2 * k] = s;
                row[2 * k + 1] = static_cast<std::uint8_t>(s * 3 + k);
            } else if (format.depth == 8) {
                row[k] = s;
            } else {
                const unsigned per_byte = 8u / format.depth;
                const auto shift = static_cast<unsigned>(8 - format.depth * (1 + k % per_byte));
                row[k / per_byte] |= static_cast<std::uint8_t>((s >> (8 - format.depth)) << shift);
            }
        }
    }
    return raw;
}

Bytes make_png(const Format& format, int seed, int filter) {
    const unsigned channels = channels_of(format.colour_type);
    const Bytes raw = stored_rows(format, seed);
    const std::size_t unit = std::max<std::size_t>(1, channels * format.depth / 8);
    const Bytes lines = filter_rows(raw, raw.size() / SIZE, unit, filter);
    uLongf zsize = compressBound(static_cast<uLong>(lines.size()));
    Bytes z(zsize);
    compress2(z.data(), &zsize, lines.data(), static_cast<uLong>(lines.size()), 6);
    z.resize(zsize);

    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    put_be32(ihdr, SIZE);
    put_be32(ihdr, SIZE);
    ihdr.insert(ihdr.end(), {format.depth, format.colour_type, 0, 0, 0});
    put_chunk(png, "IHDR", ihdr);
    if (format.colour_type == 3) {
        Bytes plte;
        const unsigned entries = 1u << format.depth;
        for (unsigned i = 0; i < entries; ++i) {
            const unsigned g = i * 255 / (entries - 1);
            plte.insert(plte.end(), {static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(255 - g),
                                     static_cast<std::uint8_t>(g / 2)});
        }
        put_chunk(png, "PLTE", plte);
    }
    // IDAT chunks of 8 KiB, as common encoders write them.
    for (std::size_t at = 0; at < z.size(); at += 8192)
        put_chunk(png, "IDAT",
                  Bytes(z.begin() + static_cast<std::ptrdiff_t>(at),
                        z.begin() + static_cast<std::ptrdiff_t>(std::min(z.size(), at + 8192))));
    put_chunk(png, "IEND", {});
    return png;
}

const Format& rgb_format(unsigned channels) { return FORMATS[channels == 4 ? 13 : 5]; }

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

// Each file's RGBA rows written into one slot, as the program decodes frames.
void decode_files_into_slot(benchmark::State& state, const std::vector<Bytes>& files,
                            std::size_t raw_bytes = 0) {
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
    std::size_t compressed = 0;
    for (const Bytes& f : files) compressed += f.size();
    if (raw_bytes > 0)
        state.counters["ratio"] = static_cast<double>(raw_bytes) / static_cast<double>(compressed);
}

void BM_DecodePngRows(benchmark::State& state) {
    const auto channels = static_cast<unsigned>(state.range(0));
    const auto filter = static_cast<int>(state.range(1));
    std::vector<Bytes> files;
    for (int i = 0; i < FILES; ++i) files.push_back(make_png(rgb_format(channels), i, filter));
    decode_files_into_slot(state, files);
}

// One format as BM_DecodeFormat makes it, decoded the program's way: its
// rows expanded or converted straight into the slot.
void BM_DecodeFormatRows(benchmark::State& state, const Format& format) {
    std::vector<Bytes> files;
    std::size_t raw = 0;
    for (int i = 0; i < FILES; ++i) {
        files.push_back(make_png(format, i, -1));
        raw += stored_rows(format, i).size();
    }
    decode_files_into_slot(state, files, raw);
}

// zlib alone inflating the same image data (taken from the IDAT chunks) into
// one buffer, for comparison with the decoder, which inflates with libdeflate.
void BM_InflateOnly(benchmark::State& state) {
    const auto channels = static_cast<unsigned>(state.range(0));
    const auto filter = static_cast<int>(state.range(1));
    std::vector<Bytes> streams;
    for (int i = 0; i < FILES; ++i) {
        Bytes png = make_png(rgb_format(channels), i, filter);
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
BENCHMARK(BM_DecodePngRows)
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

constexpr std::size_t UNFILTER_BYTES = 512 * 1024;
constexpr std::array<std::size_t, 2> UNFILTER_ROW_BYTES = {8192, 96};
constexpr std::array<const char*, vantrel::png::FILTER_TYPES> FILTER_NAMES = {"None", "Sub", "Up",
                                                                              "Average", "Paeth"};

// The filtered rows (without their type bytes) of a picture of `unit`-byte
// pixels, all with one filter, `rows` rows of `n` bytes.
Bytes filtered_rows(std::size_t unit, std::uint8_t filter, std::size_t n, std::size_t rows) {
    const auto width = static_cast<std::uint32_t>(n / unit);
    const Bytes raw = picture(7, width, static_cast<std::uint32_t>(rows), static_cast<unsigned>(unit));
    Bytes lines = filter_rows(raw, n, unit, filter);
    Bytes out;
    out.reserve(raw.size());
    for (std::size_t y = 0; y < rows; ++y)
        out.insert(out.end(), lines.begin() + static_cast<std::ptrdiff_t>(y * (n + 1) + 1),
                   lines.begin() + static_cast<std::ptrdiff_t>((y + 1) * (n + 1)));
    return out;
}

// Each iteration restores the filtered rows (untimed) and unfilters them in
// place, each row against the one before as the decoder does.
void BM_Unfilter(benchmark::State& state, vantrel::png::UnfilterFn fn, std::size_t unit,
                 std::uint8_t filter, std::size_t row_bytes) {
    const std::size_t n = row_bytes / unit * unit;
    const std::size_t count = UNFILTER_BYTES / row_bytes;
    const Bytes filtered = filtered_rows(unit, filter, n, count);
    const Bytes zero(n, 0);
    Bytes rows = filtered;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(rows.data(), filtered.data(), rows.size());
        state.ResumeTiming();
        const std::uint8_t* prev = zero.data();
        for (std::size_t y = 0; y < count; ++y) {
            std::uint8_t* row = rows.data() + y * n;
            fn(row, prev, n);
            prev = row;
        }
        benchmark::DoNotOptimize(rows.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(rows.size()));
}

}  // namespace

int main(int argc, char** argv) {
    for (const Format& format : FORMATS)
        benchmark::RegisterBenchmark((std::string("BM_DecodeFormatRows/") + format.name).c_str(),
                                     [&format](benchmark::State& state) { BM_DecodeFormatRows(state, format); })
            ->Unit(benchmark::kMillisecond);
    for (std::uint8_t filter = 1; filter < vantrel::png::FILTER_TYPES; ++filter)
        for (std::size_t unit : {1, 2, 3, 4, 6, 8})
            for (std::size_t row_bytes : UNFILTER_ROW_BYTES)
                for (vantrel::cpu::Level level : vantrel::cpu::LEVELS) {
                    if (level > vantrel::cpu::detected()) continue;
                    const vantrel::png::UnfilterFn fn = vantrel::png::unfilter_for(level, unit, filter);
                    const std::string name = std::string("BM_Unfilter/") + FILTER_NAMES[filter] + "/unit" +
                                             std::to_string(unit) + "/" + std::to_string(row_bytes) + "/" +
                                             std::string(vantrel::cpu::level_name(level));
                    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                        BM_Unfilter(state, fn, unit, filter, row_bytes);
                    })->Unit(benchmark::kMicrosecond);
                }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
