// SPDX-License-Identifier: MIT
#include "support/png_builder.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>

namespace vantrel::test {
namespace {

// Turns raw pixels into PNG files. `encode_scanlines` packs rows with `pack_row` and filters them
// against the row above with `filter_row`; `build_png` compresses the result and has `PngBuilder`
// wrap it in chunks. `chunk` does the framing for `ihdr`, `idat` and `iend`, appending in call
// order without checking it, so the caller decides whether the file is well formed.
constexpr std::array<std::uint8_t, 8> SIGNATURE = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

struct PassGeometry {
    std::uint32_t x0, y0, dx, dy;
};
// Start column and row, then column and row steps. In an 8 by 8 image the passes hold 1, 1, 2, 4,
// 8, 16 and 32 pixels, which together cover the 64 exactly once.
constexpr std::array<PassGeometry, 7> ADAM7 = {{{0, 0, 8, 8},
                                                {4, 0, 8, 8},
                                                {0, 4, 4, 8},
                                                {2, 0, 4, 4},
                                                {0, 2, 2, 4},
                                                {1, 0, 2, 2},
                                                {0, 1, 1, 2}}};

// Packs the pixels at columns x0, x0 + dx, ... of row y.
Bytes pack_row(const RawImage& im, std::uint32_t y, std::uint32_t x0, std::uint32_t dx) {
    Bytes row;
    if (im.bits_per_pixel >= 8) {
        const std::size_t b = im.bits_per_pixel / 8;
        for (std::uint32_t x = x0; x < im.width; x += dx) {
            const std::uint8_t* p = im.data.data() + (std::size_t{y} * im.width + x) * b;
            row.insert(row.end(), p, p + b);
        }
        return row;
    }
    unsigned used = 0;
    for (std::uint32_t x = x0; x < im.width; x += dx) {
        if (used == 0) row.push_back(0);
        // The mask keeps an oversized value from spilling into its neighbours.
        unsigned v = im.data[std::size_t{y} * im.width + x] & ((1u << im.bits_per_pixel) - 1);
        // The first pixel takes the highest bits: at 2 bits per pixel, the values 1, 2, 3 give
        // 0x40, 0x20 and 0x0C, together 0x6C. Unused low bits at the row's end stay 0.
        row.back() = static_cast<std::uint8_t>(row.back() | (v << (8 - im.bits_per_pixel - used)));
        used = (used + im.bits_per_pixel) % 8;
    }
    return row;
}

// Picks the neighbour closest to a + b - c. For 10, 20 and 12 the estimate is 18, so 20 wins. Ties
// go to a, then b, then c; a decoder uses the same order, so changing it would corrupt the pixels.
int paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

void filter_row(Bytes& out, const Bytes& row, const Bytes& prior, std::size_t unit,
                std::uint8_t filter) {
    out.push_back(filter);
    for (std::size_t i = 0; i < row.size(); ++i) {
        // Predictions use the unfiltered bytes, `unit` positions back or in the row above.
        // Neighbours outside the image or pass count as 0.
        int a = i >= unit ? row[i - unit] : 0;
        int b = prior.empty() ? 0 : prior[i];
        int c = i >= unit && !prior.empty() ? prior[i - unit] : 0;
        int predicted = 0;
        switch (filter) {
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) / 2; break;
            case 4: predicted = paeth(a, b, c); break;
            // Type 0 and unknown types leave the bytes unchanged, while the filter byte still
            // carries the value given.
            default: predicted = 0; break;
        }
        // The difference wraps modulo 256: 5 predicted as 10 is stored as 251, and adding 10 gives
        // 5 again.
        out.push_back(static_cast<std::uint8_t>(row[i] - predicted));
    }
}

}  // namespace

// Covers the type and the data but not the length field, as PNG defines it.
std::uint32_t chunk_crc(std::string_view type, std::span<const std::uint8_t> data) {
    uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(type.data()), static_cast<uInt>(type.size()));
    // A null buffer would make crc32 return its initial value.
    if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    return static_cast<std::uint32_t>(crc);
}

void put_be32(Bytes& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

void put_be16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

Bytes encode_scanlines(const RawImage& im, bool interlaced, std::span<const std::uint8_t> filters) {
    // Pixels smaller than a byte are filtered against the byte before, hence at least 1.
    const std::size_t unit = im.bits_per_pixel >= 8 ? im.bits_per_pixel / 8 : 1;
    Bytes out;
    std::size_t row_number = 0;
    auto pass = [&](PassGeometry g) {
        // A pass without pixels must add nothing. In an image 4 wide the second pass starts at
        // column 4, and without this check it would still write a filter byte per row.
        if (interlaced && (im.width <= g.x0 || im.height <= g.y0)) return;
        // Starts empty in each pass, since filters do not reach back into the previous one.
        Bytes prior;
        for (std::uint32_t y = g.y0; y < im.height; y += g.dy) {
            Bytes row = pack_row(im, y, g.x0, g.dx);
            // The row number runs on across passes. `filters` must not be empty, as its size is
            // the divisor.
            filter_row(out, row, prior, unit, filters[row_number++ % filters.size()]);
            prior = std::move(row);
        }
    };
    if (interlaced) {
        for (const PassGeometry& g : ADAM7) pass(g);
    } else {
        pass({0, 0, 1, 1});
    }
    return out;
}

// The zlib stream of `size` zero bytes, made piece by piece.
Bytes zlib_of_zeros(std::size_t size) {
    z_stream z{};
    if (deflateInit(&z, 1) != Z_OK) throw std::runtime_error("deflateInit");
    const Bytes zeros(1 << 20, 0);
    Bytes out(1 << 16);
    Bytes stream;
    for (std::size_t left = size;;) {
        const std::size_t n = std::min(left, zeros.size());
        z.next_in = const_cast<Bytef*>(zeros.data());
        z.avail_in = static_cast<uInt>(n);
        left -= n;
        // The last piece closes the stream. A size of 0 gets here at once with no input and yields
        // a valid empty stream.
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int ret = Z_OK;
        // A full output buffer means deflate may hold more, so it is called again before new input
        // replaces the old.
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            ret = deflate(&z, flush);
            stream.insert(stream.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
        if (ret == Z_STREAM_END) break;
    }
    deflateEnd(&z);
    return stream;
}

Bytes zlib_compress(std::span<const std::uint8_t> data, int level) {
    // The worst-case size, so compress2 has room for any data; it then sets `size` to the length
    // used.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

PngBuilder::PngBuilder() : bytes_(SIGNATURE.begin(), SIGNATURE.end()) {}

PngBuilder& PngBuilder::raw(std::span<const std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

PngBuilder& PngBuilder::chunk(std::string_view type, std::span<const std::uint8_t> data,
                              bool wrong_crc) {
    put_be32(bytes_, static_cast<std::uint32_t>(data.size()));
    bytes_.insert(bytes_.end(), type.begin(), type.end());
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    // Flipping a single bit guarantees a CRC that differs from the right one.
    put_be32(bytes_, chunk_crc(type, data) ^ (wrong_crc ? 0x00010000u : 0u));
    return *this;
}

Bytes ihdr_data(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                std::uint8_t color_type, std::uint8_t interlace, std::uint8_t compression,
                std::uint8_t filter) {
    Bytes d;
    put_be32(d, width);
    put_be32(d, height);
    // The file order is compression, filter, interlace, unlike the parameter order.
    d.insert(d.end(), {depth, color_type, compression, filter, interlace});
    return d;
}

PngBuilder& PngBuilder::ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                             std::uint8_t color_type, std::uint8_t interlace) {
    return chunk("IHDR", ihdr_data(width, height, depth, color_type, interlace));
}

PngBuilder& PngBuilder::idat(std::span<const std::uint8_t> zdata, std::size_t split) {
    // The loop would write no chunk at all for empty data. It advances by `split`, which must
    // therefore be at least 1.
    if (zdata.empty()) return chunk("IDAT", zdata);
    for (std::size_t at = 0; at < zdata.size(); at += split)
        chunk("IDAT", zdata.subspan(at, std::min(split, zdata.size() - at)));
    return *this;
}

PngBuilder& PngBuilder::iend() {
    return chunk("IEND", {});
}

// Depth, colour type and `bits_per_pixel` are set separately and must agree: 8-bit RGB is 8, 2 and
// 24.
Bytes build_png(const SimplePng& desc) {
    PngBuilder b;
    b.ihdr(desc.image.width, desc.image.height, desc.depth, desc.color_type,
           desc.interlaced ? 1 : 0);
    for (const auto& [type, data] : desc.before_idat) b.chunk(type, data);
    b.idat(zlib_compress(encode_scanlines(desc.image, desc.interlaced, desc.filters)));
    b.iend();
    return b.bytes();
}

}  // namespace vantrel::test
