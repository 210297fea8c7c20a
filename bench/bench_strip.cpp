// SPDX-License-Identifier: MIT
// Composing and writing a strip of 64 sprite-like frames of 256 x 256.
//
//   bench_strip                 the benchmarks; bytes_per_second is raw strip
//                               bytes (width * height * 4) per second; the
//                               gather through the Sub filter beside the
//                               filter over a strip laid out in memory
//   bench_strip --peak-memory   one compose + write in a fresh process, with
//                               its peak resident memory against the budget
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/png/png_encoder.hpp"
#include "codec/deflate/deflate.hpp"
#include "frames.hpp"
#include "strip_writing.hpp"
#include "support/packed_rgba_rows.hpp"

namespace {

// Times making a strip from synthetic frames, filtering its rows, compressing them and writing the
// PNG, and can check the peak memory of one such run instead. make_frames() supplies the pixels
// for each measurement, either composed by compose_strip() or turned into palette indices by
// indexed_strip(). The filter and compression benchmarks come in pairs that differ in where the
// rows come from, so their difference is the cost of gathering rows from separate frames.
// Throughput is reported against STRIP_BYTES, 256 * 256 * 4 * 64 = 16777216 bytes, so a strip of
// another size would make the rates wrong.
constexpr std::uint32_t FRAME_SIDE = 256;
constexpr std::uint32_t FRAME_COUNT = 64;
constexpr std::size_t FRAME_BYTES = std::size_t{FRAME_SIDE} * FRAME_SIDE * 4;
constexpr std::size_t STRIP_BYTES = FRAME_BYTES * FRAME_COUNT;

// A disc that moves from frame to frame on a transparent background, with a
// soft edge, a shaded body and some sensor-like noise in the colours.
std::vector<vantrel::FramePixels> make_frames() {
    // The fixed seed gives the same noise on every call, so benchmarks that call make_frames()
    // separately still work on identical pixels.
    std::mt19937 rng(7);
    std::vector<vantrel::FramePixels> frames;
    frames.reserve(FRAME_COUNT);
    for (std::uint32_t f = 0; f < FRAME_COUNT; ++f) {
        vantrel::FramePixels px(FRAME_BYTES);
        // The centre runs along an ellipse, with cx between 68 and 188. With a radius of 70 the
        // disc can therefore reach past the left or right edge, where the pixel loops simply cut
        // it off.
        const double cx = 128 + 60 * std::cos(f * 0.1);
        const double cy = 128 + 40 * std::sin(f * 0.1);
        for (std::uint32_t y = 0; y < FRAME_SIDE; ++y) {
            for (std::uint32_t x = 0; x < FRAME_SIDE; ++x) {
                std::uint8_t* p = px.data() + (std::size_t{y} * FRAME_SIDE + x) * 4;
                // x and y are unsigned, but cx and cy are doubles, so the subtraction is done in
                // floating point and pixels left of or above the centre give negative differences
                // instead of wrapping.
                const double d = std::hypot(x - cx, y - cy);
                if (d > 70) continue;
                // Noise lies between -4 and 4. It is drawn only for pixels inside the disc, so
                // changing the radius or the path also changes the noise of all later pixels.
                const int noise = static_cast<int>(rng() % 9) - 4;
                p[0] = static_cast<std::uint8_t>(
                    std::clamp(200 - static_cast<int>(d) + noise, 0, 255));
                p[1] =
                    static_cast<std::uint8_t>(std::clamp(static_cast<int>(x / 2) + noise, 0, 255));
                // The sum of unsigned values is cast to int before the noise is added, so that a
                // negative result is clamped to 0. Adding f shifts this channel from frame to
                // frame: y = 100 in frame 10 gives 60 before noise.
                p[2] = static_cast<std::uint8_t>(
                    std::clamp(static_cast<int>(y / 2 + f) + noise, 0, 255));
                // The outer ring fades out: d = 65 gives alpha 200 and d = 70 gives 0. The ring is
                // 6 wide, so the product stays below 240 and fits a byte; a wider ring needs a
                // smaller factor.
                p[3] = d > 64 ? static_cast<std::uint8_t>((70 - d) * 40) : 255;
            }
        }
        frames.push_back(std::move(px));
    }
    return frames;
}

std::string temp_output_path() {
    // An unset and an empty TMPDIR both fall back to /tmp. The process id in the name keeps runs
    // at the same time from writing to one file.
    const char* base = std::getenv("TMPDIR");
    return std::string(base && *base ? base : "/tmp") + "/vantrel-bench-" +
           std::to_string(::getpid()) + ".png";
}

void BM_ComposeStrip(benchmark::State& state) {
    const auto frames = make_frames();
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration moves its frames into compose_strip(), so it needs a new copy, made while
        // the timer is paused. The strip is destroyed at the end of the loop body with the timer
        // running, so its release is part of the measured time.
        auto copy = frames;
        state.ResumeTiming();
        vantrel::StripImage strip =
            vantrel::compose_strip(std::move(copy), FRAME_SIDE, FRAME_SIDE, FRAME_COUNT);
        benchmark::DoNotOptimize(&strip);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * STRIP_BYTES));
}
BENCHMARK(BM_ComposeStrip)->Unit(benchmark::kMillisecond);

// The strip laid out row-major in memory, as it was before its rows were
// gathered from the frames: the yardstick of the gather.
std::vector<std::uint8_t> laid_out(const vantrel::StripImage& strip) {
    // Row y starts at byte y * width * 4 with no padding between rows, the layout the later
    // PackedRgbaRows and compress_rgba_rows calls are given.
    std::vector<std::uint8_t> rgba(std::size_t{strip.width} * strip.height * 4);
    for (std::uint32_t y = 0; y < strip.height; ++y)
        strip.gather(y, 0, strip.width, rgba.data() + std::size_t{y} * strip.width * 4);
    return rgba;
}

// The frames of make_frames() as indexed frames (a GIF's images): each
// distinct colour of a frame one index of a shared palette, as far as 256.
vantrel::StripImage indexed_strip() {
    vantrel::StripBuilder builder = vantrel::StripBuilder::for_frame_size(FRAME_SIDE, FRAME_SIDE);
    vantrel::Palette palette(256, 0);
    for (const vantrel::FramePixels& frame : make_frames()) {
        vantrel::RawBuffer<std::uint8_t> indices(frame.size() / 4);
        for (std::size_t p = 0; p < indices.size(); ++p) {
            std::uint32_t c = 0;
            std::memcpy(&c, frame.data() + p * 4, 4);
            // The index is the XOR of the colour's four bytes: 200, 100, 10, 255 gives 89, and a
            // fully zero pixel gives 0. Colours with the same XOR share an entry, which holds the
            // one written last. XOR ignores byte order, so the index does not depend on
            // endianness.
            const std::uint8_t i = static_cast<std::uint8_t>((c ^ (c >> 8) ^ (c >> 16) ^ (c >> 24)) & 0xFF);
            palette[i] = c;
            indices.data()[p] = i;
        }
        builder.add_frame(vantrel::StripFrame::indexed(std::move(indices), 0), std::uint64_t{FRAME_SIDE} * FRAME_SIDE);
    }
    // The palette is handed over only after the loop, because every frame still writes colours
    // into it.
    builder.add_palette(std::move(palette));
    return builder.finish();
}

// One Sub-filtered pass over every row into a buffer the size of the
// compressor's window piece, from a source of rows.
void filter_every_row(benchmark::State& state, const vantrel::RowSource& rows, std::uint32_t width,
                      std::uint32_t height) {
    // One row buffer is reused for the whole strip, so the measurement covers reading all the rows
    // but writing to a single small destination.
    std::vector<std::uint8_t> out(std::size_t{width} * 4);
    for (auto _ : state) {
        for (std::uint32_t y = 0; y < height; ++y) {
            rows.gather_sub(y, 0, width, out.data());
            // Each row overwrites the last and nothing reads the result. Exposing the pointer and
            // then clobbering memory makes the compiler treat each row's bytes as used, so it
            // cannot drop the stores.
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * STRIP_BYTES));
}

void BM_SubFilterLaidOutStrip(benchmark::State& state) {
    const vantrel::StripImage strip = vantrel::compose_strip(make_frames(), FRAME_SIDE, FRAME_SIDE, FRAME_COUNT);
    const std::vector<std::uint8_t> rgba = laid_out(strip);
    filter_every_row(state, vantrel::test::PackedRgbaRows(rgba, strip.width), strip.width, strip.height);
}
BENCHMARK(BM_SubFilterLaidOutStrip)->Unit(benchmark::kMillisecond);

// Runs the same loop as BM_SubFilterLaidOutStrip but passes the strip itself as the row source, so
// filtering and gathering from the frames happen in one call.
void BM_GatherSubRgbaFrames(benchmark::State& state) {
    const vantrel::StripImage strip = vantrel::compose_strip(make_frames(), FRAME_SIDE, FRAME_SIDE, FRAME_COUNT);
    filter_every_row(state, strip, strip.width, strip.height);
}
BENCHMARK(BM_GatherSubRgbaFrames)->Unit(benchmark::kMillisecond);

// Indexed frames, against their expansion to a laid-out strip as before
// (expanding, then filtering the strip's rows).
void BM_GatherSubIndexedFrames(benchmark::State& state) {
    const vantrel::StripImage strip = indexed_strip();
    filter_every_row(state, strip, strip.width, strip.height);
}
BENCHMARK(BM_GatherSubIndexedFrames)->Unit(benchmark::kMillisecond);

void BM_ExpandThenSubFilterIndexedFrames(benchmark::State& state) {
    const vantrel::StripImage strip = indexed_strip();
    std::vector<std::uint8_t> row(std::size_t{strip.width} * 4);
    std::vector<std::uint8_t> out(row.size());
    for (auto _ : state) {
        for (std::uint32_t y = 0; y < strip.height; ++y) {
            strip.gather(y, 0, strip.width, row.data());
            // The source wraps just the row expanded above, so it is always asked for row 0,
            // whatever y is.
            vantrel::test::PackedRgbaRows(row, strip.width).gather_sub(0, 0, strip.width, out.data());
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * STRIP_BYTES));
}
BENCHMARK(BM_ExpandThenSubFilterIndexedFrames)->Unit(benchmark::kMillisecond);

void BM_CompressRows(benchmark::State& state) {
    const vantrel::StripImage strip =
        vantrel::compose_strip(make_frames(), FRAME_SIDE, FRAME_SIDE, FRAME_COUNT);
    // Declared outside the loop so that the last stream's size is still there for the counter,
    // which shows next to the speed how small the output became.
    std::size_t compressed = 0;
    for (auto _ : state) {
        auto stream = vantrel::compress_png_rows_fast(strip, strip.width, strip.height);
        compressed = stream.size();
        benchmark::DoNotOptimize(stream.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * STRIP_BYTES));
    state.counters["compressed_bytes"] = static_cast<double>(compressed);
}
BENCHMARK(BM_CompressRows)->Unit(benchmark::kMillisecond);

// The counterpart of BM_CompressRows with rows read from one contiguous buffer; laying that buffer
// out happens before the loop and is not timed.
void BM_CompressRowsLaidOutStrip(benchmark::State& state) {
    const vantrel::StripImage strip =
        vantrel::compose_strip(make_frames(), FRAME_SIDE, FRAME_SIDE, FRAME_COUNT);
    const std::vector<std::uint8_t> rgba = laid_out(strip);
    std::size_t compressed = 0;
    for (auto _ : state) {
        auto stream = vantrel::test::compress_rgba_rows(rgba, strip.width, strip.height);
        compressed = stream.size();
        benchmark::DoNotOptimize(stream.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * STRIP_BYTES));
    state.counters["compressed_bytes"] = static_cast<double>(compressed);
}
BENCHMARK(BM_CompressRowsLaidOutStrip)->Unit(benchmark::kMillisecond);

void BM_ComposeAndWrite(benchmark::State& state) {
    const auto frames = make_frames();
    const std::string path = temp_output_path();
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = frames;
        state.ResumeTiming();
        vantrel::StripImage strip =
            vantrel::compose_strip(std::move(copy), FRAME_SIDE, FRAME_SIDE, FRAME_COUNT);
        const vantrel::EncoderInput image{strip, strip.width, strip.height};
        auto written = vantrel::write_image_file(path, image);
        if (!written) {
            // After SkipWithError the loop has to be left explicitly. The break still reaches the
            // unlink below, so the output is removed on this path too.
            state.SkipWithError(written.error().describe().c_str());
            break;
        }
    }
    ::unlink(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * STRIP_BYTES));
}
BENCHMARK(BM_ComposeAndWrite)->Unit(benchmark::kMillisecond);

// Returns a high-water mark that never falls during the life of the process, so freeing memory
// before a second call does not lower the result.
long peak_rss_kib() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // KiB on Linux
}

int peak_memory_report() {
    // Has to be read before the frames are made; otherwise their memory would count as baseline
    // and disappear from the difference.
    const long baseline_kib = peak_rss_kib();
    auto frames = make_frames();
    const std::string path = temp_output_path();
    vantrel::StripImage strip =
        vantrel::compose_strip(std::move(frames), FRAME_SIDE, FRAME_SIDE, FRAME_COUNT);
    const vantrel::EncoderInput image{strip, strip.width, strip.height};
    auto written = vantrel::write_image_file(path, image);
    if (!written) {
        std::fprintf(stderr, "%s\n", written.error().describe().c_str());
        return 1;
    }
    // Read before the file is reopened to find its size, so that the stdio buffers are not part of
    // the peak.
    const long peak_kib = peak_rss_kib();
    FILE* f = std::fopen(path.c_str(), "rb");
    long file_bytes = 0;
    if (f != nullptr) {
        std::fseek(f, 0, SEEK_END);
        file_bytes = std::ftell(f);
        std::fclose(f);
    }
    ::unlink(path.c_str());
    const double mib = 1024.0 * 1024.0;
    const double frames_mib = FRAME_BYTES * FRAME_COUNT / mib;
    const double output_mib = file_bytes / mib;
    // The strip is never laid out: the frames and the output are all a run
    // holds.
    const double budget_mib = (frames_mib + output_mib) * 1.1;
    const double used_mib = (peak_kib - baseline_kib) / 1024.0;
    std::printf("frames %.2f MiB, compressed output %.2f MiB\n", frames_mib, output_mib);
    std::printf("baseline RSS %.2f MiB, peak RSS %.2f MiB, peak above baseline %.2f MiB\n",
                baseline_kib / 1024.0, peak_kib / 1024.0, used_mib);
    std::printf("budget (frames + output) * 1.1 = %.2f MiB: %s\n", budget_mib,
                used_mib <= budget_mib ? "within" : "EXCEEDED");
    // The exit status tells the outcomes apart: 0 within the budget, 2 over it, and 1 when writing
    // the image failed.
    return used_mib <= budget_mib ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // Checked before the benchmark library sees the arguments, since it would report this
        // option as unrecognised, and before any benchmark can raise the process's peak memory.
        if (std::strcmp(argv[i], "--peak-memory") == 0) return peak_memory_report();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
