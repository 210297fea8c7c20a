// SPDX-License-Identifier: MIT
// Each step stores 16 bytes (4 pixels) from one or two loads of 16; a load
// never reaches past the row's own bytes, so the last few pixels of a row
// are converted one by one.
#include "codec/png/png_rgba_ssse3.hpp"

#if VANTREL_PNG_RGBA_SSSE3
#include <tmmintrin.h>

namespace vantrel::png {

__attribute__((target("ssse3"))) void rgba_rgb8_ssse3(const RgbaContext&,
                                                      const std::uint8_t* raw, std::size_t n,
                                                      std::uint8_t* out) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    std::size_t i = 0;
    // Pixels i to i + 3, read as 16 bytes: 4 more than they hold.
    for (; i + 6 <= n; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + 3 * i));
        const __m128i rgba = _mm_or_si128(_mm_shuffle_epi8(v, spread), opaque);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), rgba);
    }
    for (; i < n; ++i) {
        const std::uint8_t* p = raw + 3 * i;
        std::uint8_t* o = out + 4 * i;
        o[0] = p[0];
        o[1] = p[1];
        o[2] = p[2];
        o[3] = 255;
    }
}

__attribute__((target("ssse3"))) void rgba_gray_alpha8_ssse3(const RgbaContext&,
                                                             const std::uint8_t* raw,
                                                             std::size_t n, std::uint8_t* out) {
    const __m128i low = _mm_setr_epi8(0, 0, 0, 1, 2, 2, 2, 3, 4, 4, 4, 5, 6, 6, 6, 7);
    const __m128i high = _mm_setr_epi8(8, 8, 8, 9, 10, 10, 10, 11, 12, 12, 12, 13, 14, 14, 14, 15);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + 2 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_shuffle_epi8(v, low));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i + 16), _mm_shuffle_epi8(v, high));
    }
    for (; i < n; ++i) {
        std::uint8_t* o = out + 4 * i;
        o[0] = o[1] = o[2] = raw[2 * i];
        o[3] = raw[2 * i + 1];
    }
}

__attribute__((target("ssse3"))) void rgba_rgb16_ssse3(const RgbaContext&,
                                                       const std::uint8_t* raw, std::size_t n,
                                                       std::uint8_t* out) {
    // Pixels i and i + 1 from the first 16 bytes, i + 2 and i + 3 from the
    // 16 bytes after the first 8; the high byte of each sample comes first.
    const __m128i first = _mm_setr_epi8(0, 2, 4, -1, 6, 8, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i second =
        _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 4, 6, 8, -1, 10, 12, 14, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + 6 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + 6 * i + 8));
        const __m128i rgb = _mm_or_si128(_mm_shuffle_epi8(a, first), _mm_shuffle_epi8(b, second));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_or_si128(rgb, opaque));
    }
    for (; i < n; ++i) {
        const std::uint8_t* p = raw + 6 * i;
        std::uint8_t* o = out + 4 * i;
        o[0] = p[0];
        o[1] = p[2];
        o[2] = p[4];
        o[3] = 255;
    }
}

__attribute__((target("ssse3"))) void rgba_rgba16_ssse3(const RgbaContext&,
                                                        const std::uint8_t* raw, std::size_t n,
                                                        std::uint8_t* out) {
    // The high byte of each 16-bit sample comes first.
    const __m128i first = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i second = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 2, 4, 6, 8, 10, 12, 14);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + 8 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + 8 * i + 16));
        const __m128i rgba = _mm_or_si128(_mm_shuffle_epi8(a, first), _mm_shuffle_epi8(b, second));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), rgba);
    }
    for (; i < n; ++i)
        for (std::size_t k = 0; k < 4; ++k) out[4 * i + k] = raw[8 * i + 2 * k];
}

}  // namespace vantrel::png
#endif
