// SPDX-License-Identifier: MIT
// Mode "gif" through the built binary: the strip it writes, read back with
// libpng, and the reports of the runs that fail.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/fatal.hpp"
#include "codec/image_error.hpp"
#include "support/gif_builder.hpp"
#include "support/png_oracle.hpp"
#include "support/fatal_report.hpp"
#include "support/baseline_rss.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/walk_animation.hpp"

namespace vantrel::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<std::uint16_t> ramp(std::size_t n, unsigned modulo) {
    std::vector<std::uint16_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint16_t>((i * 5 + i / 3) % modulo);
    return v;
}

// The strip compose_strip makes of these frames: pixel p of frame i at
// column i * w + p % w, row p / w.
Bytes strip_of(const std::vector<Bytes>& frames, std::uint32_t w, std::uint32_t h) {
    const std::size_t strip_w = std::size_t{w} * frames.size();
    Bytes strip(strip_w * h * 4, 0);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        for (std::size_t p = 0; p < frames[i].size() / 4; ++p) {
            const std::size_t x = i * w + p % w, y = p / w;
            std::copy_n(frames[i].begin() + static_cast<std::ptrdiff_t>(p * 4), 4,
                        strip.begin() + static_cast<std::ptrdiff_t>((y * strip_w + x) * 4));
        }
    }
    return strip;
}

std::string decode_failure(const ImageError& e) { return failed_result_message(e.describe()); }

// ---------------------------------------------------------------- strips

struct StripCase {
    const char* name;
    Bytes gif;
    std::uint32_t width, height;  // of the strip
    Bytes pixels;
};

std::vector<StripCase> strip_cases() {
    std::vector<StripCase> cases;
    {
        // Three frames on a 4 x 3 screen: transparency, an interlaced image
        // with its own table placed off the origin, and a smaller image.
        const Palette local = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
        auto a = ramp(12, 4), b = ramp(12, 3), c = ramp(6, 4);
        GifBuilder g(4, 3, FOUR_COLOURS);
        g.gce(1).image(gif_frame(4, 3, a));
        GifFrame fb = gif_frame(4, 3, b);
        fb.interlaced = true;
        fb.local_table = local;
        fb.left = 5;
        fb.top = 5;
        g.image(fb);
        g.image(gif_frame(2, 3, c));
        cases.push_back({"three frames", g.trailer().take(), 12, 3,
                         strip_of({expected_rgba(a, FOUR_COLOURS, 1), expected_rgba(b, local), expected_rgba(c, FOUR_COLOURS)}, 4, 3)});
    }
    {
        auto a = ramp(100, 4);
        GifBuilder g(20, 20, FOUR_COLOURS);
        g.image(gif_frame(10, 10, a));
        // Rows 0 to 4 each hold two of the image's rows; the rest stays clear.
        cases.push_back({"10 x 10 on a 20 x 20 screen", g.trailer().take(), 20, 20,
                         strip_of({expected_rgba(a, FOUR_COLOURS)}, 20, 20)});
    }
    {
        auto a = ramp(200, 4);
        GifBuilder g(20, 10, FOUR_COLOURS);
        g.image(gif_frame(40, 5, a));
        cases.push_back({"40 x 5 on a 20 x 10 screen", g.trailer().take(), 20, 10, strip_of({expected_rgba(a, FOUR_COLOURS)}, 20, 10)});
    }
    {
        // Consecutive images that share a colour map and ones that do not: a
        // transparent index, a local table, then the first map again; an
        // image without pixels keeps its slot clear.
        const Palette local = {{1, 2, 3}, {4, 5, 6}};
        auto a = ramp(6, 4), b = ramp(6, 4), c = ramp(6, 4), d = ramp(6, 2), e = ramp(6, 4);
        GifBuilder g(3, 2, FOUR_COLOURS);
        g.image(gif_frame(3, 2, a)).image(gif_frame(3, 2, b)).gce(2).image(gif_frame(3, 2, c));
        GifFrame fd = gif_frame(3, 2, d);
        fd.local_table = local;
        g.image(fd).image(gif_frame(0, 4, {})).image(gif_frame(3, 2, e));
        cases.push_back({"colour maps shared and changing", g.trailer().take(), 18, 2,
                         strip_of({expected_rgba(a, FOUR_COLOURS), expected_rgba(b, FOUR_COLOURS), expected_rgba(c, FOUR_COLOURS, 2),
                                   expected_rgba(d, local), Bytes{}, expected_rgba(e, FOUR_COLOURS)},
                                  3, 2)});
    }
    {
        // LZW Minimum Code Size 9: two bytes per index, and literal codes past
        // the table give (0, 0, 0, 0).
        std::vector<std::uint16_t> idx = {0, 300, 3, 511, 1, 2};
        GifFrame f = gif_frame(3, 2, idx);
        f.min_code_size = 9;
        GifBuilder g(3, 2, FOUR_COLOURS);
        g.gce(1).image(f);
        cases.push_back({"code size 9", g.trailer().take(), 3, 2, expected_rgba(idx, FOUR_COLOURS, 1)});
    }
    {
        const WalkAnimation walk = walk_animation();
        std::vector<Bytes> frames;
        for (const auto& f : walk.frames) frames.push_back(expected_rgba(f, walk.palette, WalkAnimation::TRANSPARENT));
        cases.push_back({"walk example", walk_animation_gif(walk), 32 * 6, 32, strip_of(frames, 32, 32)});
    }
    return cases;
}

TEST(GifMode, StripHoldsEveryImageInFileOrder) {
    for (const auto& c : strip_cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string input = dir.write("in.gif", c.gif);
        const std::string output = dir / "strip.png";
        RunResult r = run_vantrel({"gif", input, "-o", output});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "Animation frames exported to file at " + output + "\n");
        EXPECT_EQ(r.err, "");
        OraclePng png = read_png_file_rgba8(output);
        EXPECT_EQ(png.width, c.width);
        EXPECT_EQ(png.height, c.height);
        EXPECT_TRUE(png.rgba == c.pixels);
    }
}

// The command of the quick start, on the committed example. The output needs
// its "./": a bare file name has an empty parent, which validation refuses.
TEST(GifMode, QuickStartExample) {
    const std::string example = std::string(VANTREL_SOURCE_DIR) + "/examples/walk.gif";
    const WalkAnimation walk = walk_animation();
    EXPECT_TRUE(read_file(example) == walk_animation_gif(walk))
        << "examples/walk.gif is out of date: rebuild it with examples/make_walk_gif.cpp";
    TempDir dir;
    RunOptions options;
    options.args = {"gif", example, "-o", "./walk-strip.png"};
    options.cwd = dir.path();
    RunResult r = run_vantrel(options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Animation frames exported to file at ./walk-strip.png\n");
    OraclePng png = read_png_file_rgba8(dir / "walk-strip.png");
    EXPECT_EQ(png.width, 192u);
    EXPECT_EQ(png.height, 32u);
    EXPECT_EQ(png.rgba.size(), std::size_t{192} * 32 * 4);
}

TEST(GifMode, DefaultOutputBesideTheGif) {
    TempDir dir;
    dir.mkdir("anim");
    const std::string input = dir.write("anim/in.gif", GifBuilder(2, 1, FOUR_COLOURS).image(gif_frame(2, 1, {0, 3})).trailer().take());
    RunResult r = run_vantrel({"gif", input});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Animation frames exported to file at " + dir.path() + "/anim/animation.png\n");
    EXPECT_EQ(read_png_file_rgba8(dir / "anim/animation.png").rgba, (Bytes{255, 0, 0, 255, 255, 255, 255, 255}));
}

// ---------------------------------------------------------------- failures

// No image: the strip is 0 pixels wide, which the PNG encoder refuses after
// the file has been created.
TEST(GifMode, NoImageEndsInZeroWidth) {
    TempDir dir;
    const std::string input = dir.write("in.gif", GifBuilder(8, 8, FOUR_COLOURS).comment("empty").trailer().take());
    const std::string output = dir / "out.png";
    RunResult r = run_vantrel({"gif", input, "-o", output});
    expect_fatal(r, failed_result_message(ImageError::io(IoKind::Other, "Zero width not allowed").describe()),
                 "src/gif_to_frames.cpp");
    ASSERT_TRUE(file_exists(output));
    EXPECT_TRUE(read_file(output).empty());
}

// Output names the writer refuses, with the exact report of each. The
// writer settles the format before it touches the path, so those leave no
// file and an existing one as it was; the PNM subtypes and farbfeld reach
// their encoders, which refuse an RGBA strip, even a grey and opaque one,
// in a file created (or truncated) and left empty.
struct RefusedOutput {
    const char* name;  // of the case
    const char* output;
    const char* rendering;
    bool leaves_empty_file;
};

class RefusedOutputFormats : public ::testing::TestWithParam<RefusedOutput> {};

TEST_P(RefusedOutputFormats, AreFatalAndLeaveThePathAsTheWriterFoundIt) {
    const RefusedOutput& c = GetParam();
    TempDir dir;
    const Palette grey = {{128, 128, 128}, {60, 60, 60}};
    const std::string input = dir.write("in.gif", GifBuilder(2, 1, grey).image(gif_frame(2, 1, {0, 1})).trailer().take());
    const std::string output = dir / c.output;
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over an existing file" : "at a free path");
        if (existing) dir.write(c.output, std::string("keep me"));
        expect_fatal(run_vantrel({"gif", input, "-o", output}), failed_result_message(c.rendering),
                     "src/gif_to_frames.cpp");
        if (c.leaves_empty_file) {
            ASSERT_TRUE(file_exists(output));
            EXPECT_TRUE(read_file(output).empty());
        } else if (existing) {
            const Bytes left = read_file(output);
            EXPECT_EQ(std::string(left.begin(), left.end()), "keep me");
        } else {
            EXPECT_FALSE(file_exists(output));
        }
    }
}

constexpr const char* NOT_DETERMINED = "Unsupported image format: the format could not be determined";
constexpr const char* PNM_REFUSAL = "Parameter error: Color type can not be represented in the chosen format";
constexpr const char* FARBFELD_REFUSAL = "Unsupported: the farbfeld format does not support the color type Rgba8";

INSTANTIATE_TEST_SUITE_P(
    Outputs, RefusedOutputFormats,
    ::testing::Values(
        RefusedOutput{"no_extension", "strip", NOT_DETERMINED, false},
        RefusedOutput{"dot_png_alone", ".png", NOT_DETERMINED, false},
        RefusedOutput{"txt_after_png", "strip.png.txt",
                      "Unsupported image format: the file extension \"txt\" names no known image format", false},
        RefusedOutput{"empty_extension", "strip.",
                      "Unsupported image format: the file extension \"\" names no known image format", false},
        RefusedOutput{"txt_in_capitals", "strip.TXT",
                      "Unsupported image format: the file extension \"TXT\" names no known image format", false},
        RefusedOutput{"extension_not_utf8", "strip.\xFFpng",
                      "Unsupported image format: the file extension \"\xEF\xBF\xBDpng\" names no known image format",
                      false},
        RefusedOutput{"webp", "strip.webp", "Unsupported image format: WebP images cannot be written", false},
        RefusedOutput{"dds", "strip.DDS", "Unsupported image format: DDS images cannot be written", false},
        RefusedOutput{"hdr", "strip.hdr", "Unsupported image format: Radiance HDR images cannot be written", false},
        RefusedOutput{"avif", "strip.Avif", "Unsupported image format: AVIF images cannot be written", false},
        RefusedOutput{"pbm", "strip.pbm", PNM_REFUSAL, true},
        RefusedOutput{"pgm", "strip.pgm", PNM_REFUSAL, true},
        RefusedOutput{"ppm", "strip.PPM", PNM_REFUSAL, true},
        RefusedOutput{"ff", "strip.ff", FARBFELD_REFUSAL, true},
        RefusedOutput{"farbfeld", "strip.farbfeld", FARBFELD_REFUSAL, true}),
    [](const ::testing::TestParamInfo<RefusedOutput>& info) { return std::string(info.param.name); });

TEST(GifMode, ImageLargerThanTheScreenEndsInComposition) {
    TempDir dir;
    const std::string input = dir.write("in.gif", GifBuilder(20, 20, FOUR_COLOURS).image(gif_frame(30, 30, ramp(900, 4))).trailer().take());
    const std::string output = dir / "out.png";
    RunResult r = run_vantrel({"gif", input, "-o", output});
    expect_fatal(r, "Image index (0, 20) out of bounds (20, 20)", "src/frames.cpp");
    EXPECT_FALSE(file_exists(output));
}

// A decoding failure is reported from the driver and leaves the output path
// as it was: not created, or an existing file untouched.
TEST(GifMode, DecodeFailuresLeaveTheOutputAlone) {
    const Bytes valid = GifBuilder(2, 2, FOUR_COLOURS).image(gif_frame(2, 2, {0, 1, 2, 3})).trailer().take();
    struct Case {
        const char* name;
        Bytes gif;
        ImageError error;
    };
    Bytes no_trailer = valid;
    no_trailer.pop_back();
    GifFrame bad_code = gif_frame(2, 2, {});
    bad_code.code_stream = lzw_pack_codes(std::vector<std::uint16_t>{4, 0, 7, 5}, 2);
    GifFrame no_end = gif_frame(2, 2, {0, 1, 2, 3});
    no_end.lzw.end_code = false;
    GifFrame huge = gif_frame(5000, 2501, {});
    huge.data_blocks = Bytes{0};
    const Case cases[] = {
        {"not a GIF", Bytes{'P', 'N', 'G', '8', '9', 'a', 0}, ImageError::decoding("GIF", "malformed GIF header")},
        {"header only", Bytes{'G', 'I', 'F', '8', '9', 'a'}, ImageError::decoding("GIF", "unexpected EOF")},
        {"no trailer", no_trailer, ImageError::decoding("GIF", "unexpected EOF")},
        {"undefined code", GifBuilder(2, 2, FOUR_COLOURS).image(bad_code).trailer().take(),
         ImageError::io(IoKind::InvalidData, "InvalidCode")},
        {"no end code", GifBuilder(2, 2, FOUR_COLOURS).image(no_end).trailer().take(),
         ImageError::io(IoKind::InvalidData, "No end code in lzw stream")},
        {"too large", GifBuilder(2, 2, FOUR_COLOURS).image(huge).trailer().take(),
         ImageError::decoding("GIF", "image is too large to decode")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string input = dir.write("in.gif", c.gif);
        RunResult r = run_vantrel({"gif", input, "-o", dir / "new.png"});
        expect_fatal(r, decode_failure(c.error), "src/gif_to_frames.cpp");
        EXPECT_FALSE(file_exists(dir / "new.png"));
        const std::string kept = dir.write("kept.png", "keep me");
        r = run_vantrel({"gif", input, "-o", kept});
        EXPECT_EQ(r.status, 101);
        EXPECT_EQ(read_file(kept), (Bytes{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    }
}

// An image may declare up to 12,500,000 pixels, but memory is taken only for
// the pixels its data really holds, and the strip only once every image has
// decoded: a small file that declares large images ends in the decoder's own
// error without the memory the header asks for. The bound is relative to a
// run on a one-pixel file, so that it holds under the sanitizers too.
TEST(GifMode, MemoryFollowsTheDataNotTheHeader) {
    auto codes = [](std::uint16_t w, std::uint16_t h, std::vector<std::uint16_t> c) {
        GifFrame f = gif_frame(w, h, {});
        f.code_stream = lzw_pack_codes(c, 2);  // clear code 4, end code 5
        return f;
    };
    Bytes cut = GifBuilder(8, 8, FOUR_COLOURS).image(codes(5000, 2500, {4, 0, 1, 2, 3, 6, 7})).take();
    cut.resize(cut.size() - 2);  // inside the last sub-block
    GifBuilder screen(65535, 65535, FOUR_COLOURS);
    for (int i = 0; i < 3; ++i) screen.image(gif_frame(1, 1, {2}));
    struct Case {
        const char* name;
        Bytes gif;
        ImageError error;
    };
    const Case cases[] = {
        {"no end code", GifBuilder(8, 8, FOUR_COLOURS).image(codes(5000, 2500, {4, 0, 1, 2, 3, 6, 7})).trailer().take(),
         ImageError::io(IoKind::InvalidData, "No end code in lzw stream")},
        {"end code early", GifBuilder(8, 8, FOUR_COLOURS).image(codes(5000, 2500, {4, 0, 1, 2, 3, 5})).trailer().take(),
         ImageError::decoding("GIF", "image truncated")},
        {"undefined code", GifBuilder(8, 8, FOUR_COLOURS).image(codes(5000, 2500, {4, 0, 7, 5})).trailer().take(),
         ImageError::io(IoKind::InvalidData, "InvalidCode")},
        {"file cut in the image data", cut, ImageError::decoding("GIF", "unexpected EOF")},
        {"three images on a 65535 x 65535 screen, no trailer", screen.take(),
         ImageError::decoding("GIF", "unexpected EOF")},
    };
    TempDir dir;
    const long baseline_kib = baseline_peak_rss_kib(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir.write("in.gif", c.gif);
        ASSERT_LT(c.gif.size(), 1000u);
        RunResult r = run_vantrel({"gif", input, "-o", dir / "out.png"});
        expect_fatal(r, decode_failure(c.error), "src/gif_to_frames.cpp");
        EXPECT_LT(r.peak_rss_kib, baseline_kib + 8 * 1024);
        EXPECT_FALSE(file_exists(dir / "out.png"));
    }
}

// Images far smaller than the screen leave most of their slots empty: the
// empty part is transparent black that is written as the rows are gathered,
// never stored nor read, so the run takes no memory for it, whatever the
// kernel does with pages that are only read.
TEST(GifMode, SmallImagesOnALargeScreenTakeNoMemoryForTheEmptySlots) {
    GifBuilder gif(2048, 2048, FOUR_COLOURS);
    for (int i = 0; i < 2; ++i) gif.image(gif_frame(1, 1, {1}));
    TempDir dir;
    const long baseline_kib = baseline_peak_rss_kib(dir);
    const std::string input = dir.write("in.gif", gif.trailer().take());
    RunResult r = run_vantrel({"gif", input, "-o", dir / "out.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(r.peak_rss_kib, baseline_kib + 16 * 1024);  // the strip would be 32 MiB
    const OraclePng png = read_png_file_rgba8(dir / "out.png");
    ASSERT_EQ(png.width, 4096u);
    ASSERT_EQ(png.height, 2048u);
    Bytes expected(std::size_t{4096} * 2048 * 4, 0);
    const std::vector<std::uint16_t> one_pixel = {1};
    const Bytes colour = expected_rgba(one_pixel, FOUR_COLOURS);
    for (std::size_t x : {0, 2048}) std::copy_n(colour.begin(), 4, expected.begin() + x * 4);
    EXPECT_TRUE(png.rgba == expected);
}

// Input that cannot be read is reported with the system's error: a file
// without read permission fails to open, a directory named like a GIF opens
// but cannot be read.
TEST(GifMode, UnreadableInputIsTheSystemError) {
    TempDir dir;
    const std::string locked = dir.write("locked.gif", GifBuilder(1, 1, FOUR_COLOURS).trailer().take());
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    const std::string directory = dir.mkdir("x.gif");
    for (const auto& [input, code] : {std::pair{locked, EACCES}, std::pair{directory, EISDIR}}) {
        SCOPED_TRACE(input);
        RunOptions options;
        options.args = {"gif", input, "-o", dir / "out.png"};
        options.honour_file_permissions = true;
        RunResult r = run_vantrel(options);
        expect_fatal(r, decode_failure(ImageError::io(OsError{code})), "src/gif_to_frames.cpp");
        EXPECT_FALSE(file_exists(dir / "out.png"));
    }
}

}  // namespace
}  // namespace vantrel::test
