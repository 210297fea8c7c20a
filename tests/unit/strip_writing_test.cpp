// SPDX-License-Identifier: MIT
#include "strip_writing.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/encoder_oracles.hpp"
#include "support/png_oracle.hpp"
#include "support/temp_dir.hpp"

namespace vantrel {
namespace {

// With a umask of 022, mode 0666 becomes 0666 & ~022 = 0644. A file created with 0600 would stay
// 0600 and fail here.
TEST(WriteImageFile, CreatesPngWithMode0666BeforeUmask) {
    test::TempDir dir;
    const std::string path = dir / "strip.PNG";
    // The umask belongs to the whole process, so it is put back right after the write, before an
    // assertion can leave the test early.
    const mode_t old_mask = ::umask(022);
    const std::vector<std::uint8_t> px = {9, 8, 7, 6, 5, 4, 3, 2};
    auto r = write_image_file(path, test::rgba_input(px, 2, 1));
    ::umask(old_mask);
    ASSERT_TRUE(r.has_value()) << r.error().describe();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(test::read_png_file_rgba8(path).rgba, px);
}

TEST(WriteImageFile, TruncatesAnExistingFile) {
    test::TempDir dir;
    // The old contents are far longer than a PNG of one pixel, so a write that did not truncate
    // would leave a tail of x bytes after the image.
    const std::string path = dir.write("out.png", std::string(100000, 'x'));
    const std::vector<std::uint8_t> px = {1, 2, 3, 4};
    ASSERT_TRUE(write_image_file(path, test::rgba_input(px, 1, 1)).has_value());
    EXPECT_EQ(test::read_png_file_rgba8(path).rgba, px);
}

// The file is created before the encoder refuses the size, so a failed write still leaves a file
// of zero bytes behind.
TEST(WriteImageFile, ZeroSizedStripLeavesAnEmptyFile) {
    test::TempDir dir;
    const std::string path = dir / "out.png";
    auto r = write_image_file(path, test::rgba_input({}, 3, 0));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text, "Zero height not allowed");
    EXPECT_TRUE(test::file_exists(path));
    EXPECT_TRUE(test::read_file(path).empty());
}

TEST(WriteImageFile, FileThatCannotBeCreatedIsAnOsError) {
    test::TempDir dir;
    const std::vector<std::uint8_t> px = {1, 2, 3, 4};
    // The directory "missing" is never made, so opening the file for writing fails with ENOENT.
    auto r = write_image_file(dir / "missing/out.png", test::rgba_input(px, 1, 1));
    ASSERT_FALSE(r.has_value());
    ASSERT_TRUE(r.error().os.has_value());
    EXPECT_EQ(r.error().os->code, ENOENT);
}

TEST(WriteImageFile, WriteFailureAtFlushIsAnOsError) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    test::TempDir dir;
    const std::string path = dir / "full.png";
    // The device opens normally but fails every write with ENOSPC. The link gives it a name ending
    // in .png, which the writer needs to pick its format.
    ASSERT_EQ(::symlink("/dev/full", path.c_str()), 0);
    // A small image fits the stream's buffer, so the first write is the flush.
    const std::vector<std::uint8_t> px = {1, 2, 3, 4};
    auto r = write_image_file(path, test::rgba_input(px, 1, 1));
    ASSERT_FALSE(r.has_value());
    ASSERT_TRUE(r.error().os.has_value());
    EXPECT_EQ(r.error().os->code, ENOSPC);
}

// A strip of one frame whose bytes are (i * 37 + seed) mod 256.
std::vector<std::uint8_t> strip_bytes(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
    std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
    // The cast wraps at 256: with seed 3 the bytes run 3, 40, 77 and so on, and byte 7 is 262 -
    // 256 = 6. As 37 is odd, no value repeats within 256 bytes, so swapped or shifted pixels show
    // up in these small strips.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 37 + seed);
    return pixels;
}

// With a single frame the composed strip holds the same bytes as strip_bytes, so tests compare the
// file read back with a second call using the same size and seed.
StripImage strip_of(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
    std::vector<FramePixels> frames;
    frames.push_back(strip_bytes(w, h, seed));
    return compose_strip(std::move(frames), w, h, 1);
}

TEST(SaveStrip, WritesThePngAndPrintsThePathAsGiven) {
    test::TempDir dir;
    const std::string path = dir / "sub/../anim.png";
    // The directory "sub" must exist for "sub/.." to resolve. The image then lands in the
    // temporary directory itself, while the printed path keeps the "sub/.." part.
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0700), 0);
    const StripImage strip = strip_of(6, 2, 3);
    ::testing::internal::CaptureStdout();
    save_strip(path, strip);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Animation frames exported to file at " + path + "\n");
    const test::OraclePng png = test::read_png_file_rgba8(dir / "anim.png");
    EXPECT_EQ(png.width, 6u);
    EXPECT_EQ(png.height, 2u);
    EXPECT_EQ(png.rgba, strip_bytes(6, 2, 3));
}

// The report names the caller of save_strip, not strip_writing.
void expect_located_here(const FatalError& e) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the line number open.
    EXPECT_EQ(e.location().rfind("tests/unit/strip_writing_test.cpp:", 0), 0u) << e.location();
}

TEST(SaveStrip, WriterErrorIsFatalAtTheCaller) {
    test::TempDir dir;
    // Both sides are zero, and the expected message names the width, so that is the side reported
    // first.
    const StripImage strip = strip_of(0, 0, 0);
    ::testing::internal::CaptureStdout();
    try {
        save_strip(dir / "empty.png", strip);
        ADD_FAILURE() << "no fatal error";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.message(),
                  failed_result_message(
                      ImageError::io(IoKind::Other, "Zero width not allowed").describe()));
        expect_located_here(e);
    }
    // The export message is printed only after a successful write, so a failure leaves standard
    // output empty.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(SaveStrip, UnknownExtensionIsFatalAtTheCaller) {
    test::TempDir dir;
    const StripImage strip = strip_of(1, 1, 0);
    try {
        // Only the part after the last dot counts, so the inner ".png" does not help.
        save_strip(dir / "a.png.txt", strip);
        ADD_FAILURE() << "no fatal error";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.message(),
                  failed_result_message(ImageError::unsupported_extension("txt").describe()));
        expect_located_here(e);
    }
    // The extension is refused before the file is created, unlike a zero size, which leaves an
    // empty file.
    EXPECT_FALSE(test::file_exists(dir / "a.png.txt"));
}

TEST(SaveStrip, PathThatIsNotUtf8IsFatalAfterTheFileIsWritten) {
    test::TempDir dir;
    // The bytes FF and FE never occur in UTF-8, yet they are allowed in a POSIX file name, so the
    // write succeeds and only the printing of the path fails.
    const std::string path = dir / "\xFF\xFE.png";
    const StripImage strip = strip_of(2, 2, 1);
    ::testing::internal::CaptureStdout();
    try {
        save_strip(path, strip);
        ADD_FAILURE() << "no fatal error";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.message(), absent_value_message());
        expect_located_here(e);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // The image is complete on disk although save_strip threw, so a fatal error from it does not
    // mean that nothing was written.
    EXPECT_EQ(test::read_png_file_rgba8(path).rgba, strip_bytes(2, 2, 1));
}

}  // namespace
}  // namespace vantrel
