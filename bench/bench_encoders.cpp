// SPDX-License-Identifier: MIT
// Encoding a strip of 64 sprite-like frames of 256 x 256 (16,384 x 256
// pixels) with each of the other output encoders. bytes_per_second counts raw
// strip bytes (width * height * 4); the output goes to a counting sink.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "encoder_choice.hpp"
#include "support/packed_rgba_rows.hpp"

namespace {

// Frames sit side by side, so one row of the strip crosses all 64 of them. At 4 bytes a pixel it
// holds 16384 * 256 * 4 = 16,777,216 bytes.
constexpr std::uint32_t FRAME_SIDE = 256;
constexpr std::uint32_t FRAME_COUNT = 64;
constexpr std::uint32_t WIDTH = FRAME_SIDE * FRAME_COUNT;
constexpr std::uint32_t HEIGHT = FRAME_SIDE;

// Accepts every write and keeps only its length, so no disk or pipe cost enters the timing.
class CountingWriter final : public vantrel::Writer {
public:
    std::expected<void, vantrel::OsError> write_all(std::span<const std::uint8_t> data) override {
        count_ += data.size();
        return {};
    }
    std::uint64_t count() const { return count_; }

private:
    std::uint64_t count_ = 0;
};

// A shaded disc moving over a transparent background, a few flat-coloured
// details, a soft edge and some noise in the colours.
const std::vector<std::uint8_t>& strip() {
    // Built on the first call and kept. encode() makes that call before its timed loop, so drawing
    // the pixels is not measured.
    static const std::vector<std::uint8_t> pixels = [] {
        std::vector<std::uint8_t> px(std::size_t{WIDTH} * HEIGHT * 4, 0);
        std::mt19937 rng(7);
        for (std::uint32_t f = 0; f < FRAME_COUNT; ++f) {
            const double cx = 128 + 60 * std::cos(f * 0.1);
            const double cy = 128 + 40 * std::sin(f * 0.1);
            for (std::uint32_t y = 0; y < HEIGHT; ++y) {
                for (std::uint32_t x = 0; x < FRAME_SIDE; ++x) {
                    // Rows span the whole strip: for f = 2, y = 1, x = 5 the pixel index is 16384
                    // + 512 + 5 = 16901, at byte 67604.
                    std::uint8_t* p = px.data() + (std::size_t{y} * WIDTH + f * FRAME_SIDE + x) * 4;
                    const double d = std::hypot(x - cx, y - cy);
                    // Tested before the disc, so tiles cover its lower edge. One 8-pixel column in
                    // four is filled, moving 8 pixels left per frame: x = 32 to 39 in frame 0, 24
                    // to 31 in frame 1.
                    if (y > 230 && (x / 8 + f) % 4 == 0) {  // flat tiles
                        p[0] = 40, p[1] = 120, p[2] = 40, p[3] = 255;
                        continue;
                    }
                    if (d > 70) continue;
                    // One value from -4 to 4 shared by the three colours. The clamps matter near x
                    // = 0, where a negative green would wrap to a bright one.
                    const int noise = static_cast<int>(rng() % 9) - 4;
                    p[0] = static_cast<std::uint8_t>(std::clamp(200 - static_cast<int>(d) + noise, 0, 255));
                    p[1] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(x / 2) + noise, 0, 255));
                    p[2] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(y / 2 + f) + noise, 0, 255));
                    // Alpha falls over the outer 6 pixels: d = 65 gives 200, d = 70 gives 0.
                    p[3] = d > 64 ? static_cast<std::uint8_t>((70 - d) * 40) : 255;
                }
            }
        }
        return px;
    }();
    return pixels;
}

// Encodes the strip in the format the extension names.
void encode(benchmark::State& state, const char* extension) {
    const vantrel::test::PackedRgbaRows rows(strip(), WIDTH);
    const vantrel::EncoderInput input{rows, WIDTH, HEIGHT};
    const auto format = vantrel::format_for_extension(extension);
    if (!format) {
        state.SkipWithError("unknown extension");
        return;
    }
    std::uint64_t out_bytes = 0;
    for (auto _ : state) {
        // A new sink for each run, so the count covers one image only.
        CountingWriter sink;
        vantrel::OutputStream out(sink);
        auto r = vantrel::encode_image(*format, out, input);
        // The flush must come before count() is read, since bytes still held in the stream have
        // not reached the sink.
        if (!r || !out.flush()) {
            state.SkipWithError("encoding failed");
            return;
        }
        out_bytes = sink.count();
        benchmark::DoNotOptimize(out_bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(strip().size()));
    state.counters["output_bytes"] = static_cast<double>(out_bytes);
}

BENCHMARK_CAPTURE(encode, jpeg, "jpeg")->Unit(benchmark::kMillisecond);
// Fixed at three iterations instead of letting the library choose the number by elapsed time.
BENCHMARK_CAPTURE(encode, gif, "gif")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(encode, pam, "pam")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, tiff, "tiff")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, tga, "tga")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, bmp, "bmp")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
