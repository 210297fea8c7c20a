// SPDX-License-Identifier: MIT
// File-system and stream faults through the built binary: a full device, a
// directory that refuses the output, frame files that go away or lock up
// after validation, a closed or broken standard output, and inputs cut short
// at every byte.
#include <gtest/gtest.h>
#include <poll.h>
#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/fatal.hpp"
#include "codec/encoder.hpp"
#include "codec/image_error.hpp"
#include "codec/image_format.hpp"
#include "codec/png/png_encoder.hpp"
#include "support/gif_builder.hpp"
#include "support/packed_rgba_rows.hpp"
#include "support/png_builder.hpp"
#include "support/png_oracle.hpp"
#include "support/fatal_report.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string GIF_DRIVER = "src/gif_to_frames.cpp";
const std::string FOLDER_DRIVER = "src/png_folder_to_frames.cpp";
const std::string SKIP_NO_CAPS = "running as root without the right to drop file capabilities";

// A palette of n colours spread over the RGB cube.
Palette colours(unsigned n) {
    Palette p;
    for (unsigned i = 0; i < n; ++i)
        p.push_back({static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(i * 101),
                     static_cast<std::uint8_t>(255 - i)});
    return p;
}

// A GIF of `frames` full-screen images of w x h pixels. `noisy` indices make
// every output format larger than the 8192-byte output buffer.
Bytes make_gif(std::uint16_t w, std::uint16_t h, unsigned frames, bool noisy) {
    const unsigned n = noisy ? 256 : 4;
    GifBuilder gif(w, h, colours(n));
    std::uint32_t state = 12345;
    for (unsigned f = 0; f < frames; ++f) {
        GifFrame frame;
        frame.width = w;
        frame.height = h;
        for (std::uint32_t i = 0; i < std::uint32_t{w} * h; ++i) {
            state = state * 1103515245u + 12345u;
            frame.indices.push_back(static_cast<std::uint16_t>(noisy ? (state >> 16) % n : (i + f) % n));
        }
        if (f == 1) gif.gce(2);
        gif.image(frame);
    }
    return gif.trailer().take();
}

// An 8-bit RGBA PNG written by our encoder.
Bytes make_png(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
    Bytes pixels(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + seed);
    auto png = encode_png_to_memory(EncoderInput{PackedRgbaRows(pixels, w), w, h});
    EXPECT_TRUE(png.has_value());
    return png ? std::move(*png) : Bytes{};
}

std::string failed(const ImageError& e) { return failed_result_message(e.describe()); }

// The one-run inputs of both modes in one directory: in.gif and frames/.
struct Inputs {
    TempDir dir;
    std::string gif, folder;
    explicit Inputs(bool noisy = false) {
        gif = dir.write("in.gif", make_gif(noisy ? 64 : 4, noisy ? 64 : 3, 3, noisy));
        folder = dir.mkdir("frames");
        dir.write("frames/a.png", make_png(5, 4, 1));
        dir.write("frames/b.png", make_png(5, 4, 2));
    }
};

struct Mode {
    const char* name;
    std::string Inputs::*input;
    const std::string& driver;
};
const Mode MODES[] = {{"gif", &Inputs::gif, GIF_DRIVER}, {"png_folder", &Inputs::folder, FOLDER_DRIVER}};

// What a normal run writes for this input and output name.
Bytes reference_output(const Mode& mode, const Inputs& in, const std::string& name) {
    TempDir out;
    RunResult r = run_vantrel({mode.name, in.*mode.input, "-o", out / name});
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(out / name);
}

// ------------------------------------------------------------ full device

// Every encoder's write error reaches the report: on a small strip the
// failure comes with the final flush, on a noisy one in the middle of the
// encoding.
TEST(Faults, FullDeviceIsFatalWithTheSystemError) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
    const std::string message = failed(ImageError::io(OsError{ENOSPC}));
    for (bool noisy : {false, true}) {
        Inputs in(noisy);
        for (const char* ext : {"png", "jpg", "gif", "pam", "tif", "tga", "bmp", "ico"}) {
            SCOPED_TRACE(std::string(ext) + (noisy ? " noisy" : " small"));
            const std::string out = in.dir / ("full." + std::string(ext));
            ::unlink(out.c_str());
            ASSERT_EQ(::symlink("/dev/full", out.c_str()), 0);
            expect_fatal(run_vantrel({"gif", in.gif, "-o", out}), message, GIF_DRIVER);
        }
    }
    Inputs in;
    ASSERT_EQ(::symlink("/dev/full", (in.dir / "full.png").c_str()), 0);
    expect_fatal(run_vantrel({"png_folder", in.folder, "-o", in.dir / "full.png"}), message, FOLDER_DRIVER);
}

// ------------------------------------------------------- no write permission

TEST(Faults, OutputWithoutWritePermission) {
    Inputs in;
    const std::string locked_dir = in.dir.mkdir("locked");
    const std::string kept = in.dir.write("kept.png", "old contents");
    ASSERT_EQ(::chmod(kept.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(locked_dir.c_str(), 0555), 0);
    const std::string message = failed(ImageError::io(OsError{EACCES}));
    for (const Mode& mode : MODES) {
        for (const std::string& out : {locked_dir + "/out.png", kept}) {
            SCOPED_TRACE(std::string(mode.name) + " " + out);
            RunOptions o;
            o.args = {mode.name, in.*mode.input, "-o", out};
            o.honour_file_permissions = true;
            RunResult r = run_vantrel(o);
            if (r.status == 126) GTEST_SKIP() << SKIP_NO_CAPS;
            expect_fatal(r, message, mode.driver);
        }
    }
    EXPECT_FALSE(file_exists(locked_dir + "/out.png"));
    EXPECT_EQ(read_file(kept), (Bytes{'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't', 's'}));
    ::chmod(locked_dir.c_str(), 0755);
}

// ------------------------------------------- frames changed after validation

// Calls `act` with the name of the first file opened in `dir`, once.
// Validation opens no image file, so the first open is the decoding of the
// first frame. Where the system allows it (fanotify permission events, which
// need CAP_SYS_ADMIN) the opening process is held until `act` has returned;
// otherwise (inotify) it goes on meanwhile, and the test leaves it enough
// work before the file that `act` changes.
class FirstOpenWatch {
public:
    FirstOpenWatch(const std::string& dir, std::function<void(const std::string&)> act)
        : act_(std::move(act)) {
        fd_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY);
        if (fd_ >= 0 &&
            ::fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD, dir.c_str()) == 0) {
            holds_opener_ = true;
            thread_ = std::thread([this] { serve_fanotify(); });
            return;
        }
        if (fd_ >= 0) ::close(fd_);
        fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (fd_ < 0 || ::inotify_add_watch(fd_, dir.c_str(), IN_OPEN) < 0) return;
        thread_ = std::thread([this] { serve_inotify(); });
    }
    ~FirstOpenWatch() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    bool ready() const { return thread_.joinable(); }
    bool holds_opener() const { return holds_opener_; }

private:
    bool wait_readable() {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 20) > 0;
    }
    void serve_fanotify() {
        alignas(fanotify_event_metadata) char buf[4096];
        while (!stop_) {
            if (!wait_readable()) continue;
            ssize_t n = ::read(fd_, buf, sizeof buf);
            auto* e = reinterpret_cast<fanotify_event_metadata*>(buf);
            for (; FAN_EVENT_OK(e, n); e = FAN_EVENT_NEXT(e, n)) {
                if (e->fd < 0) continue;
                struct stat st {};
                if (!fired_ && ::fstat(e->fd, &st) == 0 && S_ISREG(st.st_mode)) {
                    char target[4096] = {};
                    const std::string link = "/proc/self/fd/" + std::to_string(e->fd);
                    if (::readlink(link.c_str(), target, sizeof target - 1) > 0) {
                        const std::string path = target;
                        act_(path.substr(path.rfind('/') + 1));
                        fired_ = true;
                    }
                }
                fanotify_response allow{e->fd, FAN_ALLOW};
                if (::write(fd_, &allow, sizeof allow) != sizeof allow) ADD_FAILURE() << "fanotify response";
                ::close(e->fd);
            }
        }
    }
    void serve_inotify() {
        alignas(inotify_event) char buf[4096];
        while (!stop_ && !fired_) {
            if (!wait_readable()) continue;
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            for (ssize_t at = 0; at < n && !fired_;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                if (e->len == 0 || (e->mask & IN_ISDIR)) continue;  // the directory itself
                act_(e->name);
                fired_ = true;
            }
        }
    }

    std::function<void(const std::string&)> act_;
    int fd_ = -1;
    bool holds_opener_ = false;
    std::atomic<bool> stop_{false};
    bool fired_ = false;  // used by the watching thread only
    std::thread thread_;
};

// The last frame file is removed, loses its read permission or is replaced
// by a FIFO as soon as the first frame is opened. Several large frames come
// first, so the change is done long before the driver reaches the last file.
// Validation has seen a regular file; the decoding reports what the system
// says: the error of the open, or for a FIFO that no one writes to, an input
// that ends at once. A FIFO never holds the run up, so it runs with a limit.
TEST(Faults, FrameFileChangedBetweenValidationAndDecoding) {
    struct Case {
        const char* name;
        std::function<int(const char*)> change;
        ImageError error;
    };
    const Case cases[] = {
        {"removed", [](const char* p) { return ::unlink(p); }, ImageError::io(OsError{ENOENT})},
        {"made unreadable", [](const char* p) { return ::chmod(p, 0); }, ImageError::io(OsError{EACCES})},
        {"replaced by a FIFO", [](const char* p) { return ::unlink(p) != 0 ? -1 : ::mkfifo(p, 0600); },
         ImageError::decoding(ImageFormat::Png, "unexpected EOF")},
    };
    const Bytes big = make_png(1024, 1024, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string folder = dir.mkdir("frames");
        for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) dir.write(std::string("frames/") + name, big);
        const std::string last = dir.write("frames/z.png", big);
        std::atomic<int> changed{-1};
        std::string first;
        RunResult r;
        {
            FirstOpenWatch watch(folder, [&](const std::string& name) {
                first = name;
                changed = c.change(last.c_str());
            });
            ASSERT_TRUE(watch.ready()) << std::strerror(errno);
            RecordProperty("opener_held", watch.holds_opener() ? "yes" : "no");
            RunOptions o;
            o.args = {"png_folder", folder, "-o", dir / "out.png"};
            o.honour_file_permissions = true;
            o.time_limit_seconds = 60;
            r = run_vantrel(o);
        }
        if (r.status == 126) GTEST_SKIP() << SKIP_NO_CAPS;
        ASSERT_EQ(changed, 0) << "the first frame's opening was not seen";
        EXPECT_EQ(first, "a.png");
        expect_fatal(r, failed(c.error), FOLDER_DRIVER);
        EXPECT_FALSE(file_exists(dir / "out.png"));
    }
}

// A GIF path that names a FIFO passes validation (it exists and is named
// *.gif). Opening it never waits for a writer; reading waits for data as any
// reader does. With no writer the input ends at once; a writer that stops
// for a while in the middle of the file has the whole file read.
TEST(Faults, GifInputThatIsAFifoIsReadAsItComes) {
    GifBuilder gif(3, 2, FOUR_COLOURS);
    const Bytes file = gif.image(gif_frame(3, 2, {0, 1, 2, 3, 2, 1})).trailer().take();
    for (bool writer : {false, true}) {
        SCOPED_TRACE(writer ? "a writer that pauses mid-file" : "no writer");
        TempDir dir;
        const std::string fifo = dir / "in.gif";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // Opened for reading and writing, a FIFO opens at once on Linux, and
        // the writer is there before vantrel opens its end.
        const int held = writer ? ::open(fifo.c_str(), O_RDWR | O_CLOEXEC) : -1;
        if (writer) {
            ASSERT_GE(held, 0) << std::strerror(errno);
        }
        std::thread feeder;
        if (writer) {
            feeder = std::thread([&] {
                (void)!::write(held, file.data(), 20);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                (void)!::write(held, file.data() + 20, file.size() - 20);
                ::close(held);
            });
        }
        RunOptions o;
        o.args = {"gif", fifo, "-o", dir / "out.png"};
        o.time_limit_seconds = 20;
        const RunResult r = run_vantrel(o);
        if (feeder.joinable()) feeder.join();
        if (!writer) {
            expect_fatal(r, failed(ImageError::decoding(ImageFormat::Gif, "unexpected EOF")), GIF_DRIVER);
            EXPECT_FALSE(file_exists(dir / "out.png"));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const OraclePng png = read_png_file_rgba8(dir / "out.png");
        EXPECT_EQ(png.width, 3u);
        EXPECT_TRUE(png.rgba == expected_rgba(std::vector<std::uint16_t>{0, 1, 2, 3, 2, 1}, FOUR_COLOURS));
    }
}

// ------------------------------------------------------- earlier output

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;  // its shadow memory needs the address space
#else
constexpr bool SANITIZED = false;
#endif

// A PNG run that fails before its stream is complete leaves a file that was
// already at the output path exactly as it was: the strip is refused as
// empty, or memory runs out while it is compressed (a 32 MiB strip of noise
// under tight limits on the address space; which limit runs out where
// depends on the build, and at least one of them must run out). A run that
// succeeds replaces a longer file whole.
TEST(Faults, FailedPngRunKeepsAnEarlierOutput) {
    TempDir dir;
    const Bytes earlier(100000, 0x5A);
    const std::string output = dir / "sheet.png";
    dir.mkdir("empty");
    const std::string no_images = dir.write("no_images.gif", GifBuilder(4, 4, FOUR_COLOURS).trailer().take());
    for (const auto& [name, mode, input] : {std::tuple{"empty folder", "png_folder", dir / "empty"},
                                            std::tuple{"GIF without images", "gif", no_images}}) {
        SCOPED_TRACE(name);
        dir.write("sheet.png", earlier);
        expect_fatal(run_vantrel({mode, input, "-o", output}),
                     failed(ImageError::io(IoKind::Other, "Zero width not allowed")),
                     std::string(mode) == "gif" ? GIF_DRIVER : FOLDER_DRIVER);
        EXPECT_TRUE(read_file(output) == earlier);
    }

    RawImage noise{2048, 4096, 32, Bytes(std::size_t{2048} * 4096 * 4)};
    std::minstd_rand rng(7);
    for (auto& b : noise.data) b = static_cast<std::uint8_t>(rng() >> 7);
    dir.mkdir("noise");
    dir.write("noise/a.png", PngBuilder()
                                 .ihdr(noise.width, noise.height, 8, 6)
                                 .idat(zlib_compress(encode_scanlines(noise), 0))
                                 .iend()
                                 .bytes());
    if (!SANITIZED) {
        int out_of_memory = 0;
        for (unsigned long limit_mib : {48, 64, 80, 96}) {
            SCOPED_TRACE(limit_mib);
            dir.write("sheet.png", earlier);
            RunOptions o;
            o.args = {"png_folder", dir / "noise", "-o", output};
            o.address_space_limit = limit_mib << 20;
            const RunResult r = run_vantrel(o);
            if (r.status == 0) continue;
            if (r.signal == SIGABRT) {
                ++out_of_memory;
                EXPECT_TRUE(r.err.starts_with("memory allocation of ")) << r.err;
            }
            EXPECT_TRUE(read_file(output) == earlier) << r.err;
        }
        EXPECT_GT(out_of_memory, 0) << "no limit made the run run out of memory";
    }

    dir.write("sheet.png", earlier);
    const RunResult r = run_vantrel({"png_folder", dir / "noise", "-o", output});
    ASSERT_EQ(r.status, 0) << r.err;
    const OraclePng png = read_png_file_rgba8(output);
    EXPECT_TRUE(png.rgba == noise.data);
    // Nothing of the earlier file is left after the new one's end.
    const Bytes written = read_file(output);
    ASSERT_GE(written.size(), 12u);
    EXPECT_TRUE(std::equal(written.end() - 12, written.end(), Bytes{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}.begin()));
}

// ------------------------------------------------------- file size limit

// A write past the file-size limit fails like any other write: the report
// with the system's error, not death by SIGXFSZ. The strip is larger than
// the limit in every format.
TEST(Faults, FileSizeLimitIsFatalWithTheSystemError) {
    Inputs in(true);
    const std::string message = failed(ImageError::io(OsError{EFBIG}));
    for (const Mode& mode : MODES) {
        for (const char* ext : {"png", "bmp"}) {
            SCOPED_TRACE(std::string(mode.name) + " " + ext);
            RunOptions o;
            const std::string out = in.dir / ("limited." + std::string(ext));
            o.args = {mode.name, in.*mode.input, "-o", out};
            o.file_size_limit = 64;
            expect_fatal(run_vantrel(o), message, mode.driver);
            ::unlink(out.c_str());
        }
    }
}

// ----------------------------------------------------------- standard output

// Standard output closed, or a pipe whose reader is gone: either way the
// file is complete before the line is printed. A closed stream drops the
// line and the run succeeds; the broken pipe is a failed print.
TEST(Faults, StandardOutputGoneAfterTheFileIsComplete) {
    Inputs in;
    const std::string broken_pipe = failed_print_message(StdStream::Stdout, OsError{EPIPE});
    for (bool closed : {true, false}) {
        for (const Mode& mode : MODES) {
            SCOPED_TRACE(std::string(mode.name) + (closed ? ", closed" : ", broken pipe"));
            const Bytes expected = reference_output(mode, in, "strip.png");
            ASSERT_FALSE(expected.empty());
            RunOptions o;
            o.args = {mode.name, in.*mode.input, "-o", in.dir / "strip.png"};
            o.close_stdout = closed;
            o.stdout_broken_pipe = !closed;
            RunResult r = run_vantrel(o);
            if (closed) {
                EXPECT_EQ(r.signal, 0);
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.err, "");
            } else {
                expect_fatal(r, broken_pipe, mode.driver);
            }
            EXPECT_EQ(read_file(in.dir / "strip.png"), expected);
            ::unlink((in.dir / "strip.png").c_str());
        }
    }
}

// ------------------------------------------------------ failed allocations

// Runs `args` with each allocation of at least `min_bytes` failed in turn (a
// preloaded library fails the Nth one and names its size), until a run
// makes fewer allocations than N. Each run does without the allocation
// (status 0), reports the system's error (status 101), or ends with the
// out-of-memory line naming exactly the bytes asked for. Gives the sizes
// named by those lines. `output` is removed after every run.
std::vector<std::string> fail_each_allocation(const std::vector<std::string>& args, const char* min_bytes,
                                              const std::string& output) {
    const std::string failing = "failing allocation of ";
    std::vector<std::string> aborted;
    for (unsigned n = 1;; ++n) {
        if (n >= 2000) {
            ADD_FAILURE() << "the runs never got past the failed allocation";
            break;
        }
        SCOPED_TRACE("allocation " + std::to_string(n));
        RunOptions o;
        o.args = args;
        o.set_env = {{"LD_PRELOAD", VANTREL_FAIL_ALLOCATION_LIBRARY},
                     {"VANTREL_FAIL_ALLOCATION", std::to_string(n)},
                     {"VANTREL_FAIL_MIN_BYTES", min_bytes}};
        const RunResult r = run_vantrel(o);
        ::unlink(output.c_str());
        const std::size_t at = r.err.find(failing);
        if (at == std::string::npos) {
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.status, 0) << r.err;  // fewer allocations than n
            break;
        }
        const std::size_t eol = r.err.find('\n', at);
        const std::string bytes = r.err.substr(at + failing.size(), eol - at - failing.size() - 6);  // less " bytes"
        if (r.signal == SIGABRT) {
            aborted.push_back(bytes);
            EXPECT_EQ(r.err.substr(eol + 1), "memory allocation of " + bytes + " bytes failed\n");
        } else {
            EXPECT_EQ(r.signal, 0) << r.err;
            EXPECT_TRUE(r.status == 0 || (r.status == 101 && r.err.find("os error 12") != std::string::npos))
                << r.status << " " << r.err;
        }
    }
    return aborted;
}

// Every allocation of at least 4 KiB of a folder run.
TEST(Faults, EveryFailedAllocationIsReportedWithItsOwnSize) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator cannot be preloaded over";
#endif
    Inputs in;
    EXPECT_FALSE(fail_each_allocation({"png_folder", in.folder, "-o", in.dir / "out.png"}, "4096", in.dir / "out.png")
                     .empty());
}

// Images of no pixels give index buffers of no bytes; the allocator is
// still asked for a byte for each, and when that fails, the line names the
// byte asked for. Every allocation of the run is failed in turn.
TEST(Faults, FailedAllocationOfAnEmptyBufferNamesTheByteAskedFor) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator cannot be preloaded over";
#endif
    TempDir dir;
    GifBuilder gif(2, 2, colours(4));
    for (int i = 0; i < 3; ++i) gif.image(GifFrame{});
    const std::string input = dir.write("empty.gif", gif.trailer().take());
    const std::vector<std::string> aborted = fail_each_allocation({"gif", input, "-o", dir / "out.png"}, "1", dir / "out.png");
    EXPECT_NE(std::find(aborted.begin(), aborted.end(), "1"), aborted.end());
}

// ---------------------------------------------------------- truncated inputs

// Every proper prefix of a small valid GIF ends in a decoding error: no
// signal, no output file.
TEST(Faults, EveryPrefixOfAGifFails) {
    TempDir dir;
    const Bytes gif = make_gif(3, 2, 2, false);
    const std::string input = dir / "in.gif";
    ASSERT_EQ(run_vantrel({"gif", dir.write("in.gif", gif), "-o", dir / "whole.png"}).status, 0);
    for (std::size_t n = 0; n < gif.size(); ++n) {
        SCOPED_TRACE("prefix of " + std::to_string(n) + " bytes");
        dir.write("in.gif", Bytes(gif.begin(), gif.begin() + static_cast<std::ptrdiff_t>(n)));
        RunResult r = run_vantrel({"gif", input, "-o", dir / "out.png"});
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 101);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("', " + GIF_DRIVER + ":"), std::string::npos) << r.err;
        ASSERT_FALSE(file_exists(dir / "out.png"));
    }
}

// Every proper prefix of a small valid PNG frame file ends in a decoding
// error, except those that lack only the CRC of the closing chunk: the
// decoder reads no further than that chunk's length and type, so these give
// exactly the whole file's strip.
TEST(Faults, EveryPrefixOfAPngFrameFailsOrGivesTheWholeImage) {
    TempDir dir;
    const Bytes png = make_png(3, 2, 9);
    const std::string folder = dir.mkdir("frames");
    const std::string frame = dir.write("frames/f.png", png);
    ASSERT_EQ(run_vantrel({"png_folder", folder, "-o", dir / "whole.png"}).status, 0);
    const Bytes whole = read_file(dir / "whole.png");
    const std::size_t crc_of_iend = png.size() - 4;
    for (std::size_t n = 0; n < png.size(); ++n) {
        SCOPED_TRACE("prefix of " + std::to_string(n) + " bytes");
        dir.write("frames/f.png", Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(n)));
        RunResult r = run_vantrel({"png_folder", folder, "-o", dir / "out.png"});
        EXPECT_EQ(r.signal, 0);
        if (n >= crc_of_iend) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(read_file(dir / "out.png"), whole);
            ::unlink((dir / "out.png").c_str());
            continue;
        }
        EXPECT_EQ(r.status, 101);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("', " + FOLDER_DRIVER + ":"), std::string::npos) << r.err;
        ASSERT_FALSE(file_exists(dir / "out.png"));
    }
}

}  // namespace
}  // namespace vantrel::test
