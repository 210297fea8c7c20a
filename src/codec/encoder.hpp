// SPDX-License-Identifier: MIT
// The contract every image encoder follows: it is given a buffered output
// stream on the opened file and the image as a source of 8-bit RGBA rows,
// writes the whole encoded image into the stream and returns success or an
// error.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/cpu.hpp"
#include "base/io.hpp"
#include "codec/image_error.hpp"

namespace vantrel {

// An image of width x height pixels of 8-bit RGBA (red, green, blue, alpha)
// whose rows are made as they are asked for, so that no encoder needs the
// whole image laid out in memory. A row may be asked for any number of
// times, in any order.
class RowSource {
public:
    // Writes pixels [x, x + count) of row y, 4 bytes each, to `out`.
    virtual void gather(std::uint32_t y, std::uint32_t x, std::uint32_t count,
                        std::uint8_t* out) const = 0;
    // The same pixels through PNG's Sub filter: each byte minus the byte 4
    // before it in the row (0 before the row's start), modulo 256.
    virtual void gather_sub(std::uint32_t y, std::uint32_t x, std::uint32_t count,
                            std::uint8_t* out) const;

protected:
    RowSource() = default;
    RowSource(const RowSource&) = default;
    RowSource& operator=(const RowSource&) = default;
    ~RowSource() = default;
};

// Sub filter of `bytes` bytes from `cur` on, whose left neighbours start
// at `left` (4 bytes before `cur` in the same row, or 4 bytes of their own
// for the first pixel of a piece). `out` does not overlap either.
void sub_filter(const std::uint8_t* cur, const std::uint8_t* left, std::size_t bytes, std::uint8_t* out);
// The same with the loop built for `level` (or for cpu::detected(), where
// that is lower): every level gives the same bytes.
void sub_filter(cpu::Level level, const std::uint8_t* cur, const std::uint8_t* left, std::size_t bytes,
                std::uint8_t* out);

struct EncoderInput {
    const RowSource& rows;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Turns an OsError result of the stream into an ImageError result.
inline ImageResult<void> io_result(std::expected<void, OsError> r) {
    if (!r) return std::unexpected(ImageError::io(r.error()));
    return {};
}

}  // namespace vantrel
