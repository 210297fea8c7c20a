// SPDX-License-Identifier: MIT
// The LZW code stream of a GIF image, decoded into colour indices. Codes are
// read least significant bit first, from min_code_size + 1 bits wide up to
// 12; a clear code starts the table afresh and the end code ends the image.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "base/memory.hpp"
#include "codec/image_error.hpp"

namespace vantrel::gif {

constexpr unsigned MAX_CODE_BITS = 12;
constexpr unsigned TABLE_SIZE = 1u << MAX_CODE_BITS;
// The largest LZW Minimum Code Size a file may give.
constexpr unsigned MAX_MIN_CODE_SIZE = 11;

// The code table. Every string in the table has been written out whole
// before it is used again (a new entry is the previous output followed by
// the first pixel of the current one), so an entry is kept as the pixel
// offset of one of its copies in the image buffer and its length. A literal
// code is its own pixel: the colour index.
struct LzwTables {
    std::uint32_t offset[TABLE_SIZE];
    std::uint16_t length[TABLE_SIZE];
};

// Where the code stream's bytes come from, a piece at a time.
class CodeSource {
public:
    // The next bytes of the stream; empty at its end, which error() says
    // was met by an input error when it holds one.
    virtual std::span<const std::uint8_t> next() = 0;
    virtual const std::optional<ImageError>& error() const = 0;

protected:
    ~CodeSource() = default;
};

// Decodes one image's code stream into `out`: `total` (width x height)
// colour indices in the order the rows are stored, one byte each for a
// min_code_size of 8 or less, two above. Codes past the last index are
// read and dropped until the end code.
ImageResult<void> decode_lzw(LzwTables& tables, CodeSource& src, RawBuffer<std::uint8_t>& out,
                             std::uint32_t total, unsigned min_code_size);
ImageResult<void> decode_lzw(LzwTables& tables, CodeSource& src, RawBuffer<std::uint16_t>& out,
                             std::uint32_t total, unsigned min_code_size);

}  // namespace vantrel::gif
