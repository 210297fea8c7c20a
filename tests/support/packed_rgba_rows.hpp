// SPDX-License-Identifier: MIT
// A strip already laid out in memory as a row source, for tests, fuzzers and
// benches that hand an encoder a whole RGBA image.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "codec/encoder.hpp"
#include "codec/png/png_encoder.hpp"

namespace vantrel::test {

// The rows of an image laid out in memory, `width` pixels to a row, rows not
// padded. Pixels past the end of `rgba` read as transparent black.
class PackedRgbaRows final : public RowSource {
public:
    PackedRgbaRows(std::span<const std::uint8_t> rgba, std::uint32_t width) : rgba_(rgba), width_(width) {}

    void gather(std::uint32_t y, std::uint32_t x, std::uint32_t count, std::uint8_t* out) const override {
        const std::size_t from = (std::size_t{y} * width_ + x) * 4;
        const std::size_t bytes = std::size_t{count} * 4;
        const std::size_t have = from < rgba_.size() ? std::min(bytes, rgba_.size() - from) : 0;
        if (have > 0) std::memcpy(out, rgba_.data() + from, have);
        if (have < bytes) std::memset(out + have, 0, bytes - have);
    }

    void gather_sub(std::uint32_t y, std::uint32_t x, std::uint32_t count, std::uint8_t* out) const override {
        const std::size_t from = (std::size_t{y} * width_ + x) * 4;
        if (count == 0) return;
        if (from + std::size_t{count} * 4 > rgba_.size()) {
            RowSource::gather_sub(y, x, count, out);
            return;
        }
        static constexpr std::array<std::uint8_t, 4> NONE{};
        const std::uint8_t* cur = rgba_.data() + from;
        sub_filter(cur, x > 0 ? cur - 4 : NONE.data(), std::size_t{count} * 4, out);
    }

private:
    std::span<const std::uint8_t> rgba_;
    std::uint32_t width_;
};

// The PNG image data of rows laid out in memory: `rgba` holds width * height
// * 4 bytes; rows beyond its end are not read (a shorter span gives the
// stream of the rows it holds completely).
inline RawBuffer<std::uint8_t> compress_rgba_rows(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                  std::uint32_t height) {
    const std::size_t row_bytes = std::size_t{width} * 4;
    std::uint32_t rows = height;
    if (row_bytes != 0) rows = static_cast<std::uint32_t>(std::min<std::size_t>(rows, rgba.size() / row_bytes));
    return compress_png_rows_fast(PackedRgbaRows(rgba, width), width, rows);
}

}  // namespace vantrel::test
