// SPDX-License-Identifier: MIT
// Mode "png_folder" seen from outside: the order of the frames, the PNG kinds
// a folder may mix, and the fatal errors of the driver with their location.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "support/png_builder.hpp"
#include "support/png_oracle.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::test {
namespace {

const std::string FAILED = "an operation returned an error: ";
const std::string NOTE =
    "note: set the environment variable VANTREL_BACKTRACE=1 to print a backtrace of the call "
    "stack\n";

// An 8-bit RGBA image filled with one colour.
Bytes solid_png(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g = 0,
                std::uint8_t b = 0, std::uint8_t a = 255) {
    SimplePng desc;
    desc.image = RawImage{w, h, 32, {}};
    for (std::uint32_t i = 0; i < w * h; ++i)
        desc.image.data.insert(desc.image.data.end(), {r, g, b, a});
    desc.depth = 8;
    desc.color_type = 6;
    return build_png(desc);
}

// The report must name the driver's module.
void expect_fatal(const RunResult& r, const std::string& message) {
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(r.out, "");
    const std::regex shape(
        "thread 'main' stopped at '(.*)', src/png_folder_to_frames\\.cpp:[0-9]+:[0-9]+\n");
    const std::string first_line = r.err.substr(0, r.err.find('\n') + 1);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(first_line, m, shape)) << r.err;
    EXPECT_EQ(m[1].str(), message);
    EXPECT_EQ(r.err.substr(first_line.size()), NOTE);
}

RunResult run_folder(const TempDir& dir, const std::string& folder, const std::string& output) {
    return run_vantrel({"png_folder", dir / folder, "-o", dir / output});
}

TEST(PngFolderMode, FramesInByteOrderOfTheirNames) {
    const std::vector<std::vector<std::string>> orders = {
        {"frame1.png", "frame10.png", "frame2.png"},
        {"B.png", "Walk.png", "_x.png", "a.png"},
        {"frame-2.png", "frame.png", "frame1.png"},
        {"a.png", "a.png.png", "z.png", "\xC3\xA9t\xC3\xA9.png"},
    };
    for (const auto& names : orders) {
        TempDir dir;
        // Written in reverse so that creation order says nothing.
        for (std::size_t i = names.size(); i-- > 0;)
            dir.write("in/" + names[i], solid_png(3, 2, static_cast<std::uint8_t>(10 * (i + 1))));
        RunResult r = run_folder(dir, "in", "strip.png");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "Animation frames exported to file at " + (dir / "strip.png") + "\n");
        EXPECT_EQ(r.err, "");
        OraclePng strip = read_png_file_rgba8(dir / "strip.png");
        ASSERT_EQ(strip.width, 3 * names.size());
        ASSERT_EQ(strip.height, 2u);
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(strip.rgba[i * 3 * 4], 10 * (i + 1)) << names[i];
    }
}

// A strip of several MiB, which gets a mapping of its own that is brought in
// at once: every frame lands whole in its slot, and nothing else is written.
TEST(PngFolderMode, FramesFillAStripOfItsOwnMapping) {
    const std::uint32_t w = 600, h = 500, n = 3;  // a strip of 3.6 MB
    TempDir dir;
    auto pixel = [](std::uint32_t i, std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x + 40 * i), static_cast<std::uint8_t>(y),
                                           static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(255 - i)};
    };
    for (std::uint32_t i = 0; i < n; ++i) {
        SimplePng desc;
        desc.image = RawImage{w, h, 32, {}};
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const auto p = pixel(i, x, y);
                desc.image.data.insert(desc.image.data.end(), p.begin(), p.end());
            }
        desc.depth = 8;
        desc.color_type = 6;
        dir.write("in/f" + std::to_string(i) + ".png", build_png(desc));
    }
    RunResult r = run_folder(dir, "in", "strip.png");
    ASSERT_EQ(r.status, 0) << r.err;
    OraclePng strip = read_png_file_rgba8(dir / "strip.png");
    ASSERT_EQ(strip.width, w * n);
    ASSERT_EQ(strip.height, h);
    std::size_t wrong = 0;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w * n; ++x) {
            const auto p = pixel(x / w, x % w, y);
            wrong += std::memcmp(&strip.rgba[(std::size_t{y} * w * n + x) * 4], p.data(), 4) != 0;
        }
    EXPECT_EQ(wrong, 0u);
}

TEST(PngFolderMode, MixedKindsOfOneSize) {
    TempDir dir;
    std::vector<Bytes> files;
    {  // indexed, 2 bits, with a tRNS
        SimplePng s;
        s.image = RawImage{4, 3, 2, {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 2, 2}};
        s.depth = 2;
        s.color_type = 3;
        s.before_idat = {{"PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9}}, {"tRNS", {0, 128}}};
        files.push_back(build_png(s));
    }
    {  // 16-bit grey, interlaced, with every filter
        SimplePng s;
        s.image = RawImage{4, 3, 16, {}};
        for (int i = 0; i < 12; ++i)
            s.image.data.insert(s.image.data.end(), {std::uint8_t(i * 20), 0x7F});
        s.depth = 16;
        s.color_type = 0;
        s.interlaced = true;
        s.filters = {0, 1, 2, 3, 4};
        files.push_back(build_png(s));
    }
    {  // 8-bit RGBA with alpha
        SimplePng s;
        s.image = RawImage{4, 3, 32, {}};
        for (int i = 0; i < 12; ++i)
            s.image.data.insert(s.image.data.end(),
                                {std::uint8_t(i), std::uint8_t(100 + i), 7, std::uint8_t(i * 21)});
        s.depth = 8;
        s.color_type = 6;
        s.filters = {4};
        files.push_back(build_png(s));
    }
    {  // 1-bit grey with a tRNS
        SimplePng s;
        s.image = RawImage{4, 3, 1, {0, 1, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1}};
        s.depth = 1;
        s.color_type = 0;
        s.before_idat = {{"tRNS", {0, 0}}};
        files.push_back(build_png(s));
    }
    for (std::size_t i = 0; i < files.size(); ++i)
        dir.write("in/f" + std::to_string(i) + ".png", files[i]);

    RunResult r = run_folder(dir, "in", "out.png");
    ASSERT_EQ(r.status, 0) << r.err;
    OraclePng strip = read_png_file_rgba8(dir / "out.png");
    ASSERT_EQ(strip.width, 4 * files.size());
    ASSERT_EQ(strip.height, 3u);
    for (std::size_t i = 0; i < files.size(); ++i) {
        OraclePng frame = read_png_rgba8(files[i]);
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t x = 0; x < 4 * 4; ++x)
                EXPECT_EQ(strip.rgba[(y * strip.width + i * 4) * 4 + x], frame.rgba[y * 16 + x])
                    << "frame " << i << " row " << y << " byte " << x;
    }
}

TEST(PngFolderMode, OneFileGivesItsOwnPixels) {
    TempDir dir;
    const std::string src = std::string(VANTREL_SOURCE_DIR) + "/examples/ball_frames/frame_03.png";
    dir.write("in/only.png", read_file(src));
    RunResult r = run_vantrel({"png_folder", dir / "in"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Animation frames exported to file at " + (dir / "in") + "/animation.png\n");
    EXPECT_EQ(read_png_file_rgba8(dir / "in/animation.png").rgba, read_png_file_rgba8(src).rgba);
}

TEST(PngFolderMode, SizeMismatchStopsAtTheFirstDifferentFrame) {
    TempDir dir;
    dir.write("in/a.png", solid_png(32, 32, 1));
    dir.write("in/b.png", solid_png(32, 32, 2));
    dir.write("in/c.png", solid_png(16, 16, 3));
    dir.write("in/d.png", std::string("not a png, never opened"));
    dir.write("out.png", std::string("old"));
    expect_fatal(run_folder(dir, "in", "out.png"), "Frames must be all the same size");
    EXPECT_EQ(read_file(dir / "out.png"), (Bytes{'o', 'l', 'd'}));
}

TEST(PngFolderMode, TheDifferentFrameIsDecodedInFullFirst) {
    TempDir dir;
    dir.write("in/a.png", solid_png(32, 32, 1));
    Bytes small = solid_png(16, 16, 3);
    small.resize(small.size() - 12);  // ends right after its image data
    dir.write("in/b.png", small);
    RunResult r = run_folder(dir, "in", "out.png");
    expect_fatal(r, FAILED + "Format error decoding PNG: unexpected EOF");
    EXPECT_FALSE(file_exists(dir / "out.png"));
}

TEST(PngFolderMode, AnEarlierStripInTheFolderIsOneMoreFrame) {
    TempDir dir;
    dir.write("in/frame_01.png", solid_png(8, 8, 1));
    dir.write("in/frame_02.png", solid_png(8, 8, 2));
    ASSERT_EQ(run_vantrel({"png_folder", dir / "in"}).status, 0);
    const Bytes earlier = read_file(dir / "in/animation.png");
    expect_fatal(run_vantrel({"png_folder", dir / "in"}), "Frames must be all the same size");
    EXPECT_EQ(read_file(dir / "in/animation.png"), earlier);
}

TEST(PngFolderMode, RefusedFiles) {
    struct Case {
        const char* name;
        Bytes content;
        std::string message;
    };
    const Case cases[] = {
        {"gif content", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0},
         FAILED + "Format error decoding PNG: invalid signature"},
        {"empty file", Bytes{}, FAILED + "Format error decoding PNG: unexpected EOF"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("in/a.png", solid_png(2, 2, 1));
        dir.write("in/x.png", c.content);
        SCOPED_TRACE(c.name);
        expect_fatal(run_folder(dir, "in", "out.png"), c.message);
        EXPECT_FALSE(file_exists(dir / "out.png"));
    }
}

TEST(PngFolderMode, UnreadableFile) {
    TempDir dir;
    dir.write("in/a.png", solid_png(2, 2, 1));
    const std::string locked = dir.write("in/b.png", solid_png(2, 2, 2));
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    RunOptions o;
    o.args = {"png_folder", dir / "in", "-o", dir / "out.png"};
    o.honour_file_permissions = true;
    RunResult r = run_vantrel(o);
    if (r.status == 126)
        GTEST_SKIP() << "running as root without the right to drop file capabilities";
    expect_fatal(r, FAILED + "I/O error: Permission denied (os error 13, kind PermissionDenied)");
    EXPECT_FALSE(file_exists(dir / "out.png"));
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;  // its shadow memory is counted in RSS and needs the address space
#else
constexpr bool SANITIZED = false;
#endif

// A frame whose header declares far more pixels than its data could ever
// hold is refused with the error its data meets, as a truncated honest file
// is: no memory is committed for the declared size, not even for rows that
// never come.
TEST(PngFolderMode, FrameDeclaringMoreThanItsDataHoldsIsRefused) {
    const Bytes row = zlib_compress(Bytes(1 + 100000 * 4, 0));
    Bytes cut = zlib_compress(Bytes(4 * (1 + 5 * 4), 7));
    cut.resize(cut.size() / 2);
    struct Case {
        const char* name;
        Bytes file;
        std::string message;
    };
    const std::string DECODING = "Format error decoding PNG: ";
    const Case cases[] = {
        {"one row of 100000 x 100000", PngBuilder().ihdr(100000, 100000, 8, 6).idat(row).iend().bytes(),
         DECODING + "not enough data for image"},
        {"no rows of 2^31 - 1 columns",
         PngBuilder().ihdr(0x7FFFFFFF, 0, 16, 6).idat(zlib_compress({})).iend().bytes(),
         "I/O error (Other): Zero height not allowed"},
        {"interlaced", PngBuilder().ihdr(100000, 100000, 16, 6, 1).idat(row).iend().bytes(),
         DECODING + "not enough data for image"},
        {"width grown to 0x0B000005",
         PngBuilder().ihdr(0x0B000005, 4, 8, 6).idat(zlib_compress(Bytes(4 * (1 + 5 * 4), 7))).iend().bytes(),
         DECODING + "not enough data for image"},
        {"stream cut short", PngBuilder().ihdr(100000, 100000, 8, 2).idat(cut).bytes(),
         DECODING + "unexpected EOF"},
        {"corrupted stream",
         PngBuilder().ihdr(100000, 100000, 8, 0).idat(Bytes{0x78, 0x9C, 0xFF, 0xFF, 0xFF}).iend().bytes(),
         DECODING + "compressed data stream corrupted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("in/huge.png", c.file);
        RunOptions o;
        o.args = {"png_folder", dir / "in", "-o", dir / "out.png"};
        // Lazily zeroed memory would not show in the RSS: the address space
        // is limited as well.
        if (!SANITIZED) o.address_space_limit = 1ul << 30;
        const RunResult r = run_vantrel(o);
        EXPECT_EQ(r.signal, 0);
        expect_fatal(r, FAILED + c.message);
        if (!SANITIZED) {
            EXPECT_LT(r.peak_rss_kib, 20 * 1024);
        }
        // (The writer refuses an empty strip only once it has made the file.)
        if (c.message.starts_with(DECODING)) {
            EXPECT_FALSE(file_exists(dir / "out.png"));
        }
    }
}

// A valid frame whose memory the process cannot have ends the run with one
// line naming the bytes asked for, then the abort signal; there is no
// fatal-error report and no status 101. Its small stream really holds every
// row of a 16384 x 16384 RGBA image, whose 1 GiB a 128 MiB address space
// cannot take; the frame is decoded and checked first.
TEST(PngFolderMode, FrameTooLargeForMemoryAborts) {
    if (SANITIZED) GTEST_SKIP() << "AddressSanitizer needs more address space than the limit";
    constexpr std::uint32_t SIDE = 16384;
    const Bytes stream = zlib_of_zeros(std::size_t{SIDE} * (SIDE * 4 + 1));
    TempDir dir;
    dir.write("in/zeros.png", PngBuilder().ihdr(SIDE, SIDE, 8, 6).idat(stream).iend().bytes());
    RunOptions o;
    o.args = {"png_folder", dir / "in", "-o", dir / "out.png"};
    o.address_space_limit = 128ul << 20;
    const RunResult r = run_vantrel(o);
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "memory allocation of 1073741824 bytes failed\n");
    EXPECT_FALSE(file_exists(dir / "out.png"));
}

TEST(PngFolderMode, EmptyFolder) {
    TempDir dir;
    dir.mkdir("in");
    expect_fatal(run_folder(dir, "in", "out.png"),
                 FAILED + "I/O error (Other): Zero width not allowed");
}

}  // namespace
}  // namespace vantrel::test
