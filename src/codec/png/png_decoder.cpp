// SPDX-License-Identifier: MIT
#include "codec/png/png_decoder.hpp"

#include "codec/deflate/crc32.hpp"

#include <zlib.h>
#if VANTREL_LIBDEFLATE
#include <libdeflate.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/memory.hpp"
#include "base/paths.hpp"

namespace vantrel {
namespace {

constexpr std::array<std::uint8_t, 8> SIGNATURE = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// The largest chunk length the PNG standard allows.
constexpr std::uint32_t MAX_CHUNK_LENGTH = 0x7FFFFFFF;
// Palette indices are at most 255, so no more than 256 entries are ever used.
constexpr std::size_t PALETTE_BYTES = 256 * 3;
constexpr std::size_t IHDR_BYTES = 13;
constexpr std::size_t PHYS_BYTES = 9;
constexpr std::size_t ACTL_BYTES = 8;
constexpr std::size_t FCTL_BYTES = 26;
constexpr std::size_t INFLATE_CHUNK = 64 * 1024;

using ChunkType = std::array<std::uint8_t, 4>;

constexpr ChunkType chunk_type(const char (&name)[5]) {
    return {static_cast<std::uint8_t>(name[0]), static_cast<std::uint8_t>(name[1]),
            static_cast<std::uint8_t>(name[2]), static_cast<std::uint8_t>(name[3])};
}

constexpr ChunkType IHDR = chunk_type("IHDR");
constexpr ChunkType PLTE = chunk_type("PLTE");
constexpr ChunkType IDAT = chunk_type("IDAT");
constexpr ChunkType IEND = chunk_type("IEND");
constexpr ChunkType TRNS = chunk_type("tRNS");
constexpr ChunkType PHYS = chunk_type("pHYs");
constexpr ChunkType ACTL = chunk_type("acTL");
constexpr ChunkType FCTL = chunk_type("fcTL");

std::string type_name(const ChunkType& type) {
    return paths::utf8_lossy(std::string_view(reinterpret_cast<const char*>(type.data()), 4));
}

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

std::uint16_t be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

ImageError decoding_error(std::string text) {
    return ImageError::decoding("PNG", std::move(text));
}

ImageError short_chunk_error() {
    return ImageError::io(IoKind::UnexpectedEof, "failed to fill whole buffer");
}

ImageError corrupted_stream_error() {
    return decoding_error("compressed data stream corrupted");
}

std::string numbered(const char* text, unsigned n) {
    return std::string(text) + " (" + std::to_string(n) + ")";
}

// ---------------------------------------------------------------------------
// Header

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t depth = 0;
    std::uint8_t color_type = 0;
    bool interlaced = false;
};

const char* color_type_name(std::uint8_t type) {
    switch (type) {
        case 0: return "Grayscale";
        case 2: return "RGB";
        case 3: return "Indexed";
        case 4: return "GrayscaleAlpha";
        default: return "RGBA";
    }
}

const char* depth_name(std::uint8_t depth) {
    switch (depth) {
        case 1: return "One";
        case 2: return "Two";
        case 4: return "Four";
        case 8: return "Eight";
        default: return "Sixteen";
    }
}

unsigned raw_channels(std::uint8_t color_type) {
    switch (color_type) {
        case 0:
        case 3: return 1;
        case 2: return 3;
        case 4: return 2;
        default: return 4;
    }
}

// The fields are checked in the order they are stored, each as soon as it has
// been read, so a chunk cut short after a bad field reports that field.
ImageResult<Header> parse_ihdr(std::span<const std::uint8_t> d) {
    Header h;
    if (d.size() < 9) return std::unexpected(short_chunk_error());
    h.width = be32(d.data());
    h.height = be32(d.data() + 4);
    h.depth = d[8];
    if (h.depth != 1 && h.depth != 2 && h.depth != 4 && h.depth != 8 && h.depth != 16)
        return std::unexpected(decoding_error(numbered("invalid bit depth", h.depth)));
    if (d.size() < 10) return std::unexpected(short_chunk_error());
    h.color_type = d[9];
    if (h.color_type != 0 && h.color_type != 2 && h.color_type != 3 && h.color_type != 4 &&
        h.color_type != 6)
        return std::unexpected(decoding_error(numbered("invalid color type", h.color_type)));
    if (d.size() < 11) return std::unexpected(short_chunk_error());
    if (d[10] != 0)
        return std::unexpected(decoding_error(numbered("unknown compression method", d[10])));
    if (d.size() < 12) return std::unexpected(short_chunk_error());
    if (d[11] != 0)
        return std::unexpected(decoding_error(numbered("unknown filter method", d[11])));
    if (d.size() < 13) return std::unexpected(short_chunk_error());
    if (d[12] > 1)
        return std::unexpected(decoding_error(numbered("unknown interlace method", d[12])));
    h.interlaced = d[12] == 1;
    bool allowed = false;
    switch (h.color_type) {
        case 0: allowed = true; break;
        case 3: allowed = h.depth <= 8; break;
        default: allowed = h.depth >= 8; break;
    }
    if (!allowed)
        return std::unexpected(
            decoding_error(std::string("Invalid color/depth combination in header: ") +
                           color_type_name(h.color_type) + "/" + depth_name(h.depth)));
    return h;
}

// ---------------------------------------------------------------------------
// Unfiltering, in place. The first pixel of a row has no left neighbour (it
// counts as 0), so nothing before `cur` or `prev` is read and rows may lie
// back to back in one buffer. Rows hold a whole number of filter units of
// BPP bytes.

using UnfilterFn = void (*)(std::uint8_t* cur, const std::uint8_t* prev, std::size_t n);

void unfilter_none(std::uint8_t*, const std::uint8_t*, std::size_t) {}

void unfilter_up(std::uint8_t* cur, const std::uint8_t* prev, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + prev[i]);
}

template <std::size_t BPP>
void unfilter_sub(std::uint8_t* cur, const std::uint8_t*, std::size_t n) {
    for (std::size_t i = BPP; i < n; i += BPP)
        for (std::size_t k = 0; k < BPP; ++k)
            cur[i + k] = static_cast<std::uint8_t>(cur[i + k] + cur[i + k - BPP]);
}

template <std::size_t BPP>
void unfilter_avg(std::uint8_t* cur, const std::uint8_t* prev, std::size_t n) {
    for (std::size_t k = 0; k < std::min(BPP, n); ++k)
        cur[k] = static_cast<std::uint8_t>(cur[k] + (prev[k] >> 1));
    for (std::size_t i = BPP; i < n; i += BPP)
        for (std::size_t k = 0; k < BPP; ++k)
            cur[i + k] =
                static_cast<std::uint8_t>(cur[i + k] + ((cur[i + k - BPP] + prev[i + k]) >> 1));
}

inline std::uint8_t paeth(int a, int b, int c) {
    int pa = std::abs(b - c);
    int pb = std::abs(a - c);
    int pc = std::abs(a + b - 2 * c);
    int ab = pb < pa ? b : a;
    int pab = pb < pa ? pb : pa;
    return static_cast<std::uint8_t>(pc < pab ? c : ab);
}

template <std::size_t BPP>
void unfilter_paeth(std::uint8_t* cur, const std::uint8_t* prev, std::size_t n) {
    // With no left or upper-left neighbour the predictor is the byte above.
    for (std::size_t k = 0; k < std::min(BPP, n); ++k)
        cur[k] = static_cast<std::uint8_t>(cur[k] + prev[k]);
    for (std::size_t i = BPP; i < n; i += BPP)
        for (std::size_t k = 0; k < BPP; ++k)
            cur[i + k] = static_cast<std::uint8_t>(
                cur[i + k] + paeth(cur[i + k - BPP], prev[i + k], prev[i + k - BPP]));
}

#if defined(__SSE2__)
// Average for pixels of 3 and 4 bytes and Paeth for pixels of 4 bytes, one
// pixel per step with the channels side by side in vector lanes: the same
// arithmetic as above, with the per-channel choices made by masks instead of
// branches. A 3-byte pixel followed by another byte is loaded and stored as 4
// bytes, the fourth lane given a predictor of 0 so that the byte is stored
// back unchanged; only the last pixel of a row is moved byte by byte. (Paeth
// on 3-byte pixels gains nothing: its chain from one pixel to the next is as
// long in vector lanes as in the scalar loop, which runs the 3 channels side
// by side anyway.)

inline __m128i load_pixel(const std::uint8_t* p, std::size_t bytes) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, bytes);
    return _mm_cvtsi32_si128(static_cast<int>(v));
}

inline void store_pixel(std::uint8_t* p, __m128i v, std::size_t bytes) {
    const auto x = static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
    std::memcpy(p, &x, bytes);
}

inline __m128i abs16(__m128i x) {
    return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x));
}

inline __m128i select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Runs `step(i, bytes, x)` for each pixel of the row, x holding the pixel's
// filtered bytes, with 4 as the bytes to move wherever a whole 4 bytes lie
// inside the row. Each pixel's bytes are loaded before the pixel ahead of it
// is stored: a load overlapping the store just made would wait for it.
template <std::size_t BPP, class Step>
inline void each_pixel(const std::uint8_t* cur, std::size_t n, Step step) {
    std::size_t i = 0;
    if (n >= 4) {
        __m128i x = load_pixel(cur, 4);
        for (; i + BPP + 4 <= n; i += BPP) {
            const __m128i next = load_pixel(cur + i + BPP, 4);
            step(i, std::size_t{4}, x);
            x = next;
        }
        step(i, std::size_t{4}, x);
        i += BPP;
    }
    for (; i < n; i += BPP) step(i, BPP, load_pixel(cur + i, BPP));
}

template <std::size_t BPP>
void unfilter_paeth_sse2(std::uint8_t* cur, const std::uint8_t* prev, std::size_t n) {
    static_assert(BPP == 4);
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero, c = zero;  // 16-bit lanes
    each_pixel<BPP>(cur, n, [&](std::size_t i, std::size_t bytes, __m128i raw) {
        const __m128i b = _mm_unpacklo_epi8(load_pixel(prev + i, bytes), zero);
        const __m128i x = _mm_unpacklo_epi8(raw, zero);
        const __m128i pa_signed = _mm_sub_epi16(b, c);  // p - a
        const __m128i pb_signed = _mm_sub_epi16(a, c);  // p - b
        const __m128i pa = abs16(pa_signed);
        const __m128i pb = abs16(pb_signed);
        const __m128i pc = abs16(_mm_add_epi16(pa_signed, pb_signed));
        const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        const __m128i predictor =
            select(_mm_cmpeq_epi16(smallest, pa), a, select(_mm_cmpeq_epi16(smallest, pb), b, c));
        a = _mm_and_si128(_mm_add_epi16(x, predictor), _mm_set1_epi16(0xFF));
        store_pixel(cur + i, _mm_packus_epi16(a, a), bytes);
        c = b;
    });
}

template <std::size_t BPP>
void unfilter_avg_sse2(std::uint8_t* cur, const std::uint8_t* prev, std::size_t n) {
    const __m128i one = _mm_set1_epi8(1);
    const __m128i lanes = _mm_cvtsi32_si128(BPP == 3 ? 0x00FFFFFF : -1);
    __m128i a = _mm_setzero_si128();
    each_pixel<BPP>(cur, n, [&](std::size_t i, std::size_t bytes, __m128i x) {
        const __m128i b = load_pixel(prev + i, bytes);
        // The rounded-up average, less the rounding: (a + b) >> 1.
        const __m128i avg =
            _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        a = _mm_add_epi8(x, _mm_and_si128(avg, lanes));
        store_pixel(cur + i, a, bytes);
    });
}

template <>
void unfilter_avg<3>(std::uint8_t* cur, const std::uint8_t* prev, std::size_t n) {
    unfilter_avg_sse2<3>(cur, prev, n);
}
template <>
void unfilter_paeth<4>(std::uint8_t* cur, const std::uint8_t* prev, std::size_t n) {
    unfilter_paeth_sse2<4>(cur, prev, n);
}
template <>
void unfilter_avg<4>(std::uint8_t* cur, const std::uint8_t* prev, std::size_t n) {
    unfilter_avg_sse2<4>(cur, prev, n);
}
#endif

template <std::size_t BPP>
constexpr std::array<UnfilterFn, 5> unfilters_for() {
    return {unfilter_none, unfilter_sub<BPP>, unfilter_up, unfilter_avg<BPP>, unfilter_paeth<BPP>};
}

// Indexed by bytes per filter unit (1 to 8), then by filter type.
constexpr std::array<std::array<UnfilterFn, 5>, 9> UNFILTERS = {
    std::array<UnfilterFn, 5>{}, unfilters_for<1>(), unfilters_for<2>(),
    unfilters_for<3>(),          unfilters_for<4>(), unfilters_for<5>(),
    unfilters_for<6>(),          unfilters_for<7>(), unfilters_for<8>()};

// ---------------------------------------------------------------------------
// Expansion of unfiltered rows into the decoded layout.

struct ExpandContext {
    // Indexed-colour: red, green, blue, alpha per index; missing entries are
    // (0, 0, 0) and missing alphas 255.
    std::array<std::uint8_t, 256 * 4> palette{};
    // Greyscale and truecolour transparency: the kept bytes (depth below 16)
    // or values (depth 16) of grey, or of red, green, blue.
    std::array<std::uint16_t, 3> key{};
    bool key_matches = true;  // false when a 16-bit tRNS is too long to match any pixel
    unsigned channels = 1;    // samples per stored pixel
};

using ExpandFn = void (*)(const ExpandContext&, const std::uint8_t* raw, std::size_t pixels,
                          void* out);

void expand_copy8(const ExpandContext& c, const std::uint8_t* raw, std::size_t n, void* out) {
    if (n > 0) std::memcpy(out, raw, n * c.channels);
}

void expand_copy16(const ExpandContext& c, const std::uint8_t* raw, std::size_t n, void* out) {
    auto* o = static_cast<std::uint16_t*>(out);
    const std::size_t samples = n * c.channels;
    for (std::size_t i = 0; i < samples; ++i) o[i] = be16(raw + 2 * i);
}

template <unsigned DEPTH>
unsigned low_bit_sample(const std::uint8_t* raw, std::size_t i) {
    constexpr unsigned PER_BYTE = 8 / DEPTH;
    constexpr unsigned MASK = (1u << DEPTH) - 1;
    unsigned shift = 8 - DEPTH - static_cast<unsigned>(i % PER_BYTE) * DEPTH;
    return (raw[i / PER_BYTE] >> shift) & MASK;
}

template <unsigned DEPTH>
void expand_gray_low(const ExpandContext&, const std::uint8_t* raw, std::size_t n, void* out) {
    constexpr unsigned SCALE = 255 / ((1u << DEPTH) - 1);
    auto* o = static_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < n; ++i)
        o[i] = static_cast<std::uint8_t>(low_bit_sample<DEPTH>(raw, i) * SCALE);
}

template <unsigned DEPTH>
void expand_gray_low_key(const ExpandContext& c, const std::uint8_t* raw, std::size_t n,
                         void* out) {
    constexpr unsigned SCALE = 255 / ((1u << DEPTH) - 1);
    auto* o = static_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < n; ++i) {
        unsigned v = low_bit_sample<DEPTH>(raw, i);
        o[2 * i] = static_cast<std::uint8_t>(v * SCALE);
        o[2 * i + 1] = v == c.key[0] ? 0 : 255;
    }
}

void expand_gray8_key(const ExpandContext& c, const std::uint8_t* raw, std::size_t n, void* out) {
    auto* o = static_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < n; ++i) {
        o[2 * i] = raw[i];
        o[2 * i + 1] = raw[i] == c.key[0] ? 0 : 255;
    }
}

void expand_rgb8_key(const ExpandContext& c, const std::uint8_t* raw, std::size_t n, void* out) {
    auto* o = static_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = raw + 3 * i;
        o[4 * i] = p[0];
        o[4 * i + 1] = p[1];
        o[4 * i + 2] = p[2];
        bool clear = p[0] == c.key[0] && p[1] == c.key[1] && p[2] == c.key[2];
        o[4 * i + 3] = clear ? 0 : 255;
    }
}

void expand_gray16_key(const ExpandContext& c, const std::uint8_t* raw, std::size_t n, void* out) {
    auto* o = static_cast<std::uint16_t*>(out);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint16_t v = be16(raw + 2 * i);
        o[2 * i] = v;
        o[2 * i + 1] = c.key_matches && v == c.key[0] ? 0 : 0xFFFF;
    }
}

void expand_rgb16_key(const ExpandContext& c, const std::uint8_t* raw, std::size_t n, void* out) {
    auto* o = static_cast<std::uint16_t*>(out);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint16_t r = be16(raw + 6 * i), g = be16(raw + 6 * i + 2), b = be16(raw + 6 * i + 4);
        o[4 * i] = r;
        o[4 * i + 1] = g;
        o[4 * i + 2] = b;
        bool clear = c.key_matches && r == c.key[0] && g == c.key[1] && b == c.key[2];
        o[4 * i + 3] = clear ? 0 : 0xFFFF;
    }
}

template <unsigned DEPTH>
unsigned palette_index(const std::uint8_t* raw, std::size_t i) {
    if constexpr (DEPTH == 8) {
        return raw[i];
    } else {
        return low_bit_sample<DEPTH>(raw, i);
    }
}

template <unsigned DEPTH>
void expand_palette_rgb(const ExpandContext& c, const std::uint8_t* raw, std::size_t n, void* out) {
    auto* o = static_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* e = c.palette.data() + 4 * palette_index<DEPTH>(raw, i);
        o[3 * i] = e[0];
        o[3 * i + 1] = e[1];
        o[3 * i + 2] = e[2];
    }
}

template <unsigned DEPTH>
void expand_palette_rgba(const ExpandContext& c, const std::uint8_t* raw, std::size_t n,
                         void* out) {
    auto* o = static_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < n; ++i)
        std::memcpy(o + 4 * i, c.palette.data() + 4 * palette_index<DEPTH>(raw, i), 4);
}

template <unsigned DEPTH>
ExpandFn palette_expander(bool alpha) {
    return alpha ? expand_palette_rgba<DEPTH> : expand_palette_rgb<DEPTH>;
}

// Places the pixels of one interlace pass row at every dx-th column, from x0.
template <std::size_t B>
void scatter_pixels(const std::uint8_t* src, std::size_t n, std::uint8_t* dst, std::size_t x0,
                    std::size_t dx) {
    std::uint8_t* d = dst + x0 * B;
    for (std::size_t i = 0; i < n; ++i, d += dx * B) std::memcpy(d, src + i * B, B);
}

void scatter(std::size_t bytes, const std::uint8_t* src, std::size_t n, std::uint8_t* dst,
             std::size_t x0, std::size_t dx) {
    switch (bytes) {
        case 1: scatter_pixels<1>(src, n, dst, x0, dx); break;
        case 2: scatter_pixels<2>(src, n, dst, x0, dx); break;
        case 3: scatter_pixels<3>(src, n, dst, x0, dx); break;
        case 4: scatter_pixels<4>(src, n, dst, x0, dx); break;
        case 6: scatter_pixels<6>(src, n, dst, x0, dx); break;
        default: scatter_pixels<8>(src, n, dst, x0, dx); break;
    }
}

// ---------------------------------------------------------------------------
// zlib

void* zlib_alloc(void*, uInt items, uInt size) {
    std::size_t bytes = std::size_t{items} * size;
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) out_of_memory(bytes);
    return p;
}

void zlib_free(void*, void* p) {
    std::free(p);
}

class Inflater {
public:
    Inflater() {
        stream_.zalloc = zlib_alloc;
        stream_.zfree = zlib_free;
        stream_.opaque = nullptr;
        stream_.next_in = nullptr;
        stream_.avail_in = 0;
        if (inflateInit(&stream_) != Z_OK) out_of_memory(sizeof(z_stream));
    }
    ~Inflater() { inflateEnd(&stream_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    z_stream& get() { return stream_; }

private:
    z_stream stream_{};
};

struct Pass {
    std::uint32_t x0, y0, dx, dy;
};

constexpr std::array<Pass, 7> ADAM7 = {Pass{0, 0, 8, 8}, Pass{4, 0, 8, 8}, Pass{0, 4, 4, 8},
                                       Pass{2, 0, 4, 4}, Pass{0, 2, 2, 4}, Pass{1, 0, 2, 2},
                                       Pass{0, 1, 1, 2}};
constexpr Pass WHOLE_IMAGE = {0, 0, 1, 1};

std::uint64_t pass_extent(std::uint32_t size, std::uint32_t start, std::uint32_t step) {
    return size > start ? (std::uint64_t{size} - start + step - 1) / step : 0;
}

struct ChunkHeader {
    std::uint32_t length = 0;
    ChunkType type{};
};

#if VANTREL_LIBDEFLATE
struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
using Decompressor = std::unique_ptr<libdeflate_decompressor, DecompressorDeleter>;
// IDAT data is gathered and inflated in one call by libdeflate.
constexpr bool GATHER_IDAT = true;
#else
constexpr bool GATHER_IDAT = false;
#endif

std::uint32_t update_crc(std::uint32_t crc, const std::uint8_t* data, std::size_t n) {
    return crc32_update(crc, std::span<const std::uint8_t>(data, n));
}

// No zlib stream expands its data more than 1032 times (258 bytes from a
// length code and a distance code of one bit each).
constexpr std::size_t MAX_INFLATE_RATIO = 1032;
// About what a libdeflate decompressor takes, for the out-of-memory report.
constexpr std::size_t DECOMPRESSOR_BYTES = 32 * 1024;
// Data an inflater is given in one call at most.
constexpr std::size_t INFLATE_PIECE = std::size_t{1} << 30;

// ---------------------------------------------------------------------------
// The decoder

class PngDecoder {
public:
    explicit PngDecoder(Reader& source) : in_(source) {}
    ImageResult<DecodedImage> run();

private:
    ImageError eof_error(bool at_header) const {
        return decoding_error(!at_header && rows_done_ ? "unexpected EOF after image"
                                                       : "unexpected EOF");
    }
    ImageResult<ChunkHeader> read_header();
    ImageResult<std::size_t> read_body(const ChunkHeader& h, std::span<std::uint8_t> keep);
    ImageResult<void> read_crc(const ChunkHeader& h, std::uint32_t computed);
    ImageResult<std::optional<std::uint32_t>> read_stored_crc();
    ImageResult<void> check_filter() const;
    ImageResult<void> read_idat_body(const ChunkHeader& h);
    ImageResult<void> handle_ancillary(const ChunkHeader& h);
    ImageResult<void> check_trns(std::span<const std::uint8_t> data, std::size_t length);
    ImageResult<void> check_fctl(std::span<const std::uint8_t> data);
    ImageResult<void> start_image();
    ImageResult<void> inflate_some(const std::uint8_t* data, std::size_t n);
    ImageResult<void> inflate_all(const std::uint8_t* data, std::size_t n);
    ImageResult<void> take_idat_data(const std::uint8_t* data, std::size_t n);
    ImageResult<void> catch_up();
    ImageResult<bool> decode_collected();
    ImageResult<void> feed_rows(const std::uint8_t* data, std::size_t n);
    ImageResult<void> finish_row();
    void start_pass(std::size_t index);

    InputStream in_;
    Header header_;
    // Chunks seen before the image data.
    bool has_palette_ = false;
    std::array<std::uint8_t, PALETTE_BYTES> palette_{};
    std::size_t palette_size_ = 0;
    bool has_trns_ = false;
    std::array<std::uint8_t, 256> trns_{};
    std::size_t trns_kept_ = 0;
    std::size_t trns_length_ = 0;
    bool has_fctl_ = false;
    std::uint32_t fctl_sequence_ = 0;

    // Image data.
    DecodedImage image_;
    ExpandContext expand_ctx_;
    ExpandFn expand_ = nullptr;
    std::size_t out_pixel_bytes_ = 0;
    std::size_t out_row_elements_ = 0;  // samples per full output row
    std::size_t unit_ = 1;              // bytes per filter unit
    unsigned raw_bits_ = 8;             // bits per stored pixel
    std::unique_ptr<Inflater> inflater_;
    ByteBuffer inflate_out_;
    // While `collecting_`, the IDAT data is kept in `collected_` (up to
    // `collect_limit_` bytes) instead of being inflated as it arrives, so that
    // it can be inflated in one call straight into the image.
    bool collecting_ = false;
    std::vector<std::uint8_t> collected_;
    std::size_t collect_limit_ = 0;
    std::size_t filtered_bytes_ = 0;  // filter bytes and rows of the whole image
    bool stream_ended_ = false;
    bool rows_done_ = false;

    // Row state.
    ByteBuffer row_a_, row_b_, row_zero_, scratch_;
    std::uint8_t* cur_ = nullptr;
    const std::uint8_t* prev_ = nullptr;
    std::size_t pass_index_ = 0;
    Pass pass_ = WHOLE_IMAGE;
    std::uint64_t pass_width_ = 0, pass_height_ = 0;
    std::uint64_t row_in_pass_ = 0;
    std::size_t row_bytes_ = 0;
    std::size_t row_filled_ = 0;  // filter byte included
    std::uint8_t filter_ = 0;
};

ImageResult<ChunkHeader> PngDecoder::read_header() {
    std::array<std::uint8_t, 8> b{};
    auto n = in_.read(b);
    if (!n) return std::unexpected(ImageError::io(n.error()));
    if (*n < b.size()) return std::unexpected(eof_error(true));
    ChunkHeader h;
    h.length = be32(b.data());
    std::memcpy(h.type.data(), b.data() + 4, 4);
    return h;
}

// The CRC stored after a chunk's data; none when the input ends first.
ImageResult<std::optional<std::uint32_t>> PngDecoder::read_stored_crc() {
    std::array<std::uint8_t, 4> b{};
    auto n = in_.read(b);
    if (!n) return std::unexpected(ImageError::io(n.error()));
    if (*n < b.size()) return std::nullopt;
    return be32(b.data());
}

ImageError crc_error(const ChunkHeader& h, std::uint32_t stored, std::uint32_t computed) {
    char text[96];
    std::snprintf(text, sizeof text, "CRC error: expected 0x%08x have 0x%08x while decoding ",
                  stored, computed);
    return decoding_error(text + type_name(h.type) + " chunk");
}

ImageResult<void> PngDecoder::read_crc(const ChunkHeader& h, std::uint32_t computed) {
    auto stored = read_stored_crc();
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) return std::unexpected(eof_error(false));
    if (**stored != computed) return std::unexpected(crc_error(h, **stored, computed));
    return {};
}

// Reads a chunk's data and CRC, keeping the first keep.size() bytes; returns
// how many were kept.
ImageResult<std::size_t> PngDecoder::read_body(const ChunkHeader& h, std::span<std::uint8_t> keep) {
    std::uint32_t crc = update_crc(0, h.type.data(), 4);
    std::size_t kept = 0;
    std::uint64_t left = h.length;
    while (left > 0) {
        auto avail = in_.peek();
        if (!avail) return std::unexpected(ImageError::io(avail.error()));
        if (avail->empty()) return std::unexpected(eof_error(false));
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(avail->size(), left));
        crc = update_crc(crc, avail->data(), n);
        std::size_t k = std::min(n, keep.size() - kept);
        if (k > 0) std::memcpy(keep.data() + kept, avail->data(), k);
        kept += k;
        in_.consume(n);
        left -= n;
    }
    if (auto r = read_crc(h, crc); !r) return std::unexpected(r.error());
    return kept;
}

ImageResult<void> PngDecoder::check_trns(std::span<const std::uint8_t> d, std::size_t length) {
    switch (header_.color_type) {
        case 4:
        case 6:
            return std::unexpected(
                decoding_error(numbered("tRNS chunk found for color type", header_.color_type)));
        case 0:
            if (length < 2) return std::unexpected(decoding_error("not enough palette entries"));
            break;
        case 2:
            if (length < 6) return std::unexpected(decoding_error("not enough palette entries"));
            break;
        default: break;
    }
    has_trns_ = true;
    trns_kept_ = d.size();
    trns_length_ = length;
    std::copy(d.begin(), d.end(), trns_.begin());
    return {};
}

ImageResult<void> PngDecoder::check_fctl(std::span<const std::uint8_t> d) {
    if (d.size() < 4) return std::unexpected(short_chunk_error());
    std::uint32_t sequence = be32(d.data());
    if (has_fctl_ && std::uint64_t{sequence} != std::uint64_t{fctl_sequence_} + 1) {
        return std::unexpected(decoding_error("Sequence is not in order, expected #" +
                                              std::to_string(std::uint64_t{fctl_sequence_} + 1) +
                                              " got #" + std::to_string(sequence) + "."));
    }
    if (d.size() < FCTL_BYTES - 1) return std::unexpected(short_chunk_error());
    if (d[24] > 2) return std::unexpected(decoding_error("invalid dispose operation"));
    if (d.size() < FCTL_BYTES) return std::unexpected(short_chunk_error());
    if (d[25] > 1) return std::unexpected(decoding_error("invalid blend operation"));
    std::uint64_t width = be32(d.data() + 4), height = be32(d.data() + 8);
    std::uint64_t x = be32(d.data() + 12), y = be32(d.data() + 16);
    if (x + width > header_.width || y + height > header_.height)
        return std::unexpected(decoding_error("Sub frame is out-of-bounds"));
    has_fctl_ = true;
    fctl_sequence_ = sequence;
    return {};
}

ImageResult<void> PngDecoder::handle_ancillary(const ChunkHeader& h) {
    if (h.type == PLTE) {
        auto kept = read_body(h, palette_);
        if (!kept) return std::unexpected(kept.error());
        has_palette_ = true;
        palette_size_ = *kept;
        return {};
    }
    if (h.type == TRNS) {
        std::array<std::uint8_t, 256> buf{};
        auto kept = read_body(h, buf);
        if (!kept) return std::unexpected(kept.error());
        return check_trns(std::span(buf).first(*kept), h.length);
    }
    if (h.type == PHYS) {
        std::array<std::uint8_t, PHYS_BYTES> buf{};
        auto kept = read_body(h, buf);
        if (!kept) return std::unexpected(kept.error());
        if (*kept < PHYS_BYTES) return std::unexpected(short_chunk_error());
        if (buf[8] > 1) return std::unexpected(decoding_error(numbered("invalid unit", buf[8])));
        return {};
    }
    if (h.type == ACTL) {
        std::array<std::uint8_t, ACTL_BYTES> buf{};
        auto kept = read_body(h, buf);
        if (!kept) return std::unexpected(kept.error());
        if (*kept < ACTL_BYTES) return std::unexpected(short_chunk_error());
        return {};
    }
    if (h.type == FCTL) {
        std::array<std::uint8_t, FCTL_BYTES> buf{};
        auto kept = read_body(h, buf);
        if (!kept) return std::unexpected(kept.error());
        return check_fctl(std::span(buf).first(*kept));
    }
    auto kept = read_body(h, {});
    if (!kept) return std::unexpected(kept.error());
    return {};
}

ImageResult<void> PngDecoder::start_image() {
    const Header& h = header_;
    const bool wide = h.depth == 16;
    const bool trns = has_trns_;
    SampleLayout layout = SampleLayout::Rgba8;
    ExpandContext& c = expand_ctx_;
    c.channels = raw_channels(h.color_type);
    switch (h.color_type) {
        case 0:
            if (wide) {
                layout = trns ? SampleLayout::GrayAlpha16 : SampleLayout::Gray16;
                expand_ = trns ? expand_gray16_key : expand_copy16;
                if (trns) {
                    c.key[0] = be16(trns_.data());
                    c.key_matches = trns_length_ <= 2;
                }
            } else {
                layout = trns ? SampleLayout::GrayAlpha8 : SampleLayout::Gray8;
                c.key[0] = trns ? trns_[1] : 0;
                switch (h.depth) {
                    case 1: expand_ = trns ? expand_gray_low_key<1> : expand_gray_low<1>; break;
                    case 2: expand_ = trns ? expand_gray_low_key<2> : expand_gray_low<2>; break;
                    case 4: expand_ = trns ? expand_gray_low_key<4> : expand_gray_low<4>; break;
                    default: expand_ = trns ? expand_gray8_key : expand_copy8; break;
                }
            }
            break;
        case 2:
            if (wide) {
                layout = trns ? SampleLayout::Rgba16 : SampleLayout::Rgb16;
                expand_ = trns ? expand_rgb16_key : expand_copy16;
                if (trns) {
                    for (int i = 0; i < 3; ++i) c.key[i] = be16(trns_.data() + 2 * i);
                    c.key_matches = trns_length_ <= 6;
                }
            } else {
                layout = trns ? SampleLayout::Rgba8 : SampleLayout::Rgb8;
                expand_ = trns ? expand_rgb8_key : expand_copy8;
                if (trns)
                    for (int i = 0; i < 3; ++i) c.key[i] = trns_[2 * i + 1];
            }
            break;
        case 3: {
            layout = trns ? SampleLayout::Rgba8 : SampleLayout::Rgb8;
            for (std::size_t i = 0; i < 256; ++i) {
                std::uint8_t* e = c.palette.data() + 4 * i;
                if (3 * i + 3 <= palette_size_) std::memcpy(e, palette_.data() + 3 * i, 3);
                e[3] = i < trns_kept_ ? trns_[i] : 255;
            }
            switch (h.depth) {
                case 1: expand_ = palette_expander<1>(trns); break;
                case 2: expand_ = palette_expander<2>(trns); break;
                case 4: expand_ = palette_expander<4>(trns); break;
                default: expand_ = palette_expander<8>(trns); break;
            }
            break;
        }
        case 4:
            layout = wide ? SampleLayout::GrayAlpha16 : SampleLayout::GrayAlpha8;
            expand_ = wide ? expand_copy16 : expand_copy8;
            break;
        default:
            layout = wide ? SampleLayout::Rgba16 : SampleLayout::Rgba8;
            expand_ = wide ? expand_copy16 : expand_copy8;
            break;
    }

    // The whole image's size, with every product checked.
    out_pixel_bytes_ = bytes_per_pixel(layout);
    const std::uint64_t pixels = std::uint64_t{h.width} * h.height;  // cannot overflow
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(pixels, std::uint64_t{out_pixel_bytes_}, &bytes) ||
        bytes > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()))
        return std::unexpected(ImageError::limits());
    const std::size_t elements = static_cast<std::size_t>(bytes / (wide ? 2 : 1));
    out_row_elements_ = static_cast<std::size_t>(std::uint64_t{h.width} * channel_count(layout));

    image_.width = h.width;
    image_.height = h.height;
    image_.layout = layout;
    // The buffer is obtained in one piece now. Rows of a progressive image
    // arrive in order and extend it row by row; an interlaced image touches
    // every row from its first pass on, so it is sized in full at once.
    if (wide) {
        image_.samples16.reserve(elements);
        if (h.interlaced) image_.samples16.resize(elements);
    } else {
        image_.samples8.reserve(elements);
        if (h.interlaced) image_.samples8.resize(elements);
    }

    raw_bits_ = raw_channels(h.color_type) * h.depth;
    unit_ = std::max<std::size_t>(1, raw_bits_ / 8);
    const std::size_t max_row =
        static_cast<std::size_t>((std::uint64_t{h.width} * raw_bits_ + 7) / 8);
    // At least a byte each, so that rows of width 0 still have an address.
    const std::size_t row_room = std::max<std::size_t>(max_row, 1);
    row_a_ = ByteBuffer(row_room);
    row_b_ = ByteBuffer(row_room);
    row_zero_ = ByteBuffer(row_room);
    if (h.interlaced)
        scratch_ = ByteBuffer(static_cast<std::size_t>(std::uint64_t{h.width} * out_pixel_bytes_));
    start_pass(0);

    // Progressive images whose rows are stored as they are decoded (8-bit
    // samples, or 16-bit ones in byte-swapped order) are inflated in one call
    // straight into the image: the IDAT data is collected first.
    const bool same_layout = expand_ == expand_copy8 || expand_ == expand_copy16;
    if (GATHER_IDAT && same_layout && !h.interlaced && !rows_done_ && row_bytes_ > 0 &&
        !__builtin_add_overflow(static_cast<std::size_t>(bytes), std::size_t{h.height},
                                &filtered_bytes_)) {
        collecting_ = true;
        // A stream longer than this is possible but unusual (a well-formed one
        // made of stored blocks needs 5 bytes more per 65535); such data is
        // inflated as it arrives instead.
        const std::size_t slack = filtered_bytes_ / 8 + 65536;
        collect_limit_ = filtered_bytes_ > std::numeric_limits<std::size_t>::max() - slack
                             ? std::numeric_limits<std::size_t>::max()
                             : filtered_bytes_ + slack;
        if (wide)
            image_.samples16.reserve(filtered_bytes_ / 2 + 1);
        else
            image_.samples8.reserve(filtered_bytes_);
    }
    return {};
}

// Moves to the first pass, from `index` on, that holds any pixels; marks the
// rows done when none is left.
void PngDecoder::start_pass(std::size_t index) {
    const std::size_t count = header_.interlaced ? ADAM7.size() : 1;
    for (; index < count; ++index) {
        pass_ = header_.interlaced ? ADAM7[index] : WHOLE_IMAGE;
        pass_width_ = pass_extent(header_.width, pass_.x0, pass_.dx);
        pass_height_ = pass_extent(header_.height, pass_.y0, pass_.dy);
        // A progressive image of width 0 still has one filter byte per row.
        if (pass_height_ > 0 && (pass_width_ > 0 || !header_.interlaced)) break;
    }
    pass_index_ = index;
    if (index == count) {
        rows_done_ = true;
        return;
    }
    row_in_pass_ = 0;
    row_bytes_ = static_cast<std::size_t>((pass_width_ * raw_bits_ + 7) / 8);
    row_filled_ = 0;
    cur_ = row_a_.data();
    prev_ = row_zero_.data();
}

ImageResult<void> PngDecoder::check_filter() const {
    if (filter_ > 4)
        return std::unexpected(decoding_error(numbered("invalid filter method", filter_)));
    if (row_bytes_ < unit_ && filter_ >= 3)
        return std::unexpected(
            decoding_error("Filtering failed: bytes per pixel is greater than length of row"));
    return {};
}

ImageResult<void> PngDecoder::finish_row() {
    if (auto r = check_filter(); !r) return r;
    UNFILTERS[unit_][filter_](cur_, prev_, row_bytes_);

    const std::size_t n = static_cast<std::size_t>(pass_width_);
    if (!header_.interlaced) {
        if (header_.depth == 16) {
            auto& v = image_.samples16;
            std::size_t at = v.size();
            v.resize(at + out_row_elements_);
            expand_(expand_ctx_, cur_, n, v.data() + at);
        } else {
            auto& v = image_.samples8;
            std::size_t at = v.size();
            v.resize(at + out_row_elements_);
            expand_(expand_ctx_, cur_, n, v.data() + at);
        }
    } else {
        expand_(expand_ctx_, cur_, n, scratch_.data());
        const std::uint64_t y = pass_.y0 + row_in_pass_ * pass_.dy;
        const std::size_t row_offset =
            static_cast<std::size_t>(y * header_.width * out_pixel_bytes_);
        auto* base = header_.depth == 16 ? reinterpret_cast<std::uint8_t*>(image_.samples16.data())
                                         : image_.samples8.data();
        scatter(out_pixel_bytes_, scratch_.data(), n, base + row_offset, pass_.x0, pass_.dx);
    }

    prev_ = cur_;
    cur_ = (cur_ == row_a_.data() ? row_b_.data() : row_a_.data());
    row_filled_ = 0;
    if (++row_in_pass_ == pass_height_) start_pass(pass_index_ + 1);
    return {};
}

ImageResult<void> PngDecoder::feed_rows(const std::uint8_t* p, std::size_t n) {
    while (n > 0 && !rows_done_) {
        if (row_filled_ == 0) {
            filter_ = *p++;
            --n;
            row_filled_ = 1;
        }
        std::size_t take = std::min(n, row_bytes_ + 1 - row_filled_);
        std::memcpy(cur_ + (row_filled_ - 1), p, take);
        p += take;
        n -= take;
        row_filled_ += take;
        if (row_filled_ == row_bytes_ + 1) {
            if (auto r = finish_row(); !r) return r;
        }
    }
    return {};
}

ImageResult<void> PngDecoder::inflate_some(const std::uint8_t* data, std::size_t n) {
    if (!inflater_) {
        inflater_ = std::make_unique<Inflater>();
        inflate_out_ = ByteBuffer(INFLATE_CHUNK);
    }
    z_stream& z = inflater_->get();
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(n);
    for (;;) {
        z.next_out = inflate_out_.data();
        z.avail_out = static_cast<uInt>(inflate_out_.size());
        int ret = inflate(&z, Z_NO_FLUSH);
        std::size_t produced = inflate_out_.size() - z.avail_out;
        if (produced > 0) {
            if (auto r = feed_rows(inflate_out_.data(), produced); !r) return r;
        }
        if (ret == Z_STREAM_END) {
            stream_ended_ = true;
            return {};
        }
        if (ret == Z_MEM_ERROR) out_of_memory(INFLATE_CHUNK);
        if (ret != Z_OK && ret != Z_BUF_ERROR) return std::unexpected(corrupted_stream_error());
        // Output room left means every input byte has been taken.
        if (z.avail_out != 0) return {};
    }
}

// Inflates as much of the data as the stream takes, in pieces.
ImageResult<void> PngDecoder::inflate_all(const std::uint8_t* data, std::size_t n) {
    while (n > 0 && !stream_ended_) {
        const std::size_t piece = std::min(n, INFLATE_PIECE);
        if (auto r = inflate_some(data, piece); !r) return r;
        data += piece;
        n -= piece;
    }
    return {};
}

ImageResult<void> PngDecoder::take_idat_data(const std::uint8_t* data, std::size_t n) {
    if (collecting_) {
        if (n <= collect_limit_ - collected_.size()) {
            collected_.insert(collected_.end(), data, data + n);
            return {};
        }
        if (auto r = catch_up(); !r) return r;
    }
    return inflate_all(data, n);
}

// Ends collecting: inflates what was collected and goes on streaming. Any
// error found before the point the input has reached is then reported just
// as if the data had been inflated on arrival; a caller that met an error
// itself calls this first, so that the earlier error wins.
ImageResult<void> PngDecoder::catch_up() {
    if (!collecting_) return {};
    collecting_ = false;
    const std::vector<std::uint8_t> data = std::move(collected_);
    collected_ = {};
    return inflate_all(data.data(), data.size());
}

// Inflates the collected data in one call into the image and unfilters it
// there, row after row, each row moved down over the filter bytes before it.
// Returns false, with the image still empty, when the data is not a
// well-formed zlib stream of exactly the image's size; the streaming
// inflater then finds out what is wrong.
ImageResult<bool> PngDecoder::decode_collected() {
#if !VANTREL_LIBDEFLATE
    return false;
#else
    const std::size_t total = filtered_bytes_;
    if (total / MAX_INFLATE_RATIO > collected_.size()) return false;
    const bool wide = header_.depth == 16;
    std::uint8_t* out = nullptr;
    if (wide) {
        image_.samples16.resize(total / 2 + 1);
        out = reinterpret_cast<std::uint8_t*>(image_.samples16.data());
    } else {
        image_.samples8.resize(total);
        out = image_.samples8.data();
    }
    Decompressor decompressor(libdeflate_alloc_decompressor());
    if (!decompressor) out_of_memory(DECOMPRESSOR_BYTES);
    std::size_t in_used = 0, out_used = 0;
    const libdeflate_result result =
        libdeflate_zlib_decompress_ex(decompressor.get(), collected_.data(), collected_.size(), out,
                                      total, &in_used, &out_used);
    if (result != LIBDEFLATE_SUCCESS || out_used != total) {
        image_.samples8.clear();
        image_.samples16.clear();
        return false;
    }
    collecting_ = false;
    collected_ = {};

    const std::size_t n = row_bytes_;
    const std::uint8_t* prev = row_zero_.data();
    for (std::uint64_t y = 0; y < pass_height_; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * n;
        filter_ = out[at + static_cast<std::size_t>(y)];
        if (auto r = check_filter(); !r) return std::unexpected(r.error());
        std::uint8_t* row = out + at;
        std::memmove(row, row + y + 1, n);
        UNFILTERS[unit_][filter_](row, prev, n);
        prev = row;
    }
    rows_done_ = true;
    stream_ended_ = true;
    if (wide) {
        auto& v = image_.samples16;
        v.resize(out_row_elements_ * header_.height);
        for (std::uint16_t& sample : v)
            sample = static_cast<std::uint16_t>((sample >> 8) | (sample << 8));
    } else {
        image_.samples8.resize(out_row_elements_ * header_.height);
    }
    return true;
#endif
}

ImageResult<void> PngDecoder::read_idat_body(const ChunkHeader& h) {
    std::uint32_t crc = update_crc(0, h.type.data(), 4);
    std::uint64_t left = h.length;
    while (left > 0) {
        auto avail = in_.peek();
        if (!avail || avail->empty()) {
            if (auto r = catch_up(); !r) return r;
            if (!avail) return std::unexpected(ImageError::io(avail.error()));
            return std::unexpected(eof_error(false));
        }
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(avail->size(), left));
        crc = update_crc(crc, avail->data(), n);
        if (auto r = take_idat_data(avail->data(), n); !r) return r;
        in_.consume(n);
        left -= n;
    }
    auto stored = read_stored_crc();
    if (!stored || !*stored || **stored != crc) {
        if (auto r = catch_up(); !r) return r;
    }
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) return std::unexpected(eof_error(false));
    if (**stored != crc) return std::unexpected(crc_error(h, **stored, crc));
    return {};
}

ImageResult<DecodedImage> PngDecoder::run() {
    std::array<std::uint8_t, 8> sig{};
    auto got = in_.read(sig);
    if (!got) return std::unexpected(ImageError::io(got.error()));
    if (*got < sig.size()) return std::unexpected(eof_error(true));
    if (sig != SIGNATURE) return std::unexpected(decoding_error("invalid signature"));

    auto h = read_header();
    if (!h) return std::unexpected(h.error());
    if (h->type != IHDR)
        return std::unexpected(
            decoding_error(type_name(h->type) + " chunk appeared before IHDR chunk"));
    auto too_long = [](const ChunkHeader& c) {
        return decoding_error("chunk length (" + std::to_string(c.length) + ") of " +
                              type_name(c.type) + " chunk exceeds 2147483647");
    };
    if (h->length > MAX_CHUNK_LENGTH) return std::unexpected(too_long(*h));
    std::array<std::uint8_t, IHDR_BYTES> ihdr{};
    auto kept = read_body(*h, ihdr);
    if (!kept) return std::unexpected(kept.error());
    auto header = parse_ihdr(std::span(ihdr).first(*kept));
    if (!header) return std::unexpected(header.error());
    header_ = *header;

    // Chunks before the image data.
    for (;;) {
        h = read_header();
        if (!h) return std::unexpected(h.error());
        // Nothing of IEND is read, so its length does not matter.
        if (h->type == IEND) return std::unexpected(decoding_error("IDAT chunk missing"));
        if (h->length > MAX_CHUNK_LENGTH) return std::unexpected(too_long(*h));
        if (h->type == IDAT) break;
        if (auto r = handle_ancillary(*h); !r) return std::unexpected(r.error());
    }

    if (header_.color_type == 3 && !has_palette_)
        return std::unexpected(decoding_error("missing palette"));
    if (auto r = start_image(); !r) return std::unexpected(r.error());

    // The consecutive IDAT chunks, up to the header of the chunk after them.
    for (;;) {
        if (auto r = read_idat_body(*h); !r) return std::unexpected(r.error());
        h = read_header();
        if (!h || (h->type == IDAT && h->length > MAX_CHUNK_LENGTH)) {
            if (auto r = catch_up(); !r) return std::unexpected(r.error());
            if (!h) return std::unexpected(h.error());
            return std::unexpected(too_long(*h));
        }
        if (h->type != IDAT) break;
    }
    if (collecting_) {
        auto decoded = decode_collected();
        if (!decoded) return std::unexpected(decoded.error());
        if (auto r = catch_up(); !r) return std::unexpected(r.error());
    }
    if (!rows_done_) return std::unexpected(decoding_error("not enough data for image"));
    if (!stream_ended_) return std::unexpected(corrupted_stream_error());
    return std::move(image_);
}

}  // namespace

ImageResult<DecodedImage> decode_png(Reader& source) {
    return PngDecoder(source).run();
}

ImageResult<DecodedImage> decode_png(std::span<const std::uint8_t> bytes) {
    MemoryReader reader(bytes);
    return decode_png(reader);
}

}  // namespace vantrel
