// SPDX-License-Identifier: MIT
// Throughput and output size of our DEFLATE compressor against the fastest
// settings of other libraries, all on the same Sub-filtered rows:
//   zlib level 1 with a hash chain of 1 (deflateTune(good 4, lazy 4, nice 8,
//   chain 1): zlib's level 1 table entry with the chain cut from 4 to 1),
//   libdeflate level 1, ISA-L igzip level 1 (raw DEFLATE, no framing).
// Strips:
//   Photo:   16 frames of 640 x 360, smooth gradients with noise (a 10240 x 360 strip)
//   Sprites: 64 frames of 256 x 256, flat shapes on transparent ground (16384 x 256)
//   and, when VANTREL_BENCH_STRIPS names a directory, the strips of the peer
//   benchmark's workloads (sprites.png, photo.png, gif.png, large.png there,
//   as vantrel writes them; bench/deflate_strips.sh makes them).
// Our PNG entry point filters as it goes, so its time includes the filter and
// the Adler-32, and it makes its encoder anew for each image, as the program
// does; BM_IsalPngRows is its yardstick, ISA-L with the filter pass and the
// checksum. The libraries' entries compress the filtered rows ready made,
// each into output space made and written once before the timed runs (a
// first touch of a page costs more than compressing it at these speeds), with
// its state (zlib's stream, libdeflate's compressor, ISA-L's level buffer)
// made once as well. Ours on the ready rows takes an encoder made anew before
// each timed run.
//
// Counters: bytes_per_second counts the filtered input; out_bytes is the
// stream's size (for zlib with its 6 bytes of header and checksum, for ours
// and the libraries' raw DEFLATE plus those 6, so that all compare alike);
// size_vs_zlib is that over zlib's.
#include "codec/deflate/deflate.hpp"
#include "support/deflate_input.hpp"
#include "support/packed_rgba_rows.hpp"
#include "codec/png/png_encoder.hpp"

#include <benchmark/benchmark.h>
#include <zlib.h>

#if BENCH_PEER_COMPRESSORS
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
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

// The image data of a PNG file that vantrel wrote: its IDAT chunks joined and
// inflated, which gives the Sub-filtered rows, and the pixels they filter.
// An empty strip when the file is missing or not such a file.
Strip load_strip(const std::string& name) {
    Strip s;
    const char* dir = std::getenv("VANTREL_BENCH_STRIPS");
    if (dir == nullptr) return s;
    std::ifstream file(std::string(dir) + "/" + name + ".png", std::ios::binary);
    const Bytes png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t{png[at]} << 24) | (std::uint32_t{png[at + 1]} << 16) |
               (std::uint32_t{png[at + 2]} << 8) | png[at + 3];
    };
    if (png.size() < 33 || png[25] != 6 || png[24] != 8) return s;
    const std::uint32_t width = be32(16);
    const std::uint32_t height = be32(20);
    Bytes zdata;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t len = be32(at);
        if (at + 12 + len > png.size()) return s;
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) zdata.insert(zdata.end(), &png[at + 8], &png[at + 8 + len]);
        at += 12 + len;
    }
    const std::size_t stride = std::size_t{width} * 4;
    Bytes filtered((stride + 1) * height);
    uLongf size = filtered.size();
    if (uncompress(filtered.data(), &size, zdata.data(), zdata.size()) != Z_OK || size != filtered.size()) return s;
    Bytes rgba(stride * height);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* f = &filtered[y * (stride + 1)];
        if (f[0] != 1) return s;
        std::uint8_t* row = &rgba[y * stride];
        for (std::size_t i = 0; i < stride; ++i) row[i] = static_cast<std::uint8_t>(f[1 + i] + (i >= 4 ? row[i - 4] : 0));
    }
    s.width = width;
    s.height = height;
    s.rgba = std::move(rgba);
    s.filtered = std::move(filtered);
    return s;
}

// Output space for one compressor, made once outside the timed loop and
// written through once, so that no run pays for first touches of its pages.
Bytes touched_space(std::size_t size) {
    Bytes out(size);
    std::memset(out.data(), 0xA5, out.size());
    benchmark::DoNotOptimize(out.data());
    return out;
}

// zlib at level 1, chain 1, into `out`; the stream object is made once and
// reset for each run.
class ZlibFast {
public:
    ZlibFast() {
        if (deflateInit2(&zs_, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            throw std::runtime_error("deflateInit2");
        }
        deflateTune(&zs_, 4, 4, 8, 1);
    }
    ZlibFast(const ZlibFast&) = delete;
    ZlibFast& operator=(const ZlibFast&) = delete;
    ~ZlibFast() { deflateEnd(&zs_); }

    std::size_t bound(std::size_t in) { return deflateBound(&zs_, in); }

    std::size_t compress(const Bytes& filtered, Bytes& out) {
        deflateReset(&zs_);
        deflateTune(&zs_, 4, 4, 8, 1);
        zs_.next_in = const_cast<std::uint8_t*>(filtered.data());
        zs_.next_out = out.data();
        // Fed in pieces of at most 1 GiB: zlib counts in 32 bits.
        std::size_t in_left = filtered.size();
        std::size_t out_left = out.size();
        int rc = Z_OK;
        while (rc == Z_OK) {
            const auto in_piece = static_cast<uInt>(std::min<std::size_t>(in_left, 1u << 30));
            const auto out_piece = static_cast<uInt>(std::min<std::size_t>(out_left, 1u << 30));
            zs_.avail_in = in_piece;
            zs_.avail_out = out_piece;
            rc = deflate(&zs_, in_left == in_piece ? Z_FINISH : Z_NO_FLUSH);
            in_left -= in_piece - zs_.avail_in;
            out_left -= out_piece - zs_.avail_out;
        }
        if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
        return out.size() - out_left;
    }

private:
    z_stream zs_{};
};

#if BENCH_PEER_COMPRESSORS
// Raw DEFLATE with libdeflate at level 1; the compressor is made once.
class LibdeflateFast {
public:
    std::size_t bound(std::size_t in) { return libdeflate_deflate_compress_bound(c_.get(), in); }
    std::size_t compress(const Bytes& filtered, Bytes& out) {
        const std::size_t n =
            libdeflate_deflate_compress(c_.get(), filtered.data(), filtered.size(), out.data(), out.size());
        if (n == 0) throw std::runtime_error("libdeflate_deflate_compress");
        return n;
    }

private:
    std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> c_{libdeflate_alloc_compressor(1),
                                                                                     libdeflate_free_compressor};
};

// Raw DEFLATE with ISA-L's igzip at level 1: isal_deflate_stateless on the
// whole input at once, with its level buffer made once. `framing` is
// IGZIP_DEFLATE for raw DEFLATE, IGZIP_ZLIB for zlib's header and Adler-32.
class IsalFast {
public:
    explicit IsalFast(std::uint16_t framing = IGZIP_DEFLATE) : framing_(framing) {}
    std::size_t bound(std::size_t in) { return in + in / 16 + 1024; }
    std::size_t compress(const Bytes& filtered, Bytes& out) {
        if (filtered.size() > UINT32_MAX || out.size() > UINT32_MAX) throw std::runtime_error("isal: input too large");
        isal_zstream zs;
        isal_deflate_stateless_init(&zs);
        zs.level = 1;
        zs.level_buf = level_buf_.data();
        zs.level_buf_size = static_cast<std::uint32_t>(level_buf_.size());
        zs.gzip_flag = framing_;
        zs.end_of_stream = 1;
        zs.flush = NO_FLUSH;
        zs.next_in = const_cast<std::uint8_t*>(filtered.data());
        zs.avail_in = static_cast<std::uint32_t>(filtered.size());
        zs.next_out = out.data();
        zs.avail_out = static_cast<std::uint32_t>(out.size());
        if (isal_deflate_stateless(&zs) != COMP_OK) throw std::runtime_error("isal_deflate_stateless");
        return out.size() - zs.avail_out;
    }

private:
    std::uint16_t framing_;
    Bytes level_buf_ = touched_space(ISAL_DEF_LVL1_DEFAULT);
};
#endif

// Ours on the filtered rows: each run takes an encoder made anew, as every
// image of the program does, but made before the run's timing starts (see
// BM_Filtered); its output is mapped for the expected input as the program
// maps it.
class OursFast {
public:
    std::size_t bound(std::size_t) { return 0; }
    void prepare(std::size_t input) { encoder_.emplace(std::span<const std::uint8_t>{}, input); }
    std::size_t compress(const Bytes& filtered, Bytes&) {
        deflate_write(*encoder_, filtered);
        const vantrel::RawBuffer<std::uint8_t> out = encoder_->finish();
        encoder_.reset();
        benchmark::DoNotOptimize(out.data());
        return out.size();
    }

private:
    std::optional<vantrel::DeflateEncoder> encoder_;
};

using StripFn = const Strip& (*)();

std::size_t zlib_size(const Strip& s) {
    static std::map<const Strip*, std::size_t> sizes;
    auto [it, fresh] = sizes.try_emplace(&s, 0);
    if (fresh) {
        ZlibFast z;
        Bytes out(z.bound(s.filtered.size()));
        it->second = z.compress(s.filtered, out);
    }
    return it->second;
}

void report(benchmark::State& state, const Strip& s, std::size_t out_size) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.filtered.size()));
    state.counters["out_bytes"] = static_cast<double>(out_size);
    state.counters["size_vs_raw"] = static_cast<double>(out_size) / static_cast<double>(s.filtered.size());
    state.counters["size_vs_zlib"] = static_cast<double>(out_size) / static_cast<double>(zlib_size(s));
}

// One compressor of the filtered rows; `Framing` is what its stream lacks of
// zlib's header and checksum. The compressor's state and its output space
// are made before the timed loop.
template <class Compressor, std::size_t Framing>
void BM_Filtered(benchmark::State& state, StripFn strip) {
    const Strip& s = strip();
    if (s.filtered.empty()) {
        state.SkipWithError("strip not loaded (set VANTREL_BENCH_STRIPS)");
        return;
    }
    Compressor c;
    Bytes out = touched_space(c.bound(s.filtered.size()));
    std::size_t size = 0;
    for (auto _ : state) {
        if constexpr (std::is_same_v<Compressor, OursFast>) {
            state.PauseTiming();
            c.prepare(s.filtered.size());
            state.ResumeTiming();
        }
        size = c.compress(s.filtered, out) + Framing;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    report(state, s, size);
}

// Our PNG entry point as the encoder calls it: it filters as it goes and
// maps its own output for each image, as a real run does.
void BM_OurPngRows(benchmark::State& state, StripFn strip) {
    const Strip& s = strip();
    if (s.filtered.empty()) {
        state.SkipWithError("strip not loaded (set VANTREL_BENCH_STRIPS)");
        return;
    }
    std::size_t size = 0;
    for (auto _ : state) {
        const auto out = vantrel::test::compress_rgba_rows(s.rgba, s.width, s.height);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    report(state, s, size);
}

// What the fixed matching rules cost before any symbol is made: every
// position's hash of its next 3 bytes, its one candidate (the most recent
// earlier position with that hash) taken from a table of 2^15 positions and
// replaced by it, and the candidate's first 8 bytes compared, with no
// branch. A compressor that follows the rules on data where matches are
// short does at least this much work per byte; the libraries' level 1 enter
// only some positions. Counters as for the compressors; out_bytes counts the
// positions whose candidate agrees in 3 bytes or more.
void BM_RuleFloor(benchmark::State& state, StripFn strip) {
    const Strip& s = strip();
    if (s.filtered.empty()) {
        state.SkipWithError("strip not loaded (set VANTREL_BENCH_STRIPS)");
        return;
    }
    Bytes data = s.filtered;
    data.resize(data.size() + 8, 0);
    std::vector<std::uint32_t> head(std::size_t{1} << 15);
    std::size_t agreeing = 0;
    for (auto _ : state) {
        std::fill(head.begin(), head.end(), 0u);
        std::size_t count = 0;
        const std::uint8_t* const d = data.data();
        for (std::size_t p = 1; p < s.filtered.size(); ++p) {
            std::uint64_t here;
            std::memcpy(&here, d + p, 8);
            const std::uint32_t h = ((static_cast<std::uint32_t>(here) << 8) * 0x9E3779B1u) >> 17;
            const std::uint32_t cand = head[h];
            head[h] = static_cast<std::uint32_t>(p);
            std::uint64_t there;
            std::memcpy(&there, d + cand, 8);
            const bool near = p - cand <= 32768;
            count += static_cast<std::size_t>(near & (((here ^ there) & 0xFFFFFFu) == 0));
        }
        agreeing = count;
        benchmark::DoNotOptimize(agreeing);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.filtered.size()));
    state.counters["out_bytes"] = static_cast<double>(agreeing);
}

#if BENCH_PEER_COMPRESSORS
// The yardstick for BM_OurPngRows: the whole job of the PNG rows with ISA-L
// igzip level 1. Each run Sub-filters the RGBA rows (a filter byte, then
// each byte less the one 4 before it) into a buffer made and written once
// before the timed runs, then compresses that with isal_deflate_stateless
// as BM_Isal does, but with zlib's header and Adler-32 (ISA-L computes the
// checksum), into output space made and written once as well. So it counts
// the filter pass, the compression and the checksum, as ours does, but not
// the mapping of fresh output that ours takes for each image.
void BM_IsalPngRows(benchmark::State& state, StripFn strip) {
    const Strip& s = strip();
    if (s.filtered.empty()) {
        state.SkipWithError("strip not loaded (set VANTREL_BENCH_STRIPS)");
        return;
    }
    const std::size_t stride = std::size_t{s.width} * 4;
    IsalFast c(IGZIP_ZLIB);
    Bytes filtered = touched_space(s.filtered.size());
    Bytes out = touched_space(c.bound(s.filtered.size()));
    std::size_t size = 0;
    for (auto _ : state) {
        for (std::size_t y = 0; y < s.height; ++y) {
            // Buffers apart, as in our filter, so that the compiler makes
            // vector code of the loop.
            const std::uint8_t* __restrict row = s.rgba.data() + y * stride;
            std::uint8_t* __restrict f = filtered.data() + y * (stride + 1);
            f[0] = 1;
            for (std::size_t i = 0; i < std::min<std::size_t>(4, stride); ++i) f[1 + i] = row[i];
            for (std::size_t i = 4; i < stride; ++i) f[1 + i] = static_cast<std::uint8_t>(row[i] - row[i - 4]);
        }
        size = c.compress(filtered, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    report(state, s, size);
}
#endif

void BM_Zlib(benchmark::State& state, StripFn strip) { BM_Filtered<ZlibFast, 0>(state, strip); }
#if BENCH_PEER_COMPRESSORS
void BM_Libdeflate(benchmark::State& state, StripFn strip) { BM_Filtered<LibdeflateFast, 6>(state, strip); }
void BM_Isal(benchmark::State& state, StripFn strip) { BM_Filtered<IsalFast, 6>(state, strip); }
#define PEER_COMPRESSORS(name, fn)                                                 \
    BENCHMARK_CAPTURE(BM_Libdeflate, name, fn)->Unit(benchmark::kMillisecond);     \
    BENCHMARK_CAPTURE(BM_Isal, name, fn)->Unit(benchmark::kMillisecond)
#define PEER_PNG_ROWS(name, fn) BENCHMARK_CAPTURE(BM_IsalPngRows, name, fn)->Unit(benchmark::kMillisecond)
#else
#define PEER_COMPRESSORS(name, fn) static_assert(true)
#define PEER_PNG_ROWS(name, fn) static_assert(true)
#endif
void BM_OurEncoderPrefiltered(benchmark::State& state, StripFn strip) { BM_Filtered<OursFast, 6>(state, strip); }

const Strip& workload_sprites() {
    static const Strip strip = load_strip("sprites");
    return strip;
}
const Strip& workload_photo() {
    static const Strip strip = load_strip("photo");
    return strip;
}
const Strip& workload_gif() {
    static const Strip strip = load_strip("gif");
    return strip;
}
const Strip& workload_large() {
    static const Strip strip = load_strip("large");
    return strip;
}

#define COMPRESSORS(name, fn)                                                                 \
    BENCHMARK_CAPTURE(BM_Zlib, name, fn)->Unit(benchmark::kMillisecond);                      \
    PEER_COMPRESSORS(name, fn);                                                               \
    BENCHMARK_CAPTURE(BM_OurEncoderPrefiltered, name, fn)->Unit(benchmark::kMillisecond);     \
    BENCHMARK_CAPTURE(BM_OurPngRows, name, fn)->Unit(benchmark::kMillisecond);                \
    PEER_PNG_ROWS(name, fn);                                                                  \
    BENCHMARK_CAPTURE(BM_RuleFloor, name, fn)->Unit(benchmark::kMillisecond)

COMPRESSORS(Photo, photo);
COMPRESSORS(Sprites, sprites);
COMPRESSORS(WorkloadSprites, workload_sprites);
COMPRESSORS(WorkloadPhoto, workload_photo);
COMPRESSORS(WorkloadGif, workload_gif);
COMPRESSORS(WorkloadLarge, workload_large);

}  // namespace

BENCHMARK_MAIN();
