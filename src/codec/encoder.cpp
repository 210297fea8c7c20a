// SPDX-License-Identifier: MIT
#include "codec/encoder.hpp"

#include <array>
#include <cstring>

namespace vantrel {

void sub_filter(const std::uint8_t* cur, const std::uint8_t* left, std::size_t bytes, std::uint8_t* out) {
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
