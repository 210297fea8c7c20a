// SPDX-License-Identifier: MIT
// DeflateEncoder's block writer: ends the open block as whichever of a
// dynamic Huffman, fixed Huffman or stored block is smallest, and writes its
// symbols.
#include "codec/deflate/deflate.hpp"

#include "codec/deflate/deflate_layout.hpp"
#include "codec/deflate/huffman.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace vantrel {

using namespace deflate_detail;

namespace {

using huffman::LIT_CODES;
using huffman::MAX_CL_BITS;
using huffman::MAX_CODE_BITS;
using huffman::ClSymbol;
using huffman::Code;
using huffman::CL_EXTRA_BITS;
using huffman::build_codes;
using huffman::build_lengths;
using huffman::run_length_code;

// The code lengths of a fixed Huffman block: literals and lengths, then
// distances.
constexpr std::array<std::uint8_t, 288> FIXED_LIT_LEN = [] {
    std::array<std::uint8_t, 288> lengths{};
    for (unsigned s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    return lengths;
}();
constexpr std::uint8_t FIXED_DIST_LEN = 5;

// Order in which the code-length code lengths are sent.
constexpr std::array<std::uint8_t, 19> CL_ORDER = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                                   11, 4, 12, 3, 13, 2, 14, 1, 15};

// What a symbol sends is looked up by its distance slot and item, in the
// slot's row of the table (see CODE_ROW). An entry puts together the item's
// bits (a literal's code, or a length's code with its extra bits), the
// distance code's bits and the distance's extra bits, which are the
// distance less the slot's smallest one: the symbol sends
// (distance << shift) + base, modulo 2^64, where `base` is the item's and
// the code's bits less that smallest distance shifted into place, and `len`
// counts all of the bits (at most 20 + 28). Literals are in the row of
// NO_DIST with a distance of 0, so their entry sends `base` alone. The
// symbol is shifted whole, its entry index (bits 16 and up) with it, and
// `base` takes that back off as well: no symbol needs those bits cleared.
// The three are in arrays of their own, which an entry's index reaches
// without scaling it first.
struct SymbolCodes {
    std::uint64_t* base;
    std::uint8_t* shift;
    std::uint8_t* len;
};

SymbolCodes symbol_codes(std::uint64_t* table) {
    constexpr std::size_t ENTRIES = SLOTS * CODE_ROW;
    auto* const bytes = reinterpret_cast<std::uint8_t*>(table + ENTRIES);
    return {table, bytes, bytes + ENTRIES};
}

DEFLATE_INNER std::uint64_t symbol_bits(const SymbolCodes& codes, std::uint32_t s, std::uint64_t& len) {
    const std::size_t i = s >> 16;
    len = codes.len[i];
    return (std::uint64_t{s} << codes.shift[i]) + codes.base[i];
}

// Writes the collected symbols with their codes, after the `count` bits
// (fewer than 8) pending in `bits`; returns the new end of the output. The
// output needs room for 8 bytes past the last one written. Two symbols go
// out together when their bits fit in the buffer beside the pending ones,
// which is nearly always: a symbol takes 48 bits at most, but 13 or so on
// average. The bits of the two are put together first, away from the chain
// that carries the buffer from one pair to the next.
DEFLATE_INNER std::uint8_t* write_symbols(const std::uint32_t* sym, const std::uint32_t* const sym_end,
                                          const SymbolCodes& codes, std::uint8_t* o, std::uint64_t& bit_buffer,
                                          unsigned& bit_count) {
    std::uint64_t bits = bit_buffer;
    std::uint64_t count = bit_count;
    // Leaves fewer than 8 bits pending; `count` must be below 64.
    auto flush = [&] {
        store64(o, bits);
        o += count >> 3;
        bits >>= count & ~std::uint64_t{7};
        count &= 7;
    };
    const std::uint32_t* const pairs_end = sym + ((sym_end - sym) & ~std::ptrdiff_t{1});
    for (; sym != pairs_end; sym += 2) {
        std::uint64_t len_a;
        std::uint64_t len_b;
        const std::uint64_t a = symbol_bits(codes, sym[0], len_a);
        const std::uint64_t b = symbol_bits(codes, sym[1], len_b);
        if (len_a + len_b <= 63 - 7) [[likely]] {
            bits |= (a | (b << len_a)) << count;
            count += len_a + len_b;
            flush();
        } else {
            bits |= a << count;
            count += len_a;
            flush();
            bits |= b << count;
            count += len_b;
            flush();
        }
    }
    if (sym != sym_end) {
        std::uint64_t len;
        bits |= symbol_bits(codes, *sym, len) << count;
        count += len;
        flush();
    }
    bit_buffer = bits;
    bit_count = static_cast<unsigned>(count);
    return o;
}

}  // namespace

DEFLATE_INNER void DeflateEncoder::end_block_loop(bool final_block) {
    std::array<std::uint32_t, LIT_CODES> lit_freq{};
    const std::uint32_t* const freq = freq_.data();
    std::copy_n(freq, 256, lit_freq.begin());
    lit_freq[END_OF_BLOCK] = 1;
    for (std::size_t len = MIN_MATCH; len <= MAX_MATCH; ++len) {
        lit_freq[257 + LEN_CODE[len]] += freq[256 + len - MIN_MATCH];
    }
    std::array<std::uint32_t, DIST_CODES> dist_freq{};
    std::copy_n(freq + ITEMS, DIST_CODES, dist_freq.begin());

    std::array<std::uint8_t, LIT_CODES + DIST_CODES> lens{};
    std::uint8_t* const lit_len = lens.data();
    std::uint8_t* dist_len = lens.data() + LIT_CODES;
    build_lengths(lit_freq.data(), LIT_CODES, MAX_CODE_BITS, lit_len);
    build_lengths(dist_freq.data(), DIST_CODES, MAX_CODE_BITS, dist_len);

    unsigned hlit = LIT_CODES;
    while (hlit > 257 && lit_len[hlit - 1] == 0) --hlit;
    unsigned hdist = DIST_CODES;
    while (hdist > 1 && dist_len[hdist - 1] == 0) --hdist;

    // The code lengths as they are sent: the literal/length lengths followed
    // directly by the distance lengths, run-length coded as one sequence.
    std::array<std::uint8_t, LIT_CODES + DIST_CODES> sent{};
    std::copy_n(lit_len, hlit, sent.begin());
    std::copy_n(dist_len, hdist, sent.begin() + hlit);
    std::array<ClSymbol, LIT_CODES + DIST_CODES> cl_symbols;
    const std::size_t cl_count = run_length_code(sent.data(), hlit + hdist, cl_symbols.data());
    std::array<std::uint32_t, 19> cl_freq{};
    for (std::size_t i = 0; i < cl_count; ++i) ++cl_freq[cl_symbols[i].symbol];
    std::array<std::uint8_t, 19> cl_len{};
    build_lengths(cl_freq.data(), 19, MAX_CL_BITS, cl_len.data());
    unsigned hclen = 19;
    while (hclen > 4 && cl_len[CL_ORDER[hclen - 1]] == 0) --hclen;

    // Sizes in bits of the three ways of sending the block.
    std::uint64_t extra_bits = 0;
    for (unsigned c = 0; c < 29; ++c) extra_bits += std::uint64_t{lit_freq[257 + c]} * LEN_EXTRA[c];
    for (unsigned c = 0; c < DIST_CODES; ++c) extra_bits += std::uint64_t{dist_freq[c]} * DIST_EXTRA[c];
    std::uint64_t dynamic_bits = 3 + 14 + 3 * std::uint64_t{hclen} + extra_bits;
    for (unsigned s = 0; s < 19; ++s) dynamic_bits += std::uint64_t{cl_freq[s]} * (cl_len[s] + CL_EXTRA_BITS[s]);
    std::uint64_t fixed_bits = 3 + extra_bits;
    for (unsigned s = 0; s < LIT_CODES; ++s) {
        dynamic_bits += std::uint64_t{lit_freq[s]} * lit_len[s];
        fixed_bits += std::uint64_t{lit_freq[s]} * FIXED_LIT_LEN[s];
    }
    for (unsigned s = 0; s < DIST_CODES; ++s) {
        dynamic_bits += std::uint64_t{dist_freq[s]} * dist_len[s];
        fixed_bits += std::uint64_t{dist_freq[s]} * FIXED_DIST_LEN;
    }
    const std::size_t raw_bytes = pos_ - block_start_;
    const std::size_t stored_chunks = std::max<std::size_t>(1, (raw_bytes + 65534) / 65535);
    const std::uint64_t stored_bits = 8 * std::uint64_t{raw_bytes} + 40 * std::uint64_t{stored_chunks} + 7;

    std::uint64_t bb = bit_buffer_;
    unsigned bc = bit_count_;
    auto put = [&](std::uint64_t bits, unsigned n) {
        bb |= bits << bc;
        bc += n;
        store64(out_.data() + out_len_, bb);
        out_len_ += bc >> 3;
        bb >>= bc & ~7u;
        bc &= 7u;
    };

    if (block_storable_ && stored_bits < dynamic_bits && stored_bits < fixed_bits) {
        reserve_output(raw_bytes + 5 * stored_chunks + 8);
        const std::uint8_t* src = window_.data() + block_start_;
        std::size_t left = raw_bytes;
        do {
            const std::size_t n = std::min<std::size_t>(left, 65535);
            left -= n;
            put((final_block && left == 0) ? 1u : 0u, 3);
            if (bc > 0) out_len_++;  // pad to a byte boundary
            bb = 0;
            bc = 0;
            std::uint8_t* o = out_.data() + out_len_;
            o[0] = static_cast<std::uint8_t>(n);
            o[1] = static_cast<std::uint8_t>(n >> 8);
            o[2] = static_cast<std::uint8_t>(~n);
            o[3] = static_cast<std::uint8_t>(~n >> 8);
            std::memcpy(o + 4, src, n);
            out_len_ += 4 + n;
            src += n;
        } while (left > 0);
    } else {
        reserve_output(1024 + 6 * symbol_count_);
        std::array<Code, 288> lit_codes;
        std::array<Code, DIST_CODES> dist_codes;
        if (fixed_bits <= dynamic_bits) {
            build_codes(FIXED_LIT_LEN.data(), 288, lit_codes.data());
            std::array<std::uint8_t, DIST_CODES> dist_len_fixed;
            dist_len_fixed.fill(FIXED_DIST_LEN);
            build_codes(dist_len_fixed.data(), DIST_CODES, dist_codes.data());
            put(final_block ? 3u : 2u, 3);
        } else {
            build_codes(lit_len, LIT_CODES, lit_codes.data());
            build_codes(dist_len, DIST_CODES, dist_codes.data());
            std::array<Code, 19> cl_codes;
            build_codes(cl_len.data(), 19, cl_codes.data());
            put(final_block ? 5u : 4u, 3);
            put(hlit - 257, 5);
            put(hdist - 1, 5);
            put(hclen - 4, 4);
            for (unsigned i = 0; i < hclen; ++i) put(cl_len[CL_ORDER[i]], 3);
            for (std::size_t i = 0; i < cl_count; ++i) {
                const Code& c = cl_codes[cl_symbols[i].symbol];
                put(c.bits | (std::uint32_t{cl_symbols[i].extra} << c.len),
                    c.len + CL_EXTRA_BITS[cl_symbols[i].symbol]);
            }
        }
        // The rows of the distance slots the block uses, and in each the
        // entries of the items it uses: every symbol's entry is set, the
        // others keep what earlier blocks left.
        const SymbolCodes codes = symbol_codes(codes_.data());
        const std::size_t literals = NO_DIST * CODE_ROW;
        for (unsigned b = 0; b < 256; ++b) {
            if (freq[b] == 0) continue;
            codes.base[literals + b] = lit_codes[b].bits - (std::uint64_t{literals + b} << 16);
            codes.shift[literals + b] = 0;
            codes.len[literals + b] = static_cast<std::uint8_t>(lit_codes[b].len);
        }
        // The rows of the slots the block uses, each for the lengths it
        // uses: all from the shortest to the longest used one, in a loop
        // without branches, where a quarter or more of those are used (long
        // matches); else only the used ones (short matches and a few long
        // ones). The other entries are never read.
        std::array<std::uint16_t, ITEMS - 256> used;
        std::size_t used_count = 0;
        for (std::size_t i = 0; i < ITEMS - 256; ++i) {
            used[used_count] = static_cast<std::uint16_t>(i);
            used_count += freq[256 + i] != 0 ? 1 : 0;
        }
        const std::size_t first = used_count > 0 ? used[0] : 0;
        const std::size_t span = used_count > 0 ? used[used_count - 1] + 1 - first : 0;
        const bool whole_span = 4 * used_count >= span;
        // Each length's bits and bit count, by length less MIN_MATCH.
        std::array<std::uint64_t, ITEMS - 256> length_bits;
        std::array<std::uint8_t, ITEMS - 256> length_len;
        auto set_length = [&](std::size_t i) {
            const std::size_t len = i + MIN_MATCH;
            const unsigned c = LEN_CODE[len];
            const Code& lc = lit_codes[257 + c];
            length_bits[i] = lc.bits | ((len - LEN_BASE[c]) << lc.len);
            length_len[i] = static_cast<std::uint8_t>(lc.len + LEN_EXTRA[c]);
        };
        if (whole_span) {
            for (std::size_t i = first; i < first + span; ++i) set_length(i);
        } else {
            for (std::size_t k = 0; k < used_count; ++k) set_length(used[k]);
        }
        for (unsigned c = 0; c < DIST_CODES; ++c) {
            if (dist_freq[c] == 0) continue;
            const std::size_t row = c * CODE_ROW + 256;
            const std::uint64_t code_bits = dist_codes[c].bits;
            const unsigned code_len = dist_codes[c].len;
            const std::uint64_t smallest = DIST_BASE0[c] + 1u;
            const unsigned extra = DIST_EXTRA[c];
            std::uint64_t* const base = codes.base + row;
            std::uint8_t* const shift = codes.shift + row;
            std::uint8_t* const total = codes.len + row;
            // The entry of length i in this row: the length's bits, then the
            // distance code's, then its extra bits.
            auto set_base = [&](std::size_t i) {
                const std::uint64_t l = length_len[i];
                const std::uint64_t taken_off = smallest + (std::uint64_t{row + i} << 16);
                base[i] = length_bits[i] + (code_bits << l) - (taken_off << (l + code_len));
            };
            auto set_lengths = [&](std::size_t i) {
                shift[i] = static_cast<std::uint8_t>(length_len[i] + code_len);
                total[i] = static_cast<std::uint8_t>(length_len[i] + code_len + extra);
            };
            if (whole_span) {
                // Two loops, each of which the compiler turns into vector code.
                for (std::size_t i = first; i < first + span; ++i) set_base(i);
                for (std::size_t i = first; i < first + span; ++i) set_lengths(i);
            } else {
                for (std::size_t k = 0; k < used_count; ++k) {
                    set_base(used[k]);
                    set_lengths(used[k]);
                }
            }
        }
        std::uint8_t* const o = write_symbols(symbols_.data(), symbols_.data() + symbol_count_, codes,
                                              out_.data() + out_len_, bb, bc);
        out_len_ = static_cast<std::size_t>(o - out_.data());
        put(lit_codes[END_OF_BLOCK].bits, lit_codes[END_OF_BLOCK].len);
    }
    bit_buffer_ = bb;
    bit_count_ = bc;

    std::fill(freq_.begin(), freq_.end(), 0u);
    symbol_count_ = 0;
    block_start_ = pos_;
    block_storable_ = true;
}

// The builds of the block writer for each processor level.
void DeflateEncoder::end_block_portable(bool final_block) { end_block_loop(final_block); }

#if defined(__x86_64__)
__attribute__((target("arch=x86-64-v3"))) void DeflateEncoder::end_block_x86_64_v3(bool final_block) {
    end_block_loop(final_block);
}
#else
void DeflateEncoder::end_block_x86_64_v3(bool final_block) { end_block_loop(final_block); }
#endif

}  // namespace vantrel
