// SPDX-License-Identifier: MIT
#include "codec/encoder.hpp"

#include <array>
#include <cstring>

#include "base/cpu.hpp"

namespace vantrel {

namespace {

// The filter's one body, built into each processor level's function below.
inline __attribute__((always_inline)) void sub_filter_loop(const std::uint8_t* cur, const std::uint8_t* left,
                                                           std::size_t bytes, std::uint8_t* out) {
    constexpr std::size_t HEAD = 16;
    if (bytes < HEAD) {
        for (std::size_t i = 0; i < bytes; ++i) {
            out[i] = static_cast<std::uint8_t>(cur[i] - (i < 4 ? left[i] : cur[i - 4]));
        }
        return;
    }
    // The first bytes in one fixed-size step (their left neighbours gathered
    // first), the rest with both neighbours in the same piece.
    std::array<std::uint8_t, HEAD> before;
    std::memcpy(before.data(), left, 4);
    std::memcpy(before.data() + 4, cur, HEAD - 4);
    for (std::size_t i = 0; i < HEAD; ++i) out[i] = static_cast<std::uint8_t>(cur[i] - before[i]);
    const std::uint8_t* __restrict c = cur + HEAD;
    const std::uint8_t* __restrict l = cur + HEAD - 4;
    std::uint8_t* __restrict d = out + HEAD;
    const std::size_t n = bytes - HEAD;
    for (std::size_t j = 0; j < n; ++j) d[j] = static_cast<std::uint8_t>(c[j] - l[j]);
}

using SubFilterFn = void (*)(const std::uint8_t*, const std::uint8_t*, std::size_t, std::uint8_t*);

void sub_filter_portable(const std::uint8_t* cur, const std::uint8_t* left, std::size_t bytes, std::uint8_t* out) {
    sub_filter_loop(cur, left, bytes, out);
}

#if defined(__x86_64__)
// 32 bytes a step with AVX2, where the portable build takes 16.
__attribute__((target("arch=x86-64-v3"))) void sub_filter_x86_64_v3(const std::uint8_t* cur,
                                                                    const std::uint8_t* left, std::size_t bytes,
                                                                    std::uint8_t* out) {
    sub_filter_loop(cur, left, bytes, out);
}
constexpr cpu::PerLevel<SubFilterFn> SUB_FILTERS(sub_filter_portable, std::nullopt, sub_filter_x86_64_v3);
#else
constexpr cpu::PerLevel<SubFilterFn> SUB_FILTERS(sub_filter_portable);
#endif

}  // namespace

void sub_filter(const std::uint8_t* cur, const std::uint8_t* left, std::size_t bytes, std::uint8_t* out) {
    static const SubFilterFn active = SUB_FILTERS.at(cpu::active());
    active(cur, left, bytes, out);
}

void sub_filter(cpu::Level level, const std::uint8_t* cur, const std::uint8_t* left, std::size_t bytes,
                std::uint8_t* out) {
    SUB_FILTERS.at(level)(cur, left, bytes, out);
}

void RowSource::gather_sub(std::uint32_t y, std::uint32_t x, std::uint32_t count,
                           std::uint8_t* out) const {
    // Through a buffer of a few thousand pixels at a time, the left neighbour
    // of each one carried over.
    constexpr std::uint32_t PIECE = 2048;
    std::array<std::uint8_t, (PIECE + 1) * 4> buf{};
    if (x > 0) gather(y, x - 1, 1, buf.data());
    while (count > 0) {
        const std::uint32_t n = count < PIECE ? count : PIECE;
        gather(y, x, n, buf.data() + 4);
        sub_filter(buf.data() + 4, buf.data(), std::size_t{n} * 4, out);
        std::memcpy(buf.data(), buf.data() + std::size_t{n} * 4, 4);
        out += std::size_t{n} * 4;
        x += n;
        count -= n;
    }
}

}  // namespace vantrel
