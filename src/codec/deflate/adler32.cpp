// SPDX-License-Identifier: MIT
// Adler-32: a byte loop at the portable level; above it libdeflate's routine
// when the build has it (it picks its own processor-level loop), else a loop
// that takes 16 bytes at a time with SSE2.
#include "codec/deflate/adler32.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#if VANTREL_LIBDEFLATE
#include <libdeflate.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantrel {

namespace {

// Sums stay below 2^32 over this many bytes before the reduction.
constexpr std::size_t SPAN = 5552;
constexpr std::uint32_t MOD = 65521;

// The byte sum s1 and the sum of the byte sums s2, both modulo 65521; with
// `Sse2`, 16 bytes at a time, else a byte at a time.
template <bool Sse2>
std::uint32_t adler32_loop(std::uint32_t adler, const std::uint8_t* data, std::size_t n) {
    std::uint32_t s1_mod = adler & 0xFFFFu;
    std::uint32_t s2_mod = adler >> 16;
    while (n > 0) {
        std::size_t k = std::min(n, SPAN);
        n -= k;
        std::uint64_t s1 = s1_mod;
        std::uint64_t s2 = s2_mod;
#if defined(__SSE2__)
        // For every piece, s2 grows by 16 times the s1 before it plus the
        // bytes weighted 16 down to 1; the first part is gathered as a
        // running total of the piece sums.
        const std::size_t pieces = k / 16;
        if (Sse2 && pieces > 0) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i weights_hi = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
            const __m128i weights_lo = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
            __m128i sums = zero;      // byte sums of the pieces so far
            __m128i prefixes = zero;  // total of `sums` before each piece
            __m128i weighted = zero;
            for (std::size_t i = 0; i < pieces; ++i) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i));
                prefixes = _mm_add_epi32(prefixes, sums);
                sums = _mm_add_epi32(sums, _mm_sad_epu8(v, zero));
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weights_hi));
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weights_lo));
            }
            alignas(16) std::uint32_t lanes[3][4];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), sums);
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), prefixes);
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), weighted);
            const std::uint64_t sum = std::uint64_t{lanes[0][0]} + lanes[0][2];
            const std::uint64_t prefix = std::uint64_t{lanes[1][0]} + lanes[1][2];
            const std::uint64_t weight = std::uint64_t{lanes[2][0]} + lanes[2][1] + lanes[2][2] + lanes[2][3];
            s2 += 16 * pieces * s1 + 16 * prefix + weight;
            s1 += sum;
            data += 16 * pieces;
            k -= 16 * pieces;
        }
#endif
        for (std::size_t i = 0; i < k; ++i) {
            s1 += data[i];
            s2 += s1;
        }
        data += k;
        s1_mod = static_cast<std::uint32_t>(s1 % MOD);
        s2_mod = static_cast<std::uint32_t>(s2 % MOD);
    }
    return (s2_mod << 16) | s1_mod;
}

using Adler32Fn = std::uint32_t (*)(std::uint32_t, const std::uint8_t*, std::size_t);

#if VANTREL_LIBDEFLATE
std::uint32_t adler32_libdeflate(std::uint32_t adler, const std::uint8_t* data, std::size_t n) {
    if (n == 0) return adler;
    return libdeflate_adler32(adler, data, n);
}
constexpr Adler32Fn VECTOR = adler32_libdeflate;
#elif defined(__SSE2__)
// Every x86-64 processor has SSE2: the loop serves every level above the
// portable one.
constexpr Adler32Fn VECTOR = adler32_loop<true>;
#else
constexpr Adler32Fn VECTOR = adler32_loop<false>;
#endif

// The routine of each processor level.
constexpr cpu::PerLevel<Adler32Fn> LOOPS(adler32_loop<false>, VECTOR);

Adler32Fn adler32_for(cpu::Level level) { return LOOPS.at(level); }

}  // namespace

std::uint32_t adler32_update(std::uint32_t adler, std::span<const std::uint8_t> data) {
    static const Adler32Fn active = adler32_for(cpu::active());
    return active(adler, data.data(), data.size());
}

std::uint32_t adler32_update(cpu::Level level, std::uint32_t adler, std::span<const std::uint8_t> data) {
    return adler32_for(level)(adler, data.data(), data.size());
}

}  // namespace vantrel
