// SPDX-License-Identifier: MIT
// The strip through the built binary, in both modes: the refusals of
// composing, and the memory a run takes as its frames arrive, bounded by the
// peak RSS or by a limit on the address space.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <zlib.h>

#include "base/fatal.hpp"
#include "support/gif_builder.hpp"
#include "support/png_builder.hpp"
#include "support/png_oracle.hpp"
#include "support/fatal_report.hpp"
#include "support/baseline_rss.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;  // its shadow memory is counted in RSS and needs the address space
#else
constexpr bool SANITIZED = false;
#endif

const std::string GIF_DRIVER = "src/gif_to_frames.cpp";
const std::string FOLDER_DRIVER = "src/png_folder_to_frames.cpp";
const std::string COMPOSITION = "src/frames.cpp";

// A greyscale PNG of zeros, 8 bits (or 1 bit) per pixel: a small file
// whatever its size.
Bytes grey_zeros(std::uint32_t width, std::uint32_t height, std::uint8_t depth = 8) {
    const std::size_t row = (std::size_t{width} * depth + 7) / 8 + 1;
    return PngBuilder().ihdr(width, height, depth, 0).idat(zlib_of_zeros(row * height)).iend().bytes();
}

// The same for RGBA, 8 bits per sample: 4 bytes a pixel as decoded too.
Bytes rgba_zeros(std::uint32_t width, std::uint32_t height) {
    const std::size_t row = std::size_t{width} * 4 + 1;
    return PngBuilder().ihdr(width, height, 8, 6).idat(zlib_of_zeros(row * height)).iend().bytes();
}

// A folder of these frames, named in the order given.
std::string write_folder(TempDir& dir, const std::vector<Bytes>& frames) {
    const std::string folder = dir.mkdir("in");
    for (std::size_t i = 0; i < frames.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "in/f%06zu.png", i);
        dir.write(name, frames[i]);
    }
    return folder;
}

std::string out_of_bounds(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    return "Image index (" + std::to_string(x) + ", " + std::to_string(y) + ") out of bounds (" +
           std::to_string(w) + ", " + std::to_string(h) + ")";
}

// ------------------------------------------------------ composition refusals

struct Refusal {
    const char* name;
    const char* mode;
    // Writes the input into the directory and gives its path.
    std::function<std::string(TempDir&)> input;
    std::string message;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class CompositionRefusal : public ::testing::TestWithParam<Refusal> {};

// Frames that the strip cannot hold end the run in composition, whichever
// mode read them, with no output written and without the memory the frames
// would take if they were kept (the address space is limited).
TEST_P(CompositionRefusal, EndsTheRunFromTheFramesModule) {
    const Refusal& c = GetParam();
    TempDir dir;
    RunOptions o;
    o.args = {c.mode, c.input(dir), "-o", dir / "out.png"};
    if (!SANITIZED) o.address_space_limit = 1ul << 30;
    expect_fatal(run_vantrel(o), c.message, COMPOSITION);
    EXPECT_FALSE(file_exists(dir / "out.png"));
}

std::string gif_of(TempDir& dir, GifBuilder gif) { return dir.write("in.gif", gif.trailer().take()); }

INSTANTIATE_TEST_SUITE_P(
    BothModes, CompositionRefusal,
    ::testing::Values(
        Refusal{"GifImageLargerThanTheScreen", "gif",
                [](TempDir& dir) {
                    return gif_of(dir, GifBuilder(20, 20, FOUR_COLOURS)
                                           .image(gif_frame(1, 1, {0}))
                                           .image(gif_frame(30, 30, std::vector<std::uint16_t>(900, 1))));
                },
                out_of_bounds(20, 20, 40, 20)},
        Refusal{"GifScreenOfZeroWidth", "gif",
                [](TempDir& dir) {
                    return gif_of(dir, GifBuilder(0, 5, FOUR_COLOURS)
                                           .image(gif_frame(0, 0, {}))
                                           .image(gif_frame(2, 2, {0, 1, 2, 3})));
                },
                remainder_by_zero_message()},
        Refusal{"GifScreenOfZeroHeight", "gif",
                [](TempDir& dir) {
                    return gif_of(dir, GifBuilder(3, 0, FOUR_COLOURS)
                                           .image(gif_frame(0, 0, {}))
                                           .image(gif_frame(1, 1, {2})));
                },
                out_of_bounds(3, 0, 6, 0)},
        // 1025 frames of 2^22 columns: the strip's width wraps round 2^32 to
        // 2^22, so the second frame starts past its right edge. Kept, the
        // frames would take 16 GiB.
        Refusal{"FolderWidthWrapsRound", "png_folder",
                [](TempDir& dir) {
                    return write_folder(dir, std::vector<Bytes>(1025, grey_zeros(1u << 22, 1, 1)));
                },
                out_of_bounds(1u << 22, 0, 1u << 22, 1)}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------- memory of the strip

// A large first frame followed by frames of another size: the run ends at
// the second file with the size error, whatever the number of files, having
// taken memory for the first frame only (not for a strip of that frame times
// the entry count). With an address space too small for such a strip, the
// same.
TEST(StripMemory, SizeMismatchAfterALargeFirstFrame) {
    struct Case {
        const char* name;
        unsigned small_frames;
        bool limit_address_space;
    };
    const Case cases[] = {
        {"9 more files", 9, false},
        {"999 more files", 999, false},
        {"999 more files in 1 GiB of address space", 999, true},
    };
    const Bytes big = grey_zeros(4096, 4096);
    const Bytes tiny = grey_zeros(1, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.limit_address_space && SANITIZED) continue;
        TempDir dir;
        std::vector<Bytes> frames(c.small_frames + 1, tiny);
        frames[0] = big;
        RunOptions o;
        o.args = {"png_folder", write_folder(dir, frames), "-o", dir / "out.png"};
        if (c.limit_address_space) o.address_space_limit = 1ul << 30;
        const RunResult r = run_vantrel(o);
        expect_fatal(r, "Frames must be all the same size", FOLDER_DRIVER);
        // The first frame is 64 MiB as RGBA.
        if (!SANITIZED) {
            EXPECT_LT(r.peak_rss_kib, (64 + 32) * 1024);
        }
        EXPECT_FALSE(file_exists(dir / "out.png"));
    }
}

// A lone truecolour frame is decoded row by row into the strip: the run
// holds the 64 MiB strip and the small output, not the frame's samples
// beside it.
TEST(StripMemory, LoneTruecolourFrameHoldsOnlyTheStrip) {
    if (SANITIZED) GTEST_SKIP() << "AddressSanitizer's shadow memory is counted in RSS";
    TempDir dir;
    const std::size_t row = std::size_t{4096} * 3 + 1;
    const Bytes frame = PngBuilder().ihdr(4096, 4096, 8, 2).idat(zlib_of_zeros(row * 4096)).iend().bytes();
    const RunResult r = run_vantrel({"png_folder", write_folder(dir, {frame}), "-o", dir / "out.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(r.peak_rss_kib, (64 + 16) * 1024);
}

// When the memory of a valid frame cannot be had, every frame is still
// decoded and checked: the run ends with the out-of-memory line naming the
// frame's bytes (and the abort signal), or with the error of a later frame if
// there is one.
TEST(StripMemory, StripTooLargeForMemoryIsReportedAfterEveryFrame) {
    if (SANITIZED) GTEST_SKIP() << "AddressSanitizer needs more address space than the limit";
    struct Case {
        const char* name;
        Bytes second;
        std::optional<std::string> message;  // none: the out-of-memory line
    };
    Bytes cut = rgba_zeros(8192, 8192);
    cut.resize(cut.size() / 2);
    const Case cases[] = {
        {"valid frames", rgba_zeros(8192, 8192), std::nullopt},
        {"second frame of another size", rgba_zeros(8192, 8191), "Frames must be all the same size"},
        {"second frame cut short", cut, failed_result_message("Format error decoding PNG: unexpected EOF")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        RunOptions o;
        o.args = {"png_folder", write_folder(dir, {rgba_zeros(8192, 8192), c.second}), "-o", dir / "out.png"};
        // Enough for one frame (256 MiB as RGBA), not for two.
        o.address_space_limit = 400ul << 20;
        const RunResult r = run_vantrel(o);
        if (c.message) {
            expect_fatal(r, *c.message, FOLDER_DRIVER);
        } else {
            EXPECT_EQ(r.signal, SIGABRT);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "memory allocation of 268435456 bytes failed\n");
        }
        EXPECT_FALSE(file_exists(dir / "out.png"));
    }
}

// ------------------------------------------------------- held GIF images

// Until the Trailer gives the frame count, the images are held as their
// colour indices: a file of many one-pixel images takes little more than the
// indices, whether they share the global table, alternate between two local
// tables (each kept once), or use wide indices (2048 colours each). The
// bound is relative to a run on a one-pixel file.
TEST(StripMemory, HeldGifImagesTakeLittleBeyondTheirIndices) {
    if (SANITIZED) GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine, counted in RSS";
    constexpr int IMAGES = 20000;
    const Palette other = {{9, 9, 9}, {200, 100, 50}};
    struct Case {
        const char* name;
        std::function<GifFrame(int)> image;
    };
    const Case cases[] = {
        {"global table", [](int) { return gif_frame(1, 1, {1}); }},
        {"alternating local tables",
         [&](int i) {
             GifFrame f = gif_frame(1, 1, {1});
             f.local_table = i % 2 ? other : FOUR_COLOURS;
             return f;
         }},
        {"wide indices",
         [](int) {
             GifFrame f = gif_frame(1, 1, {1});
             f.min_code_size = 11;
             return f;
         }},
    };
    TempDir dir;
    const long baseline_kib = baseline_peak_rss_kib(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifBuilder gif(1, 1, FOUR_COLOURS);
        for (int i = 0; i < IMAGES; ++i) gif.image(c.image(i));
        const std::string input = dir.write("in.gif", gif.trailer().take());
        const RunResult r = run_vantrel({"gif", input, "-o", dir / "out.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_LT(r.peak_rss_kib, baseline_kib + 10 * 1024);
    }
}

// ------------------------------------------------------ rows gathered

// The first `bytes` bytes that the zlib stream of a PNG file inflates to.
Bytes inflated_prefix(const std::string& png_path, std::size_t bytes) {
    const Bytes stream = png_zlib_stream(read_file(png_path));
    Bytes out(bytes);
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    while (z.avail_out > 0 && inflate(&z, Z_NO_FLUSH) == Z_OK) {
    }
    EXPECT_EQ(z.avail_out, 0u);
    inflateEnd(&z);
    return out;
}

// One pixel on the largest screen a GIF can declare: its 17 GB of
// transparent black are never stored nor read, only written into the
// compressor's window, so the run holds little more than the compressed
// output, and asks for no address space in proportion to the screen.
// (Checked here: the first two rows of the stream.)
TEST(StripMemory, OnePixelOnTheLargestScreenTakesNoStripMemory) {
    if (SANITIZED) GTEST_SKIP() << "17 GB through the instrumented compressor take minutes";
    TempDir dir;
    const std::string input =
        dir.write("in.gif", GifBuilder(65535, 65535, FOUR_COLOURS).image(gif_frame(1, 1, {3})).trailer().take());
    RunOptions o;
    o.args = {"gif", input, "-o", dir / "out.png"};
    o.address_space_limit = 1ul << 30;
    o.time_limit_seconds = 60;
    const RunResult r = run_vantrel(o);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Animation frames exported to file at " + (dir / "out.png") + "\n");
    EXPECT_LT(r.peak_rss_kib, 64 * 1024);
    const Bytes file = read_file(dir / "out.png");
    ASSERT_GT(file.size(), 24u);
    const Bytes ihdr_size(file.begin() + 16, file.begin() + 24);  // width, height
    EXPECT_EQ(ihdr_size, (Bytes{0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF}));
    const std::size_t row = std::size_t{65535} * 4 + 1;
    Bytes expected(2 * row, 0);
    expected[0] = expected[row] = 1;  // Sub
    for (int k = 0; k < 4; ++k) {
        expected[1 + k] = 255;  // white
        expected[5 + k] = 1;    // back to transparent black
    }
    EXPECT_TRUE(inflated_prefix(dir / "out.png", 2 * row) == expected);
}

// Full-screen GIF images are held as their indices, a quarter of their RGBA:
// the run takes no more than the indices, the output and a few MiB. (A
// strip laid out in RGBA would take 40 MiB.)
TEST(StripMemory, GifImagesTakeTheirIndicesNotAnRgbaStrip) {
    if (SANITIZED) GTEST_SKIP() << "AddressSanitizer's shadow memory is counted in RSS";
    TempDir dir;
    const long baseline_kib = baseline_peak_rss_kib(dir);
    constexpr std::uint16_t SIDE = 512;
    constexpr int IMAGES = 40;
    GifBuilder gif(SIDE, SIDE, FOUR_COLOURS);
    for (int i = 0; i < IMAGES; ++i) {
        std::vector<std::uint16_t> indices(std::size_t{SIDE} * SIDE);
        for (std::size_t p = 0; p < indices.size(); ++p)
            indices[p] = static_cast<std::uint16_t>((p % SIDE / 64 + p / SIDE / 64 + i) % 4);
        gif.image(gif_frame(SIDE, SIDE, std::move(indices)));
    }
    const std::string input = dir.write("in.gif", gif.trailer().take());
    const RunResult r = run_vantrel({"gif", input, "-o", dir / "out.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const long indices_kib = long{SIDE} * SIDE * IMAGES / 1024;
    const long output_kib = static_cast<long>(read_file(dir / "out.png").size() / 1024);
    EXPECT_LT(r.peak_rss_kib, baseline_kib + indices_kib + output_kib + 8 * 1024);
}

// Frames of a folder are kept as they arrive: the run holds the frames and
// the output, no strip beside them.
TEST(StripMemory, FolderFramesAreAllARunHolds) {
    if (SANITIZED) GTEST_SKIP() << "AddressSanitizer's shadow memory is counted in RSS";
    TempDir dir;
    const long baseline_kib = baseline_peak_rss_kib(dir);
    TempDir frames_dir;
    constexpr int FRAMES = 4;
    const RunResult r = run_vantrel(
        {"png_folder", write_folder(frames_dir, std::vector<Bytes>(FRAMES, grey_zeros(2048, 2048))), "-o",
         frames_dir / "out.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const long held_kib = long{2048} * 2048 * 4 * FRAMES / 1024;
    const long output_kib = static_cast<long>(read_file(frames_dir / "out.png").size() / 1024);
    EXPECT_LT(r.peak_rss_kib, baseline_kib + held_kib + output_kib + 8 * 1024);
}

}  // namespace
}  // namespace vantrel::test
