// SPDX-License-Identifier: MIT
// What the match finder and the block writer of DeflateEncoder share: the
// window's layout, the limits of a match and of a block, the form in which
// the parse hands its symbols to the block writer, and the DEFLATE tables of
// lengths and distances.
#pragma once

#include "codec/deflate/huffman.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// A loop built into each processor-level build of the hot loop that calls
// it; the builds themselves are chosen once at run time (see deflate.cpp).
#define DEFLATE_INNER inline __attribute__((always_inline))

namespace vantrel::deflate_detail {

inline constexpr std::size_t WINDOW = 32768;  // largest distance DEFLATE can express
inline constexpr std::size_t MIN_MATCH = 3;
inline constexpr std::size_t MAX_MATCH = 258;
inline constexpr unsigned HASH_BITS = 15;
// Window layout: GUARD bytes that are never input, up to WINDOW bytes of
// history kept after each slide, then fresh input. Input starts at
// FIRST_POSITION, so every position is more than WINDOW bytes after position
// 0, which the hash table holds for "no position": such a candidate is too
// far back and yet safe to read. A slide happens once the buffer is full, so
// its cost (a 32 KiB move and a pass over the hash table) is spread over
// DATA_SPACE bytes.
inline constexpr std::size_t GUARD = 8;
inline constexpr std::size_t FIRST_POSITION = GUARD + WINDOW;
inline constexpr std::size_t DATA_SPACE = std::size_t{1} << 18;
inline constexpr std::size_t CAPACITY = FIRST_POSITION + DATA_SPACE;
// Loads may run this far past the last input byte.
inline constexpr std::size_t PADDING = 32;
// Symbols per block; a block of literals alone is then one stored block.
inline constexpr std::size_t BLOCK_SYMBOLS = 65535;
inline constexpr std::uint32_t NO_POSITION = 0;
// Positions whose candidates are looked up in one go. Groups are aligned to
// multiples of GROUP in the input, so that where they fall never depends on
// how the input arrived; after a match that ran past the end of its group,
// the next one starts where the match ends and is shorter.
inline constexpr std::size_t GROUP = 64;
// Groups of LONG_GROUP positions where symbols are dense (one per
// DENSE_BYTES_PER_SYMBOL bytes or more since the last choice of loop): each
// turn between the candidate loop and the walk costs a mispredicted exit of
// the walk and the start of the next loop, and with short matches few
// positions are left out at a group's end. Where matches are longer, the
// short groups let a match that runs past its group skip the look-up of
// more of its positions.
inline constexpr std::size_t LONG_GROUP = 1024;
inline constexpr std::size_t DENSE_BYTES_PER_SYMBOL = 3;
static_assert(std::has_single_bit(GROUP) && std::has_single_bit(LONG_GROUP) && GROUP % 32 == 0);
// Positions at the end of a match past its group that are entered all the
// same: what follows a match mostly finds its copy near the match's end.
inline constexpr std::size_t INSERTED_AFTER_MATCH = 8;
// The plain loop enters this many of the last positions of every match, and
// no others of it. They sit on the chain from one match to the next, so
// they are fewer there.
inline constexpr std::size_t PLAIN_INSERTED_AFTER_MATCH = 6;
static_assert(PLAIN_INSERTED_AFTER_MATCH <= INSERTED_AFTER_MATCH);
// The input is cut into stretches of STRETCH bytes, aligned in the input
// like the groups. Where the parse first reaches a stretch, the loop for it
// is chosen by what the parse found since the last choice: the plain loop
// when it took fewer than one symbol per PLAIN_BYTES_PER_SYMBOL bytes, the
// grouped loop otherwise.
inline constexpr std::size_t STRETCH = 4096;
inline constexpr std::size_t PLAIN_BYTES_PER_SYMBOL = 8;
static_assert(STRETCH % LONG_GROUP == 0 && LONG_GROUP % GROUP == 0);

// A symbol of a block, as collected: bits 0 to 15 the match distance (0 for a
// literal), bits 16 to 31 the index of its entry in the block writer's code
// table (see CODE_ROW): the distance slot (the distance code, or NO_DIST for
// a literal) times CODE_ROW, plus the item (a literal byte, or 256 + length
// - 3).
inline constexpr unsigned ITEMS = 512;
inline constexpr unsigned NO_DIST = 63;  // the slot DIST_SLOT gives distance 0
inline constexpr unsigned SLOTS = 64;
inline constexpr std::size_t LONG_AGREEMENT = 7;  // the candidate pass counts no further

// What a symbol sends is looked up by its distance slot and item (see
// deflate_block.cpp), in rows of CODE_ROW entries, one for each slot. The
// rows are a little longer than ITEMS, so that the entries of one item in
// different rows do not all fall on the same cache sets. An entry takes 8
// bytes and two more (CODE_TABLE_WORDS words for all of them).
inline constexpr std::size_t CODE_ROW = ITEMS + 8;
inline constexpr std::size_t CODE_TABLE_WORDS = SLOTS * CODE_ROW + (2 * SLOTS * CODE_ROW + 7) / 8;
static_assert(SLOTS * CODE_ROW <= 65536, "a symbol's entry index takes 16 bits");

// The entry index of a symbol with this item and distance slot.
DEFLATE_INNER constexpr std::uint32_t code_index(std::uint32_t item, std::uint32_t slot) {
    return slot * static_cast<std::uint32_t>(CODE_ROW) + item;
}

using huffman::DIST_CODES;
inline constexpr unsigned END_OF_BLOCK = 256;

inline constexpr std::array<std::uint16_t, 29> LEN_BASE = {
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
    35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr std::array<std::uint8_t, 29> LEN_EXTRA = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
    3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// Length code index (0 to 28) of every match length 0 to 258 (3 and up used).
inline constexpr std::array<std::uint8_t, MAX_MATCH + 1> LEN_CODE = [] {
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
inline constexpr std::array<std::uint8_t, DIST_CODES> DIST_EXTRA = [] {
    std::array<std::uint8_t, DIST_CODES> table{};
    for (unsigned c = 4; c < DIST_CODES; ++c) table[c] = static_cast<std::uint8_t>(c / 2 - 1);
    return table;
}();
inline constexpr std::array<std::uint16_t, DIST_CODES> DIST_BASE0 = [] {
    std::array<std::uint16_t, DIST_CODES> table{};
    for (unsigned c = 0; c < DIST_CODES; ++c) {
        table[c] = static_cast<std::uint16_t>(c < 4 ? c : (2u + (c & 1u)) << DIST_EXTRA[c]);
    }
    return table;
}();

// Distance code of a distance (1 to 32768): the two top bits of the
// zero-based distance select the code within its power of two. Distance 0
// (a literal) gives NO_DIST.
inline constexpr unsigned dist_code_of(std::uint32_t dist) {
    if (dist == 0) return NO_DIST;
    const std::uint32_t d0 = dist - 1;
    if (d0 < 2) return d0;
    const auto width = static_cast<unsigned>(std::bit_width(d0));
    return 2 * width - 2 + ((d0 >> (width - 2)) & 1u);
}
static_assert(dist_code_of(1) == 0 && dist_code_of(2) == 1 && dist_code_of(4) == 3 && dist_code_of(5) == 4 &&
              dist_code_of(7) == 5 && dist_code_of(24577) == 29 && dist_code_of(32768) == 29);

// The same as a table of every distance 0 to WINDOW: one load in the parse.
inline constexpr std::array<std::uint8_t, WINDOW + 1> DIST_SLOT = [] {
    std::array<std::uint8_t, WINDOW + 1> table{};
    for (std::uint32_t d = 0; d <= WINDOW; ++d) table[d] = static_cast<std::uint8_t>(dist_code_of(d));
    return table;
}();

// Appends one symbol to the open block and counts its item and distance
// slot in `freq` (items, then ITEMS on the slots); `dist` is 0 for a
// literal. Returns the next place for a symbol.
DEFLATE_INNER std::uint32_t* emit_symbol(std::uint32_t* sym, std::uint32_t item, std::uint32_t dist,
                                      std::uint32_t* freq) {
    const unsigned slot = DIST_SLOT[dist];
    *sym = (code_index(item, slot) << 16) | dist;
    ++freq[item];
    ++freq[ITEMS + slot];
    return sym + 1;
}

// Appends a literal to the open block and counts its byte in `freq`, but not
// its distance slot (NO_DIST), whose count the block writer never reads: a
// counter touched for every literal would chain them through memory.
// Returns the next place for a symbol.
DEFLATE_INNER std::uint32_t* emit_literal(std::uint32_t* sym, std::uint32_t literal, std::uint32_t* freq) {
    *sym = code_index(literal, NO_DIST) << 16;
    ++freq[literal];
    return sym + 1;
}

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

}  // namespace vantrel::deflate_detail
