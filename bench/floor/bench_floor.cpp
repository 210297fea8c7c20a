// SPDX-License-Identifier: MIT
// A best-library floor for the whole conversion, measured in the same run as
// vantrel itself on the peer benchmark's workloads (bench/peers/make_workloads.cpp).
//
//   bench_floor <workload-directory> <vantrel-binary> [--runs N] [--only NAMES]
//
// The floor does what a run must do, on one thread, with every input file
// already in memory and every buffer made and faulted in once before the
// timed runs: frames are decoded one at a time into one reused buffer
// (libdeflate inflate, a plain C unfilter) and converted into their slots of
// the strip; then the strip is Sub-filtered, compressed with ISA-L level 1
// into a zlib stream, the IDAT chunk gets its CRC-32 (libdeflate) and the PNG
// file is written. The GIF workload decodes with vantrel's own GIF decoder,
// since no faster LZW library is at hand; its images go straight into their
// slots. Each timed run of the floor is followed by one of vantrel on the
// same workload (fork and exec, wall time, and the child's page faults and
// system time); the table gives the best of N of each.
//
// A process that runs once cannot have its buffers faulted in beforehand: it
// takes zeroed pages from the system as it first writes them. So the floor is
// also timed with fresh pages: its strip, filtered rows, output and frame
// buffer mapped anew before each run (as transparent huge pages, the cheapest
// way a process can take them), so that the run pays their first touches.
//
// ISA-L and libdeflate serve this benchmark only; vantrel does not link them
// for compressing.
#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/io.hpp"
#include "codec/gif/gif_decoder.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void put_be32(Bytes& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// One PNG frame as the workloads write them: 8-bit RGB or RGBA, not
// interlaced; only IHDR and the IDAT data are kept.
struct PngFrame {
    std::uint32_t width = 0, height = 0;
    unsigned channels = 0;
    Bytes zlib;
};

PngFrame parse_png(const Bytes& file) {
    if (file.size() < 8 + 25 || std::memcmp(file.data() + 12, "IHDR", 4) != 0) throw std::runtime_error("not a PNG");
    PngFrame f;
    f.width = be32(&file[16]);
    f.height = be32(&file[20]);
    const std::uint8_t depth = file[24], colour = file[25], interlace = file[28];
    if (depth != 8 || (colour != 2 && colour != 6) || interlace != 0) throw std::runtime_error("unexpected PNG kind");
    f.channels = colour == 2 ? 3 : 4;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = be32(&file[at]);
        const std::uint8_t* type = &file[at + 4];
        if (std::memcmp(type, "IDAT", 4) == 0) f.zlib.insert(f.zlib.end(), type + 4, type + 4 + length);
        if (std::memcmp(type, "IEND", 4) == 0) break;
        at += std::size_t{12} + length;
    }
    return f;
}

std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Undoes the row filters in place: rows of 1 + row_bytes, each one's filter
// type first.
void unfilter(std::uint8_t* rows, std::uint32_t height, std::size_t row_bytes, unsigned bpp) {
    const std::uint8_t* prev = nullptr;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = rows + y * (row_bytes + 1);
        const std::uint8_t type = row[0];
        std::uint8_t* cur = row + 1;
        switch (type) {
            case 0: break;
            case 1:
                for (std::size_t x = bpp; x < row_bytes; ++x) cur[x] = static_cast<std::uint8_t>(cur[x] + cur[x - bpp]);
                break;
            case 2:
                if (prev)
                    for (std::size_t x = 0; x < row_bytes; ++x) cur[x] = static_cast<std::uint8_t>(cur[x] + prev[x]);
                break;
            case 3:
                for (std::size_t x = 0; x < row_bytes; ++x) {
                    const unsigned left = x >= bpp ? cur[x - bpp] : 0, up = prev ? prev[x] : 0;
                    cur[x] = static_cast<std::uint8_t>(cur[x] + ((left + up) >> 1));
                }
                break;
            case 4:
                for (std::size_t x = 0; x < row_bytes; ++x) {
                    const int left = x >= bpp ? cur[x - bpp] : 0, up = prev ? prev[x] : 0;
                    const int corner = x >= bpp && prev ? prev[x - bpp] : 0;
                    cur[x] = static_cast<std::uint8_t>(cur[x] + paeth(left, up, corner));
                }
                break;
            default: throw std::runtime_error("bad filter type");
        }
        prev = cur;
    }
}

// Frame rows (filter bytes skipped) into the strip slot, as RGBA.
void convert_into(const std::uint8_t* rows, const PngFrame& f, std::uint8_t* slot, std::size_t stride) {
    const std::size_t row_bytes = std::size_t{f.width} * f.channels;
    for (std::uint32_t y = 0; y < f.height; ++y) {
        const std::uint8_t* src = rows + y * (row_bytes + 1) + 1;
        std::uint8_t* dst = slot + y * stride;
        if (f.channels == 4) {
            std::memcpy(dst, src, row_bytes);
            continue;
        }
        for (std::uint32_t x = 0; x < f.width; ++x, src += 3, dst += 4) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = 255;
        }
    }
}

// A buffer of its own mapping, aligned to huge pages and asking for them.
// Made faulted in (every page written once) or fresh (no page taken yet).
class Buffer {
public:
    static constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

    Buffer() = default;
    Buffer(std::size_t size, bool faulted_in) { map(size, faulted_in); }
    Buffer(Buffer&& other) noexcept { *this = std::move(other); }
    Buffer& operator=(Buffer&& other) noexcept {
        std::swap(mapping_, other.mapping_);
        std::swap(length_, other.length_);
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        return *this;
    }
    ~Buffer() { unmap(); }

    // Gives the pages back and maps the same size again, with no page taken.
    void refresh() {
        const std::size_t size = size_;
        unmap();
        map(size, false);
    }
    std::uint8_t* data() { return data_; }
    std::size_t size() const { return size_; }

private:
    void map(std::size_t size, bool faulted_in) {
        length_ = size + HUGE_PAGE;
        mapping_ = ::mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping_ == MAP_FAILED) throw std::runtime_error("cannot map a buffer");
        const auto at = reinterpret_cast<std::uintptr_t>(mapping_);
        data_ = reinterpret_cast<std::uint8_t*>((at + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1));
        size_ = size;
        (void)::madvise(data_, size_, MADV_HUGEPAGE);
        if (faulted_in) std::memset(data_, 0, size_);
    }
    void unmap() {
        if (mapping_ != nullptr) ::munmap(mapping_, length_);
        mapping_ = nullptr;
        data_ = nullptr;
    }

    void* mapping_ = nullptr;
    std::size_t length_ = 0;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

struct Workload {
    std::string name, kind, path;
    std::uint32_t frames = 0, width = 0, height = 0;
    std::vector<Bytes> files;  // the PNG frames, or the one GIF file
    std::vector<PngFrame> pngs;
};

enum Pass { INFLATE, UNFILTER, CONVERT, GIF_DECODE, SUB, COMPRESS, CRC, WRITE, PASSES };
constexpr std::array<const char*, PASSES> PASS_NAMES = {"inflate", "unfilter", "convert", "GIF decode",
                                                       "Sub filter", "ISA-L 1",  "CRC-32",  "write"};

struct FloorTimes {
    std::array<double, PASSES> pass{};
    double total = 0;
    std::size_t compressed = 0;
};

// `fresh`: every run takes new pages for its buffers (see the top); else
// they are faulted in once, before the first run.
class Floor {
public:
    Floor(const Workload& w, bool fresh)
        : w_(w),
          fresh_(fresh),
          strip_width_(w.width * w.frames),
          strip_(std::size_t{strip_width_} * w.height * 4, !fresh),
          filtered_((std::size_t{strip_width_} * 4 + 1) * w.height, !fresh),
          out_(filtered_.size() + filtered_.size() / 8 + (1 << 20), !fresh),
          level_buf_(ISAL_DEF_LVL1_DEFAULT, true),
          inflater_(libdeflate_alloc_decompressor()) {
        std::size_t largest = 0;
        for (const PngFrame& f : w.pngs) largest = std::max(largest, (std::size_t{f.width} * f.channels + 1) * f.height);
        raw_ = Buffer(largest, !fresh);
    }
    ~Floor() { libdeflate_free_decompressor(inflater_); }
    Floor(const Floor&) = delete;
    Floor& operator=(const Floor&) = delete;

    FloorTimes run(const std::string& output) {
        if (fresh_) {
            for (Buffer* b : {&strip_, &filtered_, &out_, &raw_}) b->refresh();
        }
        FloorTimes t;
        const auto start = Clock::now();
        const std::size_t stride = std::size_t{strip_width_} * 4;
        if (w_.kind == "folder") {
            for (std::size_t i = 0; i < w_.pngs.size(); ++i) {
                const PngFrame& f = w_.pngs[i];
                const std::size_t raw_bytes = (std::size_t{f.width} * f.channels + 1) * f.height;
                auto p = Clock::now();
                std::size_t got = 0;
                if (libdeflate_zlib_decompress(inflater_, f.zlib.data(), f.zlib.size(), raw_.data(), raw_bytes,
                                               &got) != LIBDEFLATE_SUCCESS || got != raw_bytes)
                    throw std::runtime_error("inflate failed");
                t.pass[INFLATE] += seconds_since(p);
                p = Clock::now();
                unfilter(raw_.data(), f.height, std::size_t{f.width} * f.channels, f.channels);
                t.pass[UNFILTER] += seconds_since(p);
                p = Clock::now();
                convert_into(raw_.data(), f, strip_.data() + i * w_.width * 4, stride);
                t.pass[CONVERT] += seconds_since(p);
            }
        } else {
            const auto p = Clock::now();
            vantrel::MemoryReader reader(w_.files[0]);
            auto decoder = vantrel::GifDecoder::start(reader);
            if (!decoder) throw std::runtime_error("GIF start failed");
            for (std::uint32_t i = 0;; ++i) {
                auto image = decoder->next_image();
                if (!image) throw std::runtime_error("GIF decoding failed");
                if (!*image) break;
                (*image)->write_rgba(strip_.data() + std::size_t{i} * w_.width * 4, stride, w_.width,
                                     (*image)->colors);
            }
            t.pass[GIF_DECODE] += seconds_since(p);
        }

        auto p = Clock::now();
        for (std::uint32_t y = 0; y < w_.height; ++y) {
            const std::uint8_t* src = strip_.data() + y * stride;
            std::uint8_t* dst = filtered_.data() + y * (stride + 1);
            dst[0] = 1;
            std::memcpy(dst + 1, src, 4);
            for (std::size_t x = 4; x < stride; ++x) dst[1 + x] = static_cast<std::uint8_t>(src[x] - src[x - 4]);
        }
        t.pass[SUB] += seconds_since(p);

        p = Clock::now();
        isal_zstream z;
        isal_deflate_init(&z);
        z.level = 1;
        z.level_buf = level_buf_.data();
        z.level_buf_size = static_cast<std::uint32_t>(level_buf_.size());
        z.gzip_flag = IGZIP_ZLIB;
        z.end_of_stream = 1;
        z.flush = NO_FLUSH;
        z.next_in = filtered_.data();
        z.avail_in = static_cast<std::uint32_t>(filtered_.size());
        z.next_out = out_.data();
        z.avail_out = static_cast<std::uint32_t>(out_.size());
        if (isal_deflate(&z) != COMP_OK || z.internal_state.state != ZSTATE_END)
            throw std::runtime_error("ISA-L deflate failed");
        t.compressed = z.total_out;
        t.pass[COMPRESS] += seconds_since(p);

        // The file: signature, IHDR, one IDAT, IEND.
        p = Clock::now();
        Bytes head = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        Bytes ihdr = {'I', 'H', 'D', 'R'};
        put_be32(ihdr, strip_width_);
        put_be32(ihdr, w_.height);
        ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
        put_be32(head, 13);
        head.insert(head.end(), ihdr.begin(), ihdr.end());
        put_be32(head, static_cast<std::uint32_t>(libdeflate_crc32(0, ihdr.data(), ihdr.size())));
        put_be32(head, static_cast<std::uint32_t>(t.compressed));
        head.insert(head.end(), {'I', 'D', 'A', 'T'});
        std::uint32_t crc = static_cast<std::uint32_t>(libdeflate_crc32(0, "IDAT", 4));
        crc = static_cast<std::uint32_t>(libdeflate_crc32(crc, out_.data(), t.compressed));
        t.pass[CRC] += seconds_since(p);

        p = Clock::now();
        Bytes tail;
        put_be32(tail, crc);
        put_be32(tail, 0);
        tail.insert(tail.end(), {'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) throw std::runtime_error("cannot create " + output);
        bool ok = write_all(fd, head.data(), head.size()) && write_all(fd, out_.data(), t.compressed) &&
                  write_all(fd, tail.data(), tail.size());
        ok = ::close(fd) == 0 && ok;
        if (!ok) throw std::runtime_error("cannot write " + output);
        t.pass[WRITE] += seconds_since(p);
        t.total = seconds_since(start);
        return t;
    }

private:
    static bool write_all(int fd, const std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            const ssize_t k = ::write(fd, p, n);
            if (k <= 0) return false;
            p += k;
            n -= static_cast<std::size_t>(k);
        }
        return true;
    }

    const Workload& w_;
    bool fresh_;
    std::uint32_t strip_width_;
    Buffer strip_, filtered_, out_, level_buf_, raw_;
    libdeflate_decompressor* inflater_;
};

// Peak RSS is left to bench/run_peers.sh: a child's maximum also counts what
// it shared with this process before exec.
struct VantrelRun {
    double wall = 0, sys = 0;
    long faults = 0;
};

VantrelRun run_vantrel(const std::string& binary, const Workload& w, const std::string& input,
                       const std::string& output) {
    const std::string mode = w.kind == "folder" ? "png_folder" : "gif";
    std::vector<std::string> args = {binary, mode, input, "-o", output};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + binary);
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("vantrel failed on " + w.name);
    VantrelRun r;
    r.wall = seconds_since(start);
    r.sys = static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) * 1e-6;
    r.faults = usage.ru_minflt + usage.ru_majflt;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <workload-directory> <vantrel-binary> [--runs N] [--only NAMES]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1], binary = argv[2];
    int runs = 5;
    std::string only;
    for (int i = 3; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--only") == 0) only.append(",").append(argv[i + 1]).append(",");
    }
    try {
        std::ifstream manifest(dir + "/manifest.txt");
        if (!manifest) throw std::runtime_error("no manifest.txt in " + dir);
        std::printf("| workload | floor total (s) | floor passes (s) | ISA-L 1 (MB/s) | floor PNG (bytes) | "
                    "floor, fresh pages (s) | vantrel (s) | vantrel / floor | vantrel / floor with fresh pages | "
                    "vantrel page faults | vantrel sys (s) |\n");
        std::printf("|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
        std::string line;
        while (std::getline(manifest, line)) {
            std::istringstream fields(line);
            Workload w;
            if (!(fields >> w.name >> w.kind >> w.path >> w.frames >> w.width >> w.height)) continue;
            std::string key = ",";
            key.append(w.name).append(",");
            if (!only.empty() && only.find(key) == std::string::npos) continue;
            const std::string input = dir + "/" + w.path;
            if (w.kind == "folder") {
                for (std::uint32_t i = 0; i < w.frames; ++i) {
                    char name[32];
                    std::snprintf(name, sizeof name, "/frame_%04u.png", i);
                    w.files.push_back(read_file(input + name));
                    w.pngs.push_back(parse_png(w.files.back()));
                }
            } else {
                w.files.push_back(read_file(input));
            }
            Floor floor(w, false);
            Floor fresh_floor(w, true);
            const std::string floor_out = "/tmp/bench_floor_" + w.name + ".png";
            const std::string vantrel_out = "/tmp/bench_floor_vantrel_" + w.name + ".png";
            floor.run(floor_out);  // warm-up of all three
            fresh_floor.run(floor_out);
            run_vantrel(binary, w, input, vantrel_out);
            FloorTimes best;
            double fresh_best = 0;
            VantrelRun vbest;
            for (int r = 0; r < runs; ++r) {
                const FloorTimes t = floor.run(floor_out);
                if (r == 0 || t.total < best.total) best = t;
                const double fresh = fresh_floor.run(floor_out).total;
                if (r == 0 || fresh < fresh_best) fresh_best = fresh;
                const VantrelRun v = run_vantrel(binary, w, input, vantrel_out);
                if (r == 0 || v.wall < vbest.wall) vbest = v;
            }
            std::string passes;
            for (int p = 0; p < PASSES; ++p) {
                if (best.pass[p] == 0) continue;
                char part[64];
                std::snprintf(part, sizeof part, "%s%s %.3f", passes.empty() ? "" : ", ", PASS_NAMES[p], best.pass[p]);
                passes += part;
            }
            const double strip_mb = static_cast<double>(std::uint64_t{w.width} * w.frames * w.height * 4 + w.height) / 1e6;
            std::printf("| %s | %.3f | %s | %.0f | %zu | %.3f | %.3f | %.2f | %.2f | %ld | %.3f |\n", w.name.c_str(),
                        best.total, passes.c_str(), strip_mb / best.pass[COMPRESS], best.compressed + 57, fresh_best,
                        vbest.wall, vbest.wall / best.total, vbest.wall / fresh_best, vbest.faults, vbest.sys);
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_floor: %s\n", e.what());
        return 1;
    }
    return 0;
}
