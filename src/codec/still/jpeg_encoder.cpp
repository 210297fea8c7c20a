// SPDX-License-Identifier: MIT
#include "codec/still/jpeg_encoder.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string_view>
#include <vector>

#include "codec/encoder_bytes.hpp"

namespace vantrel {

namespace {

// The frame header stores each side in 16 bits, so 65535 is the largest side it can express.
constexpr std::uint32_t MAX_SIDE = 65535;
constexpr int QUALITY_SCALE = 50;  // quality 75 scales the example tables by 50 %

// Example quantisation tables, in natural (row-major) order.
constexpr std::array<std::uint8_t, 64> LUMA_QUANT = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
// Serves both colour-difference components. Its larger steps drop more detail than the luma table
// does.
constexpr std::array<std::uint8_t, 64> CHROMA_QUANT = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Example Huffman tables: code counts per length 1..16, then the symbols.
struct HuffmanTable {
    // counts[i] is the number of codes that are i + 1 bits long.
    std::array<std::uint8_t, 16> counts;
    // Not owned: points to one of the static arrays below, which list symbols from the shortest
    // code to the longest.
    const std::uint8_t* symbols;
    std::size_t symbol_count;
};

// A DC symbol is the number of extra bits that follow it, so the table covers differences of up to
// 11 bits.
constexpr std::uint8_t DC_SYMBOLS[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// In an AC symbol the high four bits count the zeros skipped and the low four give the size of the
// next value. 0x00 ends the block and 0xF0 stands for sixteen zeros, which with 16 runs times 10
// sizes makes 162.
constexpr std::uint8_t LUMA_AC_SYMBOLS[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

constexpr std::uint8_t CHROMA_AC_SYMBOLS[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
    0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
    0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

constexpr HuffmanTable LUMA_DC{{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, DC_SYMBOLS, 12};
constexpr HuffmanTable CHROMA_DC{{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, DC_SYMBOLS, 12};
constexpr HuffmanTable LUMA_AC{{0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d}, LUMA_AC_SYMBOLS, 162};
constexpr HuffmanTable CHROMA_AC{{0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}, CHROMA_AC_SYMBOLS,
                             162};

// build_codes walks the symbols by the counts alone, while write_dht uses symbol_count. If the two
// disagreed, it would read past the array or the segment would not match the codes in use.
constexpr bool counts_match(const HuffmanTable& s) {
    std::size_t n = 0;
    for (auto c : s.counts) n += c;
    return n == s.symbol_count;
}
static_assert(counts_match(LUMA_DC) && counts_match(CHROMA_DC) && counts_match(LUMA_AC) &&
              counts_match(CHROMA_AC));

// zigzag[k] is the natural index of the k-th coefficient in zig-zag order.
constexpr std::array<std::uint8_t, 64> make_zigzag() {
    // Walks the anti-diagonals: the parity of row + col gives the direction, and an edge turns the
    // walk. From (0,0) it goes to (0,1), (1,0) and (2,0), giving the indices 0, 1, 8, 16.
    std::array<std::uint8_t, 64> z{};
    int row = 0, col = 0;
    for (int k = 0; k < 64; ++k) {
        z[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(row * 8 + col);
        if ((row + col) % 2 == 0) {  // moving up and to the right
            if (col == 7) ++row;
            else if (row == 0) ++col;
            else { --row; ++col; }
        } else {  // moving down and to the left
            // The bottom edge must be tested before the left one: at (7,0) both hold, and stepping
            // down would leave the block.
            if (row == 7) ++col;
            else if (col == 0) ++row;
            else { ++row; --col; }
        }
    }
    return z;
}
constexpr std::array<std::uint8_t, 64> ZIGZAG = make_zigzag();
static_assert(ZIGZAG[1] == 1 && ZIGZAG[2] == 8 && ZIGZAG[3] == 16 && ZIGZAG[63] == 63);

std::array<std::uint8_t, 64> scaled_table(const std::array<std::uint8_t, 64>& base) {
    std::array<std::uint8_t, 64> t{};
    for (std::size_t i = 0; i < 64; ++i) {
        // Adding 50 before the division rounds to nearest: 16 gives 850 / 100 = 8, and 11 gives
        // 600 / 100 = 6.
        const int v = (base[i] * QUALITY_SCALE + 50) / 100;
        // The lower limit of 1 keeps the divisor in prepare_reciprocals from being zero; the upper
        // one fits the 8-bit entries of the DQT segment.
        t[i] = static_cast<std::uint8_t>(std::clamp(v, 1, 255));
    }
    return t;
}

// Code and length of every symbol, derived from the code counts as the JPEG
// standard assigns canonical codes.
struct HuffCodes {
    // Both arrays are indexed by symbol. A length of 0 marks a symbol the table has no code for,
    // which must not be sent.
    std::array<std::uint16_t, 256> code{};
    std::array<std::uint8_t, 256> length{};
};

HuffCodes build_codes(const HuffmanTable& table) {
    HuffCodes h;
    // Codes of one length are consecutive, and going to the next length appends a zero bit. For
    // LUMA_DC, symbol 0 gets 00; the next code, 1, becomes 010, so symbols 1 to 5 get 010 to 110,
    // and symbol 6 gets 1110.
    std::uint32_t code = 0;
    std::size_t k = 0;
    for (std::uint8_t len = 1; len <= 16; ++len) {
        for (std::uint8_t i = 0; i < table.counts[len - 1u]; ++i) {
            const std::uint8_t sym = table.symbols[k++];
            h.code[sym] = static_cast<std::uint16_t>(code);
            h.length[sym] = len;
            ++code;
        }
        code <<= 1;
    }
    return h;
}

// Entropy-coded output: a bit accumulator with 0xFF byte stuffing, collected
// in a local buffer that is handed to the stream in large pieces.
class BitSink {
public:
    explicit BitSink(OutputStream& out) : pending_(out, 16) {}

    // `bits` must have nothing set above its low `count` bits, or it would corrupt bits already
    // queued. At most 31 bits wait between calls, so a 16-bit code with 11 extra bits brings the
    // total to 58, which fits the 64-bit accumulator.
    void put(std::uint32_t bits, unsigned count) {
        acc_ = (acc_ << count) | bits;
        fill_ += count;
        if (fill_ >= 32) drain32();
    }

    // Pads the last byte with 1-bits and writes everything out.
    ImageResult<void> finish() {
        while (fill_ >= 8) emit(static_cast<std::uint8_t>(acc_ >> (fill_ -= 8)));
        if (fill_ > 0) {
            // Three bits 101 left over are padded by five ones to 10111111. The byte goes through
            // emit because padding can produce 0xFF, which needs stuffing too.
            const unsigned pad = 8 - fill_;
            emit(static_cast<std::uint8_t>((acc_ << pad) | ((1u << pad) - 1)));
            fill_ = 0;
        }
        return pending_.flush();
    }

    // put reports no error itself, so the caller has to poll this between blocks.
    bool failed() const { return pending_.failed(); }
    ImageError error() const { return pending_.error(); }

private:
    void emit(std::uint8_t b) {
        pending_.push(b);
        // Inside entropy-coded data a 0xFF followed by a non-zero byte would be read as a marker;
        // the zero tells the decoder it is data.
        if (b == 0xFF) pending_.push(0);
    }

    void drain32() {
        while (fill_ >= 8) emit(static_cast<std::uint8_t>(acc_ >> (fill_ -= 8)));
        // Keeps just the bits not yet written, at most seven of them.
        acc_ &= (std::uint64_t{1} << fill_) - 1;
        // Checked once per drain rather than per byte. A drain of 58 bits pushes at most 7 bytes,
        // or 14 when each one is stuffed.
        pending_.flush_when_full();
    }

    codec_detail::PendingBytes pending_;
    // The low fill_ bits are waiting to be written, the oldest of them highest.
    std::uint64_t acc_ = 0;
    unsigned fill_ = 0;
};

// One-dimensional scaled DCT of eight values (the Arai, Agui and Nakajima
// factorisation). Output k is scaled by AAN_SCALE[k] * sqrt(8).
inline void fdct8(float* d, std::size_t stride) {
    // Works in place: stride 1 transforms a row, stride 8 a column. All eight inputs are read into
    // the sums and differences before any output is stored.
    float* p0 = d;
    float* p1 = d + stride;
    float* p2 = d + 2 * stride;
    float* p3 = d + 3 * stride;
    float* p4 = d + 4 * stride;
    float* p5 = d + 5 * stride;
    float* p6 = d + 6 * stride;
    float* p7 = d + 7 * stride;
    const float t0 = *p0 + *p7, t7 = *p0 - *p7;
    const float t1 = *p1 + *p6, t6 = *p1 - *p6;
    const float t2 = *p2 + *p5, t5 = *p2 - *p5;
    const float t3 = *p3 + *p4, t4 = *p3 - *p4;

    // The sums t0 to t3 yield the even-numbered outputs, the differences t4 to t7 the odd ones.
    const float e10 = t0 + t3, e13 = t0 - t3;
    const float e11 = t1 + t2, e12 = t1 - t2;
    *p0 = e10 + e11;
    *p4 = e10 - e11;
    const float z1 = (e12 + e13) * 0.707106781f;
    *p2 = e13 + z1;
    *p6 = e13 - z1;

    const float o10 = t4 + t5, o11 = t5 + t6, o12 = t6 + t7;
    // z5 is shared by the two products that follow, which saves a multiplication; the whole
    // transform needs five.
    const float z5 = (o10 - o12) * 0.382683433f;
    const float z2 = 0.541196100f * o10 + z5;
    const float z4 = 1.306562965f * o12 + z5;
    const float z3 = o11 * 0.707106781f;
    const float z11 = t7 + z3, z13 = t7 - z3;
    *p5 = z13 + z2;
    *p3 = z13 - z2;
    *p1 = z11 + z4;
    *p7 = z11 - z4;
}

// Per component: the quantisation table in natural order and the reciprocal
// divisors that undo the DCT's scaling and quantise in one multiplication.
struct Component {
    // Written to the DQT segment and also the source of `reciprocal`, so the two must stay in step
    // for a decoder to restore the right values.
    std::array<std::uint8_t, 64> table{};
    std::array<float, 64> reciprocal{};
    HuffCodes dc;
    HuffCodes ac;
    // DC values are coded as differences from the preceding block of the same component, and the
    // first block is measured against 0. Blocks must therefore be encoded in scan order.
    int previous_dc = 0;
};

// Needs c.table filled in first.
void prepare_reciprocals(Component& c) {
    std::array<double, 8> aan{};
    aan[0] = 1.0;
    for (int k = 1; k < 8; ++k) aan[static_cast<std::size_t>(k)] = std::cos(k * std::numbers::pi / 16.0) * std::sqrt(2.0);
    for (std::size_t u = 0; u < 8; ++u) {
        for (std::size_t v = 0; v < 8; ++v) {
            // The 8.0 is sqrt(8) from the row pass times sqrt(8) from the column pass. For a white
            // luma block each sample is 127, so the transform gives 64 * 127 = 8128; with a table
            // entry of 8 the divisor is 64 and the quantised DC is 127.
            const double divisor = c.table[u * 8 + v] * aan[u] * aan[v] * 8.0;
            c.reciprocal[u * 8 + v] = static_cast<float>(1.0 / divisor);
        }
    }
}

// Writes the Huffman code of (run, size) followed by the value's extra bits.
inline void put_value(BitSink& sink, const HuffCodes& h, int value, unsigned run) {
    // `run` must be at most 15 to fit the symbol's high four bits; encode_block sends longer runs
    // separately.
    const unsigned magnitude = static_cast<unsigned>(value < 0 ? -value : value);
    const unsigned size = static_cast<unsigned>(std::bit_width(magnitude));
    const std::uint8_t symbol = static_cast<std::uint8_t>((run << 4) | size);
    // Negative values are sent as value - 1 cut to `size` bits, so their first bit is 0 and that
    // of positive values is 1. With size 2, 3 becomes 11 and -3 becomes 00. A zero has size 0 and
    // no extra bits.
    const unsigned extra = static_cast<unsigned>(value < 0 ? value - 1 : value) & ((1u << size) - 1);
    sink.put((std::uint32_t{h.code[symbol]} << size) | extra, h.length[symbol] + size);
}

void encode_block(BitSink& sink, Component& c, float* block) {
    // Rows first, then columns, overwriting the caller's samples with scaled coefficients.
    for (std::size_t r = 0; r < 8; ++r) fdct8(block + r * 8, 1);
    for (std::size_t col = 0; col < 8; ++col) fdct8(block + col, 8);

    std::array<int, 64> q;
    for (std::size_t i = 0; i < 64; ++i) {
        const float v = block[i] * c.reciprocal[i];
        // The cast truncates towards zero, so adding half with the value's own sign rounds to
        // nearest: 2.5 becomes 3 and -2.5 becomes -3.
        q[i] = static_cast<int>(v + (v >= 0.0f ? 0.5f : -0.5f));
    }

    const int dc = q[0];
    const int diff = dc - c.previous_dc;
    c.previous_dc = dc;
    put_value(sink, c.dc, diff, 0);

    unsigned run = 0;
    for (std::size_t k = 1; k < 64; ++k) {
        const int v = q[ZIGZAG[k]];
        if (v == 0) {
            ++run;
            continue;
        }
        // Long runs are split only once a non-zero value turns up: 35 zeros become two 0xF0 codes
        // and a run of 3. Zeros at the end of the block never get here.
        while (run >= 16) {
            sink.put(c.ac.code[0xF0], c.ac.length[0xF0]);
            run -= 16;
        }
        put_value(sink, c.ac, v, run);
        run = 0;
    }
    // One end-of-block code covers all trailing zeros. If the last coefficient is non-zero the
    // block is already full and the code must be left out.
    if (run > 0) sink.put(c.ac.code[0x00], c.ac.length[0x00]);
}

void write_dqt(codec_detail::HeaderBytes& h, std::uint8_t id, const std::array<std::uint8_t, 64>& table) {
    h.be16(0xFFDB);
    // The length field counts itself, the id byte and the 64 entries, but not the marker.
    h.be16(2 + 1 + 64);
    h.u8(id);  // 8-bit entries
    // The segment lists its entries in zig-zag order, while the tables here are in natural order.
    for (std::size_t k = 0; k < 64; ++k) h.u8(table[ZIGZAG[k]]);
}

void write_dht(codec_detail::HeaderBytes& h, std::uint8_t class_and_id, const HuffmanTable& table) {
    h.be16(0xFFC4);
    h.be16(static_cast<std::uint16_t>(2 + 1 + 16 + table.symbol_count));
    // The high four bits are 0 for a DC table and 1 for an AC table; the low four are the id that
    // the scan header refers to.
    h.u8(class_and_id);
    for (auto c : table.counts) h.u8(c);
    for (std::size_t i = 0; i < table.symbol_count; ++i) h.u8(table.symbols[i]);
}

}  // namespace

// Writes the headers, then one interleaved scan, then the end marker. The first 20 bytes go out
// before the sides are checked, so an image refused for its size still leaves them in the stream.
ImageResult<void> encode_jpeg(OutputStream& out, const EncoderInput& image) {
    codec_detail::HeaderBytes h;
    h.be16(0xFFD8);  // start of image
    h.be16(0xFFE0);  // APP0: JFIF
    h.be16(16);
    // The explicit length keeps the terminating zero, which is part of the identifier.
    h.text(std::string_view("JFIF\0", 5));
    h.u8(1);
    h.u8(2);     // version 1.02
    h.u8(0);     // density units: aspect ratio only
    h.be16(1);   // horizontal density
    h.be16(1);   // vertical density
    h.u8(0);     // no thumbnail
    h.u8(0);
    if (auto r = h.write_to(out); !r) return r;

    if (image.width > MAX_SIDE || image.height > MAX_SIDE) {
        return std::unexpected(ImageError::dimension_mismatch());
    }
    // A frame needs at least one column, and a height of 0 would promise a
    // later DNL marker.
    if (image.width == 0) return std::unexpected(ImageError::encoding(ImageFormat::Jpeg, "Zero width not allowed"));
    if (image.height == 0) return std::unexpected(ImageError::encoding(ImageFormat::Jpeg, "Zero height not allowed"));

    // In the order Y, Cb, Cr. The two colour components share their tables, but each needs its own
    // previous_dc.
    std::array<Component, 3> comps;
    comps[0].table = scaled_table(LUMA_QUANT);
    comps[1].table = scaled_table(CHROMA_QUANT);
    comps[2].table = comps[1].table;
    comps[0].dc = build_codes(LUMA_DC);
    comps[0].ac = build_codes(LUMA_AC);
    comps[1].dc = comps[2].dc = build_codes(CHROMA_DC);
    comps[1].ac = comps[2].ac = build_codes(CHROMA_AC);
    for (auto& c : comps) prepare_reciprocals(c);

    codec_detail::HeaderBytes m;
    write_dqt(m, 0, comps[0].table);
    write_dqt(m, 1, comps[1].table);
    m.be16(0xFFC0);  // baseline frame
    m.be16(2 + 6 + 3 * 3);
    m.u8(8);
    // Height comes before width, and the limit checked above makes both casts lossless.
    m.be16(static_cast<std::uint16_t>(image.height));
    m.be16(static_cast<std::uint16_t>(image.width));
    m.u8(3);
    for (std::uint8_t id = 1; id <= 3; ++id) {
        m.u8(id);
        m.u8(0x11);                // 1 x 1 sampling
        // Table 0 is the luma table and table 1 the chroma one, as in the two write_dqt calls.
        m.u8(id == 1 ? 0 : 1);     // quantisation table
    }
    write_dht(m, 0x00, LUMA_DC);
    write_dht(m, 0x10, LUMA_AC);
    write_dht(m, 0x01, CHROMA_DC);
    write_dht(m, 0x11, CHROMA_AC);
    m.be16(0xFFDA);  // start of scan
    m.be16(2 + 1 + 3 * 2 + 3);
    m.u8(3);
    for (std::uint8_t id = 1; id <= 3; ++id) {
        m.u8(id);
        // These ids must select the same tables that build_codes was given for each component, or
        // the scan could not be decoded.
        m.u8(id == 1 ? 0x00 : 0x11);  // DC and AC table
    }
    m.u8(0);   // spectral selection start
    m.u8(63);  // spectral selection end
    m.u8(0);   // successive approximation
    if (auto r = m.write_to(out); !r) return r;

    // Created after the headers are written, since its bytes follow them in the same stream.
    BitSink sink(out);
    const std::size_t w = image.width;
    const std::size_t hgt = image.height;
    // One band of 8 rows at a time; the last row stands in for the rows
    // below the image.
    std::vector<std::uint8_t> band(w * 4 * 8);
    alignas(32) float yb[64], cbb[64], crb[64];
    std::array<std::size_t, 8> cols{};
    for (std::size_t by = 0; by < hgt; by += 8) {
        const std::size_t band_rows = std::min<std::size_t>(8, hgt - by);
        for (std::size_t j = 0; j < band_rows; ++j) {
            image.rows.gather(static_cast<std::uint32_t>(by + j), 0, static_cast<std::uint32_t>(w),
                              band.data() + j * w * 4);
        }
        std::array<const std::uint8_t*, 8> rows{};
        // With a height of 10 the second band has two real rows, and entries 2 to 7 all point to
        // the second of them.
        for (std::size_t j = 0; j < 8; ++j) rows[j] = band.data() + std::min(j, band_rows - 1) * w * 4;
        for (std::size_t bx = 0; bx < w; bx += 8) {
            // Byte offsets of the block's columns, with the last column repeated past the right
            // edge: for a width of 10 the second block uses columns 8, 9, 9 and so on.
            for (std::size_t i = 0; i < 8; ++i) cols[i] = std::min(bx + i, w - 1) * 4;
            for (std::size_t j = 0; j < 8; ++j) {
                const std::uint8_t* row = rows[j];
                for (std::size_t i = 0; i < 8; ++i) {
                    const std::uint8_t* p = row + cols[i];
                    // The fourth byte, alpha, is not read, so transparency has no effect on the
                    // result.
                    const float r = p[0], g = p[1], b = p[2];
                    // Luma is shifted by 128 to centre it on zero, as the transform expects. The
                    // colour differences are already centred: their usual offset of 128 would only
                    // be subtracted again.
                    yb[j * 8 + i] = 0.299f * r + 0.587f * g + 0.114f * b - 128.0f;
                    cbb[j * 8 + i] = -0.168736f * r - 0.331264f * g + 0.5f * b;
                    crb[j * 8 + i] = 0.5f * r - 0.418688f * g - 0.081312f * b;
                }
            }
            // With 1 x 1 sampling each unit of the scan is one block per component, in the order
            // the scan header lists them.
            encode_block(sink, comps[0], yb);
            encode_block(sink, comps[1], cbb);
            encode_block(sink, comps[2], crb);
            if (sink.failed()) return std::unexpected(sink.error());
        }
    }
    // Must come before the end marker, because the sink may still hold bits and bytes of the scan.
    if (auto r = sink.finish(); !r) return r;
    codec_detail::HeaderBytes eoi;
    eoi.be16(0xFFD9);
    return eoi.write_to(out);
}

}  // namespace vantrel
