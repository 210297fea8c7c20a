// SPDX-License-Identifier: MIT
// Generates the workloads of the peer benchmark (bench/run_peers.sh): folders of PNG frames and one animated GIF,
// all drawn from a fixed seed so that every run of the benchmark measures the same bytes.
//
//   make_workloads <output-directory> [--quick]
//
// Writes <output-directory>/{sprites,photo,large}/frame_NNNN.png, <output-directory>/anim.gif and
// <output-directory>/manifest.txt, which lists the workloads with their frame counts and sizes. The PNG files are
// compressed the way a typical encoder does it (a filter chosen per row by the smallest sum of absolute values, zlib
// level 6), so that decoding them costs what decoding real frames costs. The GIF is a full-frame animation: every
// image covers the whole logical screen, so tools that composite frames and tools that do not see the same pixels.
//
// Build: g++ -std=c++23 -O2 bench/make_workloads.cpp -lz -o make_workloads

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// splitmix64: small, fast and identical on every platform, unlike the standard distributions.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double range(double lo, double hi) { return lo + (hi - lo) * unit(); }
    // Roughly normal noise with the given spread: the sum of four uniform values.
    double noise(double spread) {
        return (unit() + unit() + unit() + unit() - 2.0) * spread * 1.7320508;
    }

private:
    std::uint64_t state_;
};

std::uint8_t clamp_byte(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

void put_u32_be(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

void put_u16_le(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// ---------------------------------------------------------------------------------------------------------------
// PNG

void put_chunk(Bytes& out, std::string_view type, std::span<const std::uint8_t> data) {
    put_u32_be(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t type_at = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + type_at, static_cast<uInt>(out.size() - type_at));
    put_u32_be(out, static_cast<std::uint32_t>(crc));
}

int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) {
        return a;
    }
    return pb <= pc ? b : c;
}

// Filters every row with each of the five filter types and keeps the one whose bytes, read as signed values, have
// the smallest sum of magnitudes.
Bytes filter_rows(const Bytes& pixels, std::uint32_t width, std::uint32_t height, std::uint32_t channels) {
    const std::size_t stride = std::size_t{width} * channels;
    Bytes out;
    out.reserve((stride + 1) * height);
    std::array<Bytes, 5> candidates;
    for (Bytes& c : candidates) {
        c.resize(stride);
    }
    const Bytes zero_row(stride, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels.data() + stride * y;
        const std::uint8_t* up = y == 0 ? zero_row.data() : row - stride;
        std::array<std::uint64_t, 5> cost{};
        for (std::size_t i = 0; i < stride; ++i) {
            const int a = i >= channels ? row[i - channels] : 0;
            const int b = up[i];
            const int c = i >= channels ? up[i - channels] : 0;
            const int x = row[i];
            const std::array<std::uint8_t, 5> v{
                static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x - a), static_cast<std::uint8_t>(x - b),
                static_cast<std::uint8_t>(x - (a + b) / 2), static_cast<std::uint8_t>(x - paeth(a, b, c))};
            for (std::size_t f = 0; f < 5; ++f) {
                candidates[f][i] = v[f];
                cost[f] += static_cast<std::uint64_t>(std::abs(static_cast<int>(static_cast<std::int8_t>(v[f]))));
            }
        }
        const std::size_t best = static_cast<std::size_t>(std::min_element(cost.begin(), cost.end()) - cost.begin());
        out.push_back(static_cast<std::uint8_t>(best));
        out.insert(out.end(), candidates[best].begin(), candidates[best].end());
    }
    return out;
}

Bytes deflate_level6(const Bytes& data) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, 15, 8, Z_FILTERED) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (status != Z_STREAM_END) {
        throw std::runtime_error("deflate did not finish");
    }
    return out;
}

// channels: 3 (truecolour) or 4 (truecolour with alpha), 8 bits per sample.
Bytes encode_png(const Bytes& pixels, std::uint32_t width, std::uint32_t height, std::uint32_t channels) {
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    put_u32_be(header, width);
    put_u32_be(header, height);
    header.insert(header.end(), {8, static_cast<std::uint8_t>(channels == 4 ? 6 : 2), 0, 0, 0});
    put_chunk(out, "IHDR", header);
    const Bytes compressed = deflate_level6(filter_rows(pixels, width, height, channels));
    // Split the stream into IDAT chunks of 64 KiB, as common encoders do.
    constexpr std::size_t IDAT_SIZE = 65536;
    for (std::size_t at = 0; at < compressed.size(); at += IDAT_SIZE) {
        const std::size_t n = std::min(IDAT_SIZE, compressed.size() - at);
        put_chunk(out, "IDAT", std::span(compressed).subspan(at, n));
    }
    put_chunk(out, "IEND", {});
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// GIF

// Packs LZW codes least significant bit first into data sub-blocks of at most 255 bytes.
class CodeWriter {
public:
    explicit CodeWriter(Bytes& out) : out_(out) {}

    void put(std::uint32_t code, std::uint32_t size) {
        bits_ |= static_cast<std::uint64_t>(code) << bit_count_;
        bit_count_ += size;
        while (bit_count_ >= 8) {
            push(static_cast<std::uint8_t>(bits_));
            bits_ >>= 8;
            bit_count_ -= 8;
        }
    }

    void finish() {
        if (bit_count_ > 0) {
            push(static_cast<std::uint8_t>(bits_));
        }
        flush_block();
        out_.push_back(0);
    }

private:
    void push(std::uint8_t byte) {
        block_[block_size_++] = byte;
        if (block_size_ == 255) {
            flush_block();
        }
    }
    void flush_block() {
        if (block_size_ > 0) {
            out_.push_back(static_cast<std::uint8_t>(block_size_));
            out_.insert(out_.end(), block_.begin(), block_.begin() + block_size_);
            block_size_ = 0;
        }
    }

    Bytes& out_;
    std::uint64_t bits_ = 0;
    std::uint32_t bit_count_ = 0;
    std::array<std::uint8_t, 255> block_{};
    std::size_t block_size_ = 0;
};

// Variable-length LZW with 8-bit indices: clear code 256, end code 257, codes up to 12 bits, a clear code whenever
// the table is full. The string table is an open-addressing hash from (prefix code, next index) to code.
void lzw_encode(Bytes& out, const Bytes& indices) {
    constexpr std::uint32_t MIN_CODE_SIZE = 8;
    constexpr std::uint32_t CLEAR = 1U << MIN_CODE_SIZE;
    constexpr std::uint32_t END = CLEAR + 1;
    constexpr std::uint32_t MAX_CODES = 4096;
    constexpr std::size_t SLOTS = 8192;
    constexpr std::int32_t EMPTY = -1;

    std::vector<std::int32_t> keys(SLOTS, EMPTY);
    std::vector<std::uint16_t> codes(SLOTS, 0);
    std::uint32_t next_code = END + 1;
    std::uint32_t code_size = MIN_CODE_SIZE + 1;
    auto slot_of = [&](std::int32_t key) {
        std::size_t slot = (static_cast<std::uint32_t>(key) * 2654435761U) >> 19;
        while (keys[slot] != EMPTY && keys[slot] != key) {
            slot = (slot + 1) & (SLOTS - 1);
        }
        return slot;
    };

    out.push_back(MIN_CODE_SIZE);
    CodeWriter writer(out);
    writer.put(CLEAR, code_size);
    if (indices.empty()) {
        writer.put(END, code_size);
        writer.finish();
        return;
    }
    std::uint32_t prefix = indices[0];
    for (std::size_t i = 1; i < indices.size(); ++i) {
        const std::uint32_t c = indices[i];
        const auto key = static_cast<std::int32_t>((prefix << 8) | c);
        const std::size_t slot = slot_of(key);
        if (keys[slot] == key) {
            prefix = codes[slot];
            continue;
        }
        writer.put(prefix, code_size);
        if (next_code < MAX_CODES) {
            keys[slot] = key;
            codes[slot] = static_cast<std::uint16_t>(next_code++);
            if (next_code > (1U << code_size) && code_size < 12) {
                ++code_size;
            }
        } else {
            writer.put(CLEAR, code_size);
            std::fill(keys.begin(), keys.end(), EMPTY);
            next_code = END + 1;
            code_size = MIN_CODE_SIZE + 1;
        }
        prefix = c;
    }
    writer.put(prefix, code_size);
    writer.put(END, code_size);
    writer.finish();
}

// 6 levels of red, 7 of green, 6 of blue (252 colours) and 4 extra greys: 256 entries.
std::array<std::uint8_t, 768> cube_palette() {
    std::array<std::uint8_t, 768> p{};
    std::size_t i = 0;
    for (int r = 0; r < 6; ++r) {
        for (int g = 0; g < 7; ++g) {
            for (int b = 0; b < 6; ++b) {
                p[i++] = static_cast<std::uint8_t>(r * 51);
                p[i++] = static_cast<std::uint8_t>(g * 255 / 6);
                p[i++] = static_cast<std::uint8_t>(b * 51);
            }
        }
    }
    for (const std::uint8_t grey : {64, 96, 160, 192}) {
        p[i++] = grey;
        p[i++] = grey;
        p[i++] = grey;
    }
    return p;
}

std::uint8_t cube_index(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const int ri = (r * 5 + 127) / 255;
    const int gi = (g * 6 + 127) / 255;
    const int bi = (b * 5 + 127) / 255;
    return static_cast<std::uint8_t>((ri * 7 + gi) * 6 + bi);
}

// ---------------------------------------------------------------------------------------------------------------
// Pictures

struct Colour {
    double r, g, b;
};

enum class ShapeKind { Circle, Ellipse, Box };

struct Shape {
    ShapeKind kind;
    double cx, cy;      // centre at phase 0, in units of the frame size
    double sx, sy;      // half extents, in units of the frame size
    double orbit;       // radius of the shape's motion, in units of the frame size
    double speed;       // turns per animation loop
    double phase;
    Colour fill;
    double outline;     // outline width in pixels
};

std::vector<Shape> make_shapes(Rng& rng, int count) {
    std::vector<Shape> shapes;
    for (int i = 0; i < count; ++i) {
        Shape s{};
        s.kind = static_cast<ShapeKind>(rng.next() % 3);
        s.cx = rng.range(0.3, 0.7);
        s.cy = rng.range(0.3, 0.7);
        s.sx = rng.range(0.06, 0.2);
        s.sy = s.kind == ShapeKind::Circle ? s.sx : rng.range(0.06, 0.2);
        s.orbit = rng.range(0.02, 0.15);
        s.speed = static_cast<double>(1 + rng.next() % 3);
        s.phase = rng.range(0.0, 2.0 * std::numbers::pi);
        s.fill = {rng.range(40, 255), rng.range(40, 255), rng.range(40, 255)};
        s.outline = rng.range(1.5, 3.5);
        shapes.push_back(s);
    }
    return shapes;
}

// Signed distance in pixels from (px, py) to the shape's edge: negative inside.
double shape_distance(const Shape& s, double px, double py, double cx, double cy, double size) {
    const double dx = px - cx;
    const double dy = py - cy;
    const double ax = s.sx * size;
    const double ay = s.sy * size;
    switch (s.kind) {
    case ShapeKind::Circle:
        return std::hypot(dx, dy) - ax;
    case ShapeKind::Ellipse:
        return (std::hypot(dx / ax, dy / ay) - 1.0) * std::min(ax, ay);
    case ShapeKind::Box: {
        const double corner = std::min(ax, ay) * 0.3;
        const double qx = std::abs(dx) - ax + corner;
        const double qy = std::abs(dy) - ay + corner;
        return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - corner;
    }
    }
    return 0.0;
}

// Cartoon frame: shapes with flat shaded fills and dark outlines, anti-aliased edges, drawn over `px` (RGBA, size ×
// size; all zero for a transparent background).
Bytes draw_cartoon(Bytes px, const std::vector<Shape>& shapes, std::uint32_t size, double t) {
    const double fsize = size;
    for (const Shape& s : shapes) {
        const double angle = s.phase + 2.0 * std::numbers::pi * s.speed * t;
        const double cx = (s.cx + s.orbit * std::cos(angle)) * fsize;
        const double cy = (s.cy + s.orbit * std::sin(angle)) * fsize;
        const double reach = std::max(s.sx, s.sy) * fsize + s.outline + 2.0;
        const auto x0 = static_cast<std::uint32_t>(std::clamp(cx - reach, 0.0, fsize));
        const auto x1 = static_cast<std::uint32_t>(std::clamp(cx + reach, 0.0, fsize));
        const auto y0 = static_cast<std::uint32_t>(std::clamp(cy - reach, 0.0, fsize));
        const auto y1 = static_cast<std::uint32_t>(std::clamp(cy + reach, 0.0, fsize));
        for (std::uint32_t y = y0; y < y1; ++y) {
            for (std::uint32_t x = x0; x < x1; ++x) {
                const double d = shape_distance(s, x + 0.5, y + 0.5, cx, cy, fsize);
                const double coverage = std::clamp(0.5 - d, 0.0, 1.0);
                if (coverage <= 0.0) {
                    continue;
                }
                Colour c{20, 16, 28};
                if (d < -s.outline) {
                    // Lighter towards the top of the shape, a cel-shaded band at the bottom.
                    const double shade = (y - cy) / (s.sy * fsize);
                    const double k = shade > 0.55 ? 0.7 : 1.0 - 0.15 * shade;
                    c = {s.fill.r * k, s.fill.g * k, s.fill.b * k};
                }
                std::uint8_t* p = px.data() + (std::size_t{y} * size + x) * 4;
                const double dst_a = p[3] / 255.0;
                const double out_a = coverage + dst_a * (1.0 - coverage);
                const auto mix = [&](double src, std::uint8_t dst) {
                    return clamp_byte((src * coverage + dst * dst_a * (1.0 - coverage)) / out_a);
                };
                p[0] = mix(c.r, p[0]);
                p[1] = mix(c.g, p[1]);
                p[2] = mix(c.b, p[2]);
                p[3] = clamp_byte(out_a * 255.0);
            }
        }
    }
    return px;
}

// Photographic-like frame: smooth drifting colour fields plus sensor-like noise, 3 bytes per pixel.
Bytes draw_photo(Rng& rng, std::uint32_t width, std::uint32_t height, double t) {
    Bytes px(std::size_t{width} * height * 3);
    const double tau = 2.0 * std::numbers::pi;
    std::vector<double> col(std::size_t{width} * 3);
    std::vector<double> row(std::size_t{height} * 3);
    for (std::uint32_t x = 0; x < width; ++x) {
        const double u = static_cast<double>(x) / width;
        col[x * 3 + 0] = 60.0 * std::sin(tau * (u * 1.3 + t));
        col[x * 3 + 1] = 45.0 * std::sin(tau * (u * 0.7 - t * 0.5) + 1.0);
        col[x * 3 + 2] = 50.0 * std::cos(tau * (u * 1.9 + t * 0.25));
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        const double v = static_cast<double>(y) / height;
        row[y * 3 + 0] = 40.0 * std::cos(tau * (v * 0.9 - t));
        row[y * 3 + 1] = 55.0 * std::sin(tau * (v * 1.1 + t * 0.75));
        row[y * 3 + 2] = 35.0 * std::sin(tau * (v * 2.1 - t * 0.5) + 2.0);
    }
    const std::array<double, 3> base{120.0, 110.0, 100.0};
    std::uint8_t* p = px.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Luminance noise shared by the three samples of a pixel, plus a smaller noise per sample.
            const double grain = rng.noise(5.0);
            for (std::size_t c = 0; c < 3; ++c) {
                *p++ = clamp_byte(base[c] + col[x * 3 + c] + row[y * 3 + c] + grain + rng.noise(3.0));
            }
        }
    }
    return px;
}

std::string frame_name(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%04d.png", index);
    return name;
}

// Opaque photographic-like RGBA background of size × size.
Bytes photo_background(Rng& rng, std::uint32_t size, double t) {
    const Bytes rgb = draw_photo(rng, size, size, t);
    Bytes px(std::size_t{size} * size * 4, 255);
    for (std::size_t i = 0, n = std::size_t{size} * size; i < n; ++i) {
        px[i * 4] = rgb[i * 3];
        px[i * 4 + 1] = rgb[i * 3 + 1];
        px[i * 4 + 2] = rgb[i * 3 + 2];
    }
    return px;
}

enum class Backdrop { Transparent, Photo };

void write_cartoon_folder(const std::filesystem::path& dir, Rng& rng, int frames, std::uint32_t size, int shapes,
                          Backdrop backdrop) {
    std::filesystem::create_directories(dir);
    const std::vector<Shape> cast = make_shapes(rng, shapes);
    for (int f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / frames;
        Bytes base = backdrop == Backdrop::Photo ? photo_background(rng, size, t)
                                                 : Bytes(std::size_t{size} * size * 4, 0);
        const Bytes px = draw_cartoon(std::move(base), cast, size, t);
        write_file(dir / frame_name(f), encode_png(px, size, size, 4));
    }
}

void write_photo_folder(const std::filesystem::path& dir, Rng& rng, int frames, std::uint32_t width,
                        std::uint32_t height) {
    std::filesystem::create_directories(dir);
    for (int f = 0; f < frames; ++f) {
        const Bytes px = draw_photo(rng, width, height, static_cast<double>(f) / frames);
        write_file(dir / frame_name(f), encode_png(px, width, height, 3));
    }
}

void write_gif(const std::filesystem::path& path, Rng& rng, int frames, std::uint32_t width, std::uint32_t height) {
    Bytes out{'G', 'I', 'F', '8', '9', 'a'};
    put_u16_le(out, width);
    put_u16_le(out, height);
    out.insert(out.end(), {0xF7, 0, 0});  // global colour table of 256 entries
    const auto palette = cube_palette();
    out.insert(out.end(), palette.begin(), palette.end());
    // Loop forever.
    const std::string_view app = "NETSCAPE2.0";
    out.insert(out.end(), {0x21, 0xFF, 11});
    out.insert(out.end(), app.begin(), app.end());
    out.insert(out.end(), {3, 1, 0, 0, 0});
    Bytes indices(std::size_t{width} * height);
    for (int f = 0; f < frames; ++f) {
        const Bytes rgb = draw_photo(rng, width, height, static_cast<double>(f) / frames);
        for (std::size_t i = 0; i < indices.size(); ++i) {
            indices[i] = cube_index(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);
        }
        // Graphic control: leave the frame in place, 4/100 s, no transparent colour.
        out.insert(out.end(), {0x21, 0xF9, 4, 0x04, 4, 0, 0, 0});
        out.push_back(0x2C);
        put_u16_le(out, 0);
        put_u16_le(out, 0);
        put_u16_le(out, width);
        put_u16_le(out, height);
        out.push_back(0);
        lzw_encode(out, indices);
    }
    out.push_back(0x3B);
    write_file(path, out);
}

struct Sizes {
    int sprite_frames;
    std::uint32_t sprite_size;
    int photo_frames;
    std::uint32_t photo_width, photo_height;
    int gif_frames;
    std::uint32_t gif_width, gif_height;
    int large_frames;
    std::uint32_t large_size;
};

constexpr Sizes FULL{64, 256, 120, 640, 360, 100, 320, 240, 300, 512};
constexpr Sizes QUICK{16, 128, 24, 320, 180, 20, 160, 120, 40, 256};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::string_view(argv[2]) != "--quick")) {
        std::fprintf(stderr, "usage: %s <output-directory> [--quick]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    const Sizes& s = argc == 3 ? QUICK : FULL;
    try {
        std::filesystem::create_directories(root);
        Rng rng(0x76616E7472656CULL);
        write_cartoon_folder(root / "sprites", rng, s.sprite_frames, s.sprite_size, 7, Backdrop::Transparent);
        write_photo_folder(root / "photo", rng, s.photo_frames, s.photo_width, s.photo_height);
        write_gif(root / "anim.gif", rng, s.gif_frames, s.gif_width, s.gif_height);
        write_cartoon_folder(root / "large", rng, s.large_frames, s.large_size, 14, Backdrop::Photo);
        // One line per workload for the benchmark script: name, kind, path, frame count, frame width, frame height.
        std::ofstream manifest(root / "manifest.txt", std::ios::trunc);
        manifest << "sprites folder sprites " << s.sprite_frames << ' ' << s.sprite_size << ' ' << s.sprite_size
                 << "\nphoto folder photo " << s.photo_frames << ' ' << s.photo_width << ' ' << s.photo_height
                 << "\ngif gif anim.gif " << s.gif_frames << ' ' << s.gif_width << ' ' << s.gif_height
                 << "\nlarge folder large " << s.large_frames << ' ' << s.large_size << ' ' << s.large_size << '\n';
        if (!manifest) {
            throw std::runtime_error("cannot write the manifest");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_workloads: %s\n", e.what());
        return 1;
    }
    return 0;
}
