// SPDX-License-Identifier: MIT
// The same arithmetic as the scalar loops, one pixel per step with the
// channels side by side in vector lanes, the per-channel choices made by
// masks instead of branches. A 3-byte pixel followed by another byte is
// loaded and stored as 4 bytes, the fourth lane given a predictor of 0 so
// that the byte is stored back unchanged; only the last pixel of a row is
// moved byte by byte. (Paeth on 3-byte pixels gains nothing: its chain from
// one pixel to the next is as long in vector lanes as in the scalar loop,
// which runs the 3 channels side by side anyway.)
#include "codec/png/png_unfilter_sse2.hpp"

#if VANTREL_PNG_UNFILTER_SSE2
#include <emmintrin.h>

#include <cstring>

namespace vantrel::png {
namespace {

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
void unfilter_avg(std::uint8_t* cur, const std::uint8_t* prev, std::size_t n) {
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

}  // namespace

void unfilter_avg3_sse2(std::uint8_t* cur, const std::uint8_t* prev, std::size_t n) {
    unfilter_avg<3>(cur, prev, n);
}

void unfilter_avg4_sse2(std::uint8_t* cur, const std::uint8_t* prev, std::size_t n) {
    unfilter_avg<4>(cur, prev, n);
}

void unfilter_paeth4_sse2(std::uint8_t* cur, const std::uint8_t* prev, std::size_t n) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero, c = zero;  // 16-bit lanes
    each_pixel<4>(cur, n, [&](std::size_t i, std::size_t bytes, __m128i raw) {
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

}  // namespace vantrel::png
#endif
