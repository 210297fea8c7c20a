// SPDX-License-Identifier: MIT
// Huffman codes for DEFLATE blocks: code lengths from frequencies, canonical
// codes from lengths, and the run-length coded code lengths of a dynamic
// block header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantrel::huffman {

inline constexpr unsigned LIT_CODES = 286;  // 256 literals, end of block, 29 lengths
inline constexpr unsigned DIST_CODES = 30;
inline constexpr unsigned MAX_CODE_BITS = 15;
inline constexpr unsigned MAX_CL_BITS = 7;
inline constexpr unsigned CL_CODES = 19;

struct Code {
    std::uint32_t bits = 0;  // bit-reversed, ready to be sent least significant bit first
    std::uint32_t len = 0;
};

// One symbol of the run-length coded code lengths of a dynamic block header.
struct ClSymbol {
    std::uint8_t symbol;
    std::uint8_t extra;
};

// Extra bits of each code-length symbol (16: repeat 3-6, 17: zeros 3-10,
// 18: zeros 11-138).
inline constexpr std::array<std::uint8_t, CL_CODES> CL_EXTRA_BITS = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                     0, 0, 0, 0, 0, 0, 2, 3, 7};

// Optimal code lengths of at most `limit` bits (limit <= MAX_CODE_BITS) for
// the `n` frequencies (n <= LIT_CODES). Symbols of frequency 0 get length 0;
// at least two symbols get a code.
void build_lengths(const std::uint32_t* freq, unsigned n, unsigned limit, std::uint8_t* lengths);

// Canonical codes for the `n` lengths.
void build_codes(const std::uint8_t* lengths, unsigned n, Code* codes);

// Run-length codes the `total` lengths into `out` (room for `total`
// symbols); returns the number of symbols.
std::size_t run_length_code(const std::uint8_t* lens, std::size_t total, ClSymbol* out);

}  // namespace vantrel::huffman
