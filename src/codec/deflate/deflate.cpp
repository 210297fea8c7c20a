// SPDX-License-Identifier: MIT
#include "codec/deflate/deflate.hpp"

#include "base/cpu_clones.hpp"
#include "codec/deflate/huffman.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

// The hot loops shift by variable amounts and count trailing zeros; where
// the processor has the shift and count instructions of BMI1 and BMI2 (and
// AVX2 besides), a second build of each loop uses them. Each has its own
// register allocation either way.
#define HOT_LOOP __attribute__((noinline)) VANTREL_CPU_CLONES("default", "arch=x86-64-v3")
// The loops called by a hot loop are built into it.
#define INNER_LOOP inline __attribute__((always_inline))

namespace vantrel {

namespace {

constexpr std::size_t WINDOW = 32768;  // largest distance DEFLATE can express
constexpr std::size_t MIN_MATCH = 3;
constexpr std::size_t MAX_MATCH = 258;
constexpr unsigned HASH_BITS = 15;
// Window layout: GUARD bytes that are never input, up to WINDOW bytes of
// history kept after each slide, then fresh input. Input starts at
// FIRST_POSITION, so every position is more than WINDOW bytes after position
// 0, which the hash table holds for "no position": such a candidate is too
// far back and yet safe to read. A slide happens once the buffer is full, so
// its cost (a 32 KiB move and a pass over the hash table) is spread over
// DATA_SPACE bytes.
constexpr std::size_t GUARD = 8;
constexpr std::size_t FIRST_POSITION = GUARD + WINDOW;
constexpr std::size_t DATA_SPACE = std::size_t{1} << 18;
constexpr std::size_t CAPACITY = FIRST_POSITION + DATA_SPACE;
// Loads may run this far past the last input byte.
constexpr std::size_t PADDING = 16;
// Symbols per block; a block of literals alone is then one stored block.
constexpr std::size_t BLOCK_SYMBOLS = 65535;
constexpr std::uint32_t NO_POSITION = 0;
// Positions whose candidates are looked up in one go. Groups are aligned to
// multiples of GROUP in the input, so that where they fall never depends on
// how the input arrived; after a match that ran past the end of its group,
// the next one starts where the match ends and is shorter.
constexpr std::size_t GROUP = 64;
// Positions at the end of a match past its group that are entered all the
// same; the plain loop enters these of every match, and no others of it:
// what follows a match mostly finds its copy near the match's end.
constexpr std::size_t INSERTED_AFTER_MATCH = 8;
// The input is cut into stretches of STRETCH bytes, aligned in the input
// like the groups. Where the parse first reaches a stretch, the loop for it
// is chosen by what the parse found since the last choice: the plain loop
// when it took fewer than one symbol per PLAIN_BYTES_PER_SYMBOL bytes, the
// grouped loop otherwise.
constexpr std::size_t STRETCH = 4096;
constexpr std::size_t PLAIN_BYTES_PER_SYMBOL = 8;
static_assert(STRETCH % GROUP == 0);

// A symbol of a block, as collected: bits 0 to 15 the match distance (0 for a
// literal), bits 16 to 24 the item (a literal byte, or 256 + length - 3),
// bits 25 to 30 the distance slot (the distance code, or NO_DIST for a
// literal).
constexpr unsigned ITEMS = 512;
constexpr unsigned NO_DIST = 63;  // the slot DIST_SLOT gives distance 0
constexpr unsigned SLOTS = 64;
constexpr std::size_t LONG_AGREEMENT = 7;  // the candidate pass counts no further

using huffman::DIST_CODES;
using huffman::LIT_CODES;
using huffman::MAX_CL_BITS;
using huffman::MAX_CODE_BITS;
using huffman::ClSymbol;
using huffman::Code;
using huffman::CL_EXTRA_BITS;
using huffman::build_codes;
using huffman::build_lengths;
using huffman::run_length_code;
constexpr unsigned END_OF_BLOCK = 256;

constexpr std::array<std::uint16_t, 29> LEN_BASE = {
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
    35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> LEN_EXTRA = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
    3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// Length code index (0 to 28) of every match length 0 to 258 (3 and up used).
constexpr std::array<std::uint8_t, MAX_MATCH + 1> LEN_CODE = [] {
    std::array<std::uint8_t, MAX_MATCH + 1> table{};
    for (std::size_t c = 0; c + 1 < LEN_BASE.size(); ++c) {
        for (std::size_t len = LEN_BASE[c]; len < LEN_BASE[c + 1]; ++len) {
            table[len] = static_cast<std::uint8_t>(c);
        }
    }
    table[MAX_MATCH] = 28;  // 258 has a code of its own
    return table;
}();

// Distance codes: code c covers the zero-based distances from DIST_BASE0[c]
// on, with DIST_EXTRA[c] extra bits.
constexpr std::array<std::uint8_t, DIST_CODES> DIST_EXTRA = [] {
    std::array<std::uint8_t, DIST_CODES> table{};
    for (unsigned c = 4; c < DIST_CODES; ++c) table[c] = static_cast<std::uint8_t>(c / 2 - 1);
    return table;
}();
constexpr std::array<std::uint16_t, DIST_CODES> DIST_BASE0 = [] {
    std::array<std::uint16_t, DIST_CODES> table{};
    for (unsigned c = 0; c < DIST_CODES; ++c) {
        table[c] = static_cast<std::uint16_t>(c < 4 ? c : (2u + (c & 1u)) << DIST_EXTRA[c]);
    }
    return table;
}();

// Distance code of a distance (1 to 32768): the two top bits of the
// zero-based distance select the code within its power of two. Distance 0
// (a literal) gives NO_DIST.
constexpr unsigned dist_code_of(std::uint32_t dist) {
    if (dist == 0) return NO_DIST;
    const std::uint32_t d0 = dist - 1;
    if (d0 < 2) return d0;
    const auto width = static_cast<unsigned>(std::bit_width(d0));
    return 2 * width - 2 + ((d0 >> (width - 2)) & 1u);
}
static_assert(dist_code_of(1) == 0 && dist_code_of(2) == 1 && dist_code_of(4) == 3 && dist_code_of(5) == 4 &&
              dist_code_of(7) == 5 && dist_code_of(24577) == 29 && dist_code_of(32768) == 29);

// The same as a table of every distance 0 to WINDOW: one load in the parse.
// (A table of 513 entries, beyond distance 256 by steps of 128, stays in the
// first-level cache, but choosing its index costs the parse more per symbol
// than this one's misses on far distances.)
constexpr std::array<std::uint8_t, WINDOW + 1> DIST_SLOT = [] {
    std::array<std::uint8_t, WINDOW + 1> table{};
    for (std::uint32_t d = 0; d <= WINDOW; ++d) table[d] = static_cast<std::uint8_t>(dist_code_of(d));
    return table;
}();

// Appends one symbol to the open block and counts its item and distance
// slot in `freq` (items, then ITEMS on the slots); `dist` is 0 for a
// literal. Returns the next place for a symbol.
INNER_LOOP std::uint32_t* emit_symbol(std::uint32_t* sym, std::uint32_t item, std::uint32_t dist,
                                      std::uint32_t* freq) {
    const unsigned slot = DIST_SLOT[dist];
    *sym = (slot << 25) | (item << 16) | dist;
    ++freq[item];
    ++freq[ITEMS + slot];
    return sym + 1;
}

// Order in which the code-length code lengths are sent.
constexpr std::array<std::uint8_t, 19> CL_ORDER = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                                   11, 4, 12, 3, 13, 2, 14, 1, 15};

inline std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
    return v;
}

inline void store64(std::uint8_t* p, std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
    std::memcpy(p, &v, sizeof v);
}

// Hash of the three bytes at the low end of `bytes` (the top byte is shifted
// out before the multiplication).
inline std::uint32_t hash3(std::uint32_t bytes) {
    return ((bytes << 8) * 0x9E3779B1u) >> (32 - HASH_BITS);
}

// Number of equal leading bytes of a and b, at most `limit`; reads up to 15
// bytes past `limit` on both sides.
inline std::size_t match_extent(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
    std::size_t n = 0;
    while (n < limit) {
        const std::uint64_t x = load64(a + n) ^ load64(b + n);
        if (x != 0) {
            n += static_cast<std::size_t>(std::countr_zero(x)) >> 3;
            return n < limit ? n : limit;
        }
        const std::uint64_t y = load64(a + n + 8) ^ load64(b + n + 8);
        if (y != 0) {
            n += 8 + (static_cast<std::size_t>(std::countr_zero(y)) >> 3);
            return n < limit ? n : limit;
        }
        n += 16;
    }
    return limit;
}

// What a distance slot sends, as (distance << code_len) + offset: the code's
// bits followed by the extra bits, which are the distance less the slot's
// smallest one. So `offset` is the code's bits less that smallest distance
// shifted by code_len, modulo 2^32. `total_len` is the code's length with
// the extra bits. The slot of literals is all zeros: distance 0 sends
// nothing.
struct DistCode {
    std::uint32_t offset = 0;
    std::uint8_t code_len = 0;
    std::uint8_t total_len = 0;
};

// Writes the collected symbols with the item and distance codes, after the
// `count` bits pending in `bits`; returns the new end of the output. The
// output needs room for 8 bytes past the last one written. Each symbol goes
// out in one piece: its item's bits followed by its distance's bits; at
// most 20 and 28 bits, which with the 7 pending fit in the buffer.
HOT_LOOP std::uint8_t* write_symbols(const std::uint32_t* sym, const std::uint32_t* const sym_end,
                                     const Code* items, const DistCode* dists, std::uint8_t* o,
                                     std::uint64_t& bit_buffer, unsigned& bit_count) {
    std::uint64_t bits = bit_buffer;
    std::uint64_t count = bit_count;
    for (; sym != sym_end; ++sym) {
        const std::uint32_t s = *sym;
        const Code& item = items[(s >> 16) & 0x1FFu];
        const DistCode& d = dists[s >> 25];
        const std::uint32_t dist_bits = ((s & 0xFFFFu) << d.code_len) + d.offset;
        bits |= std::uint64_t{item.bits} << count;
        count += item.len;
        bits |= std::uint64_t{dist_bits} << count;
        count += d.total_len;
        store64(o, bits);
        o += count >> 3;
        bits >>= count & ~std::uint64_t{7};
        count &= 7;
    }
    bit_buffer = bits;
    bit_count = static_cast<unsigned>(count);
    return o;
}

}  // namespace

DeflateEncoder::DeflateEncoder(std::span<const std::uint8_t> leading, std::size_t expected_input,
                               RawBuffer<std::uint8_t> output)
    : window_(CAPACITY + PADDING, 0),
      head_(std::size_t{1} << HASH_BITS, NO_POSITION),
      entries_(GROUP),
      steps_(GROUP),
      symbols_(BLOCK_SYMBOLS),
      freq_(ITEMS + SLOTS, 0),
      out_(std::move(output)),
      out_len_(leading.size()) {
    avail_ = pos_ = scanned_ = batch_start_ = block_start_ = stretch_start_ = stretch_end_ = FIRST_POSITION;
    // Stored blocks bound the stream: 5 bytes per 65535 input bytes, plus
    // the final block and the bit buffer's slack.
    std::size_t room = leading.size() + 8;
    if (expected_input > 0 && expected_input < (std::size_t{1} << 48)) {
        room += expected_input + 5 * (expected_input / 65535 + 2) + 1024;
    }
    out_.resize(room);
    if (!leading.empty()) std::memcpy(out_.data(), leading.data(), leading.size());
}

std::span<std::uint8_t> DeflateEncoder::input_space() {
    if (avail_ == CAPACITY) make_room();
    return {window_.data() + avail_, CAPACITY - avail_};
}

void DeflateEncoder::commit(std::size_t count) {
    avail_ += std::min(count, CAPACITY - avail_);
    compress(false);
}

void DeflateEncoder::write(std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        const std::span<std::uint8_t> space = input_space();
        const std::size_t n = std::min(space.size(), data.size());
        std::memcpy(space.data(), data.data(), n);
        commit(n);
        data = data.subspan(n);
    }
}

RawBuffer<std::uint8_t> DeflateEncoder::finish() {
    compress(true);
    end_block(true);
    reserve_output(1);
    if (bit_count_ > 0) out_.data()[out_len_++] = static_cast<std::uint8_t>(bit_buffer_);
    bit_buffer_ = 0;
    bit_count_ = 0;
    out_.resize(out_len_);  // keeps the room behind it
    return std::move(out_);
}

// Keeps the last WINDOW bytes before the next position and drops the rest,
// so that fresh input fits behind them.
void DeflateEncoder::make_room() {
    // The window is full and compressed as far as the look-ahead allows, so
    // pos_ is within MAX_MATCH + GROUP of CAPACITY, far beyond FIRST_POSITION.
    const std::size_t drop = pos_ - FIRST_POSITION;
    // A stored block copies its bytes from the window, so the open block must
    // not lose any of them.
    if (block_start_ < pos_ - WINDOW) end_block(false);
    std::memmove(window_.data() + GUARD, window_.data() + GUARD + drop, avail_ - GUARD - drop);
    avail_ -= drop;
    dropped_ += drop;
    pos_ -= drop;
    block_start_ -= drop;
    scanned_ -= drop;
    stretch_start_ -= drop;
    stretch_end_ -= drop;
    batch_start_ = scanned_;  // the entries left are all behind pos_
    // Positions that fall off the front become "no position"; so do those
    // that stay in the guard, which are all too far back to be used.
    const auto shift = static_cast<std::uint32_t>(drop);
    for (std::uint32_t& p : head_) p = p >= shift ? p - shift : NO_POSITION;
}

HOT_LOOP void DeflateEncoder::compress(bool at_end) {
    for (;;) {
        // Away from the end, only positions with a full match length of
        // input ahead are encoded, so a match is never cut short by where an
        // input piece happened to end.
        std::size_t limit = avail_;
        if (!at_end) limit = avail_ >= MAX_MATCH ? avail_ - MAX_MATCH + 1 : 0;
        if (pos_ >= limit) return;
        if (pos_ >= scanned_) {
            // Positions from scanned_ to pos_ lie inside a match that ran
            // past the end of its group: the parse skips them, and only the
            // last few are entered into the table.
            insert_positions(pos_);
            if (pos_ >= stretch_end_) choose_loop();
            if (plain_) {
                // The plain loop enters positions up to the last one of a
                // match, whose hash reads 2 bytes past the match: those must
                // be input already.
                if (!at_end) limit = limit > 2 ? limit - 2 : 0;
                if (pos_ >= limit) return;
                if (symbol_count_ == BLOCK_SYMBOLS) end_block(false);
                const std::size_t symbols_before = symbol_count_;
                if (at_end) {
                    greedy<true>(std::min(limit, stretch_end_));
                } else {
                    greedy<false>(std::min(limit, stretch_end_));
                }
                stretch_symbols_ += symbol_count_ - symbols_before;
                continue;
            }
            const std::size_t offset = static_cast<std::size_t>((pos_ - FIRST_POSITION + dropped_) % GROUP);
            std::size_t end = pos_ + (GROUP - offset);
            if (end > limit) {
                if (!at_end) return;  // wait for the whole group
                end = limit;
            }
            find_candidates(end);
            continue;
        }
        if (symbol_count_ == BLOCK_SYMBOLS) end_block(false);
        const std::size_t symbols_before = symbol_count_;
        if (at_end) {
            parse<true>(scanned_);
        } else {
            parse<false>(scanned_);
        }
        stretch_symbols_ += symbol_count_ - symbols_before;
    }
}

// Chooses the loop for the stretch that pos_ lies in, from the symbols per
// byte of the parse since the last choice: few symbols mean long matches,
// where the grouped loop would look up every position inside them for
// nothing.
INNER_LOOP void DeflateEncoder::choose_loop() {
    const std::size_t parsed = pos_ - stretch_start_;
    plain_ = parsed > 0 && stretch_symbols_ * PLAIN_BYTES_PER_SYMBOL < parsed;
    const std::size_t stretch_offset =
        static_cast<std::size_t>((pos_ - FIRST_POSITION + dropped_) % STRETCH);
    stretch_end_ = pos_ + (STRETCH - stretch_offset);
    stretch_start_ = pos_;
    stretch_symbols_ = 0;
}

// Enters the last INSERTED_AFTER_MATCH of the positions [scanned_, to) into
// the hash table, in order: the rest of a match that ran past its group.
INNER_LOOP void DeflateEncoder::insert_positions(std::size_t to) {
    const std::uint8_t* const w = window_.data();
    std::uint32_t* const head = head_.data();
    for (std::size_t p = std::max(scanned_, to - INSERTED_AFTER_MATCH); p < to; ++p) {
        head[hash3(static_cast<std::uint32_t>(load64(w + p)))] = static_cast<std::uint32_t>(p);
    }
    scanned_ = to;
}

// Enters the positions [scanned_, end) into the hash table in order and
// notes for each its one candidate: the distance back to it (in entries_)
// and the step the parse takes from there (in steps_): 1 for a literal,
// or the length of the match when the candidate is within the window and
// agrees in MIN_MATCH bytes or more, counted up to LONG_AGREEMENT (which then
// stands for "that many or more"). No step depends on whether earlier
// positions were matched, so the loop runs without branches. (Step and
// distance in one entry would save a store per position, but the parse
// would then need a shift between the load and the add that take it from
// one symbol to the next, and that chain sets its pace.)
INNER_LOOP void DeflateEncoder::find_candidates(std::size_t end) {
    const std::uint8_t* const w = window_.data();
    std::uint32_t* const head = head_.data();
    std::uint32_t* const e = entries_.data();
    std::uint8_t* const steps = steps_.data();
    const std::size_t base = scanned_;
    // The step for each count of trailing zero bits of the difference: a
    // candidate that agrees in k bytes (k up to LONG_AGREEMENT) leaves 8k to
    // 8k + 7 zero bits; one too far back has bit 0 set and gets a step of 1.
    // All 64 bits zero (8 bytes agree) also stands for LONG_AGREEMENT.
    static constexpr std::array<std::uint8_t, 65> STEP = [] {
        std::array<std::uint8_t, 65> table{};
        for (unsigned zeros = 0; zeros <= 64; ++zeros) {
            const unsigned agree = std::min<unsigned>(zeros / 8, LONG_AGREEMENT);
            table[zeros] = static_cast<std::uint8_t>(agree >= MIN_MATCH ? agree : 1u);
        }
        return table;
    }();
#pragma GCC unroll 4
    for (std::size_t p = base; p < end; ++p) {
        const std::uint64_t here = load64(w + p);
        const std::uint32_t h = hash3(static_cast<std::uint32_t>(here));
        const std::uint32_t cand = head[h];
        head[h] = static_cast<std::uint32_t>(p);
        const std::uint64_t dist = p - cand;
        // Some bit among the lowest four when the candidate is too far back
        // (dist > WINDOW; dist is below 2^19).
        static_assert(WINDOW == 1u << 15 && CAPACITY <= 1u << 19);
        const std::uint64_t far = (dist - 1) >> 15;
        const std::uint64_t diff = (load64(w + cand) ^ here) | far;
        e[p - base] = static_cast<std::uint32_t>(dist);
        steps[p - base] = STEP[static_cast<unsigned>(std::countr_zero(diff))];
    }
    batch_start_ = base;
    scanned_ = end;
}

// Greedy parse of the candidates found, from pos_ up to `end`: a candidate
// within the window that agrees in MIN_MATCH bytes or more is taken at once
// as a match, with its full length, and the parse goes on after it.
template <bool AtEnd>
INNER_LOOP void DeflateEncoder::parse(std::size_t end) {
    const std::uint8_t* const w = window_.data();
    const std::uint32_t* const e = entries_.data();
    const std::uint8_t* const steps = steps_.data();
    // One base for both histograms spares the walk a register.
    std::uint32_t* const freq = freq_.data();
    std::uint32_t* sym = symbols_.data() + symbol_count_;
    std::uint32_t* const sym_end = symbols_.data() + BLOCK_SYMBOLS;
    // The walk keeps its place as an index into the entries, the shortest
    // chain from one symbol to the next: load a byte, add.
    std::size_t i = pos_ - batch_start_;
    const std::size_t stop = end - batch_start_;
    const std::uint8_t* const wb = w + batch_start_;
    // Each symbol takes at least one position, so while the block has room
    // for one symbol per position left, the walk need not check the room.
    auto walk = [&](auto check_room) __attribute__((always_inline)) {
        while (i < stop && (!check_room || sym != sym_end)) {
            std::uint32_t len = steps[i];
            const std::uint32_t v = e[i];
            if constexpr (AtEnd) {
                len = static_cast<std::uint32_t>(std::min<std::size_t>(len, avail_ - batch_start_ - i));
                if (len < MIN_MATCH) len = 1;
            }
            if (len == LONG_AGREEMENT) {
                std::size_t max_len = MAX_MATCH;
                if constexpr (AtEnd) max_len = std::min(MAX_MATCH, avail_ - batch_start_ - i);
                len += static_cast<std::uint32_t>(match_extent(
                    wb + i - v + LONG_AGREEMENT, wb + i + LONG_AGREEMENT, max_len - LONG_AGREEMENT));
            }
            // All ones for a match, as a mask: literals and matches
            // alternate unpredictably.
            const std::uint32_t is_match =
                static_cast<std::uint32_t>(static_cast<std::int32_t>(MIN_MATCH - 1 - len) >> 31);
            const std::uint32_t dist = v & is_match;
            const std::uint32_t literal = wb[i];
            const std::uint32_t item = literal ^ ((literal ^ (256 - MIN_MATCH + len)) & is_match);
            sym = emit_symbol(sym, item, dist, freq);
            i += len;
        }
    };
    if (static_cast<std::size_t>(sym_end - sym) >= stop - i) {
        walk(std::false_type{});
    } else {
        walk(std::true_type{});
    }
    pos_ = batch_start_ + i;
    symbol_count_ = static_cast<std::size_t>(sym - symbols_.data());
}

// Greedy parse from pos_ up to `end`, one position at a time, for data
// with long matches: the position is entered into the hash table in place of
// its one candidate, and when that candidate is within the window and agrees
// in MIN_MATCH bytes or more, the match is extended and taken at once, and
// the last positions inside it are entered; otherwise the byte is a
// literal. At the end of the input (AtEnd) a match is cut at the last byte,
// and one left shorter than MIN_MATCH is a literal.
template <bool AtEnd>
INNER_LOOP void DeflateEncoder::greedy(std::size_t end) {
    const std::uint8_t* const w = window_.data();
    std::uint32_t* const head = head_.data();
    std::uint32_t* const freq = freq_.data();
    std::uint32_t* sym = symbols_.data() + symbol_count_;
    std::uint32_t* const sym_end = symbols_.data() + BLOCK_SYMBOLS;
    std::size_t p = pos_;
    while (p < end && sym != sym_end) {
        const std::uint64_t here = load64(w + p);
        const std::uint32_t h = hash3(static_cast<std::uint32_t>(here));
        const std::uint32_t cand = head[h];
        head[h] = static_cast<std::uint32_t>(p);
        const std::uint64_t diff = load64(w + cand) ^ here;
        const std::size_t dist = p - cand;
        if (dist <= WINDOW && (diff & 0xFFFFFFu) == 0) {
            std::size_t max_len = MAX_MATCH;
            if constexpr (AtEnd) max_len = std::min(MAX_MATCH, avail_ - p);
            std::size_t len = 8;
            if (diff != 0) {
                len = static_cast<std::size_t>(std::countr_zero(diff)) >> 3;
            } else if (max_len > 8) {
                len += match_extent(w + cand + 8, w + p + 8, max_len - 8);
            }
            if constexpr (AtEnd) len = std::min(len, max_len);
            if (!AtEnd || len >= MIN_MATCH) {
                sym = emit_symbol(sym, static_cast<std::uint32_t>(256 - MIN_MATCH + len),
                                  static_cast<std::uint32_t>(dist), freq);
                const std::size_t match_end = p + len;
                // The last INSERTED_AFTER_MATCH positions of the match (all
                // of a shorter one, the places past its end taken by its last
                // position again): a fixed count, which the processor need
                // not guess.
                const std::size_t first = std::max(p + 1, match_end - INSERTED_AFTER_MATCH);
                const std::size_t last = match_end - 1;
#pragma GCC unroll 8
                for (std::size_t k = 0; k < INSERTED_AFTER_MATCH; ++k) {
                    const std::size_t at = std::min(first + k, last);
                    head[hash3(static_cast<std::uint32_t>(load64(w + at)))] = static_cast<std::uint32_t>(at);
                }
                p = match_end;
                continue;
            }
        }
        sym = emit_symbol(sym, w[p], 0, freq);
        ++p;
    }
    pos_ = scanned_ = p;
    symbol_count_ = static_cast<std::size_t>(sym - symbols_.data());
}

void DeflateEncoder::reserve_output(std::size_t bytes) {
    const std::size_t need = out_len_ + bytes + 8;
    if (out_.size() >= need) return;
    // Doubling costs address space only: the room is not written until the
    // stream reaches it, and a large buffer grows by remapping its pages.
    out_.resize(std::max(need, out_.size() * 2));
}

HOT_LOOP void DeflateEncoder::end_block(bool final_block) {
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
        fixed_bits += std::uint64_t{lit_freq[s]} * (s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8);
    }
    for (unsigned s = 0; s < DIST_CODES; ++s) {
        dynamic_bits += std::uint64_t{dist_freq[s]} * dist_len[s];
        fixed_bits += std::uint64_t{dist_freq[s]} * 5;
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

    if (stored_bits < dynamic_bits && stored_bits < fixed_bits) {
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
            std::array<std::uint8_t, 288> fixed{};
            for (unsigned s = 0; s < 288; ++s) fixed[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
            build_codes(fixed.data(), 288, lit_codes.data());
            std::array<std::uint8_t, DIST_CODES> five;
            five.fill(5);
            build_codes(five.data(), DIST_CODES, dist_codes.data());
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
        // The bit string of every item: a literal's code, or a length's code
        // with its extra bits. Distances: see DistCode; the slot of
        // literals is all zeros, so distance 0 sends nothing.
        std::array<Code, ITEMS> items;
        std::copy_n(lit_codes.begin(), 256, items.begin());
        for (std::size_t len = MIN_MATCH; len <= MAX_MATCH; ++len) {
            const unsigned c = LEN_CODE[len];
            const Code& lc = lit_codes[257 + c];
            items[256 + len - MIN_MATCH] = {lc.bits | static_cast<std::uint32_t>((len - LEN_BASE[c]) << lc.len),
                                            lc.len + LEN_EXTRA[c]};
        }
        std::array<DistCode, SLOTS> dists{};
        for (unsigned c = 0; c < DIST_CODES; ++c) {
            const std::uint32_t smallest = DIST_BASE0[c] + 1u;
            dists[c] = {dist_codes[c].bits - (smallest << dist_codes[c].len),
                        static_cast<std::uint8_t>(dist_codes[c].len),
                        static_cast<std::uint8_t>(dist_codes[c].len + DIST_EXTRA[c])};
        }
        std::uint8_t* const o = write_symbols(symbols_.data(), symbols_.data() + symbol_count_, items.data(),
                                              dists.data(), out_.data() + out_len_, bb, bc);
        out_len_ = static_cast<std::size_t>(o - out_.data());
        put(lit_codes[END_OF_BLOCK].bits, lit_codes[END_OF_BLOCK].len);
    }
    bit_buffer_ = bb;
    bit_count_ = bc;

    std::fill(freq_.begin(), freq_.end(), 0u);
    symbol_count_ = 0;
    block_start_ = pos_;
}

}  // namespace vantrel
