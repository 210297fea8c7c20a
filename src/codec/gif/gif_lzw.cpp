// SPDX-License-Identifier: MIT
#include "codec/gif/gif_lzw.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "codec/gif/gif_errors.hpp"

namespace vantrel::gif {
namespace {

constexpr std::uint16_t NO_CODE = 0xFFFF;

// Strings of pixels are copied in blocks of 16 bytes.
constexpr std::size_t COPY_BLOCK = 16;

// Room kept past the last pixel of an image's buffer, in pixels, so that the
// block copies below may run over the end.
constexpr std::uint32_t SLACK_PIXELS = 16;

// Copies n pixels forward, a block at a time; may write up to one block past
// the end and read up to one block past src + n, so the caller keeps that
// much room. Correct when dst - src >= n: every pixel of the string is read
// before this copy writes over it, and what lands past the end is rewritten
// later.
template <class Pixel>
inline void copy_pixels_overrun(Pixel* dst, const Pixel* src, std::uint32_t n) {
    constexpr std::uint32_t PER_BLOCK = COPY_BLOCK / sizeof(Pixel);
    for (std::uint32_t i = 0; i < n; i += PER_BLOCK) {
        std::uint8_t block[COPY_BLOCK];
        std::memcpy(block, src + i, COPY_BLOCK);
        std::memcpy(dst + i, block, COPY_BLOCK);
    }
}

// The pixels of one image as they are decoded. The buffer grows with the
// decoded pixels, up to the image's width x height plus the copy slack, so a
// file that declares a large image but holds little data costs little memory.
// The decoder keeps `pixels` and `room` in locals: a store of a one-byte pixel
// could otherwise alias the buffer's own fields and force them to be reloaded.
template <class Pixel>
class GrowingPixels {
public:
    GrowingPixels(RawBuffer<Pixel>& buffer, std::uint32_t total) : buffer_(buffer), total_(total) {
        buffer_.resize(std::min<std::size_t>(std::size_t{total} + SLACK_PIXELS, FIRST_ROOM));
    }

    Pixel* pixels() { return buffer_.data(); }

    // Pixels may be started below this position without growing: there is
    // room for a whole string (at most TABLE_SIZE pixels) and the slack.
    std::size_t room() const {
        const std::size_t need = TABLE_SIZE + SLACK_PIXELS;
        if (buffer_.size() >= std::size_t{total_} + SLACK_PIXELS) return SIZE_MAX;
        return buffer_.size() > need ? buffer_.size() - need : 0;
    }

    // Grows the buffer so that a string fits at `cur`.
    void grow(std::uint32_t cur) {
        const std::size_t most = std::size_t{total_} + SLACK_PIXELS;
        const std::size_t next = std::max(buffer_.size() * 2, std::size_t{cur} + TABLE_SIZE + SLACK_PIXELS);
        buffer_.resize(std::min(next, most));
    }

    void finish() { buffer_.resize(total_); }

private:
    static constexpr std::size_t FIRST_ROOM = 64 * 1024;

    RawBuffer<Pixel>& buffer_;
    std::uint32_t total_;
};

template <class Pixel>
ImageResult<void> decode(LzwTables& t, CodeSource& src, RawBuffer<Pixel>& out, std::uint32_t total,
                         unsigned min_code_size) {
    const unsigned clear = 1u << min_code_size;
    for (unsigned i = 0; i < clear; ++i) t.length[i] = 1;
    const unsigned end_code = clear + 1;
    // Codes start at min_code_size + 1 bits after a clear and grow by a bit
    // whenever the next free table entry reaches the current width's limit,
    // up to 12 bits. For sizes 0 and 1 the first free entry is already past
    // that limit: the first code after a clear is read at the narrow width
    // and the width grows right after it.
    const unsigned initial_bits = min_code_size + 1;

    GrowingPixels<Pixel> growing(out, total);
    Pixel* pixels = growing.pixels();
    std::size_t room = growing.room();
    unsigned bits = initial_bits;
    std::uint32_t mask = (1u << bits) - 1;
    unsigned next = clear + 2;
    std::uint16_t prev = NO_CODE;
    std::uint32_t prev_offset = 0;  // where the previous code's pixels were written
    std::uint32_t cur = 0;          // pixels written so far

    std::uint64_t acc = 0;
    unsigned have = 0;
    const std::uint8_t* pos = nullptr;
    const std::uint8_t* end = nullptr;

    for (;;) {
        if (have < bits) {
            if (end - pos >= 8) {
                std::uint64_t v;
                std::memcpy(&v, pos, 8);
                if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
                acc |= v << have;
                const unsigned take = (63 - have) >> 3;
                pos += take;
                have += take * 8;
            } else {
                while (have <= 56 && pos < end) {
                    acc |= std::uint64_t{*pos++} << have;
                    have += 8;
                }
                if (have < bits) {
                    const std::span<const std::uint8_t> piece = src.next();
                    if (piece.empty()) {
                        if (src.error()) return std::unexpected(*src.error());
                        return std::unexpected(lzw_error(text::NO_END_CODE));
                    }
                    pos = piece.data();
                    end = pos + piece.size();
                    continue;
                }
            }
        }
        const unsigned code = static_cast<unsigned>(acc) & mask;
        acc >>= bits;
        have -= bits;

        if (code == clear) {
            bits = initial_bits;
            mask = (1u << bits) - 1;
            next = clear + 2;
            prev = NO_CODE;
            continue;
        }
        if (code == end_code) break;
        // A code equal to `next` names the entry being made right now: the
        // previous string followed by its own first pixel.
        bool self_reference = false;
        if (prev == NO_CODE) {
            if (code >= next) return std::unexpected(lzw_error(text::INVALID_CODE));
            if (clear + 2 > mask) [[unlikely]] {
                ++bits;
                mask = (1u << bits) - 1;
            }
        } else if (next < TABLE_SIZE) {
            if (code > next) return std::unexpected(lzw_error(text::INVALID_CODE));
            self_reference = code == next;
            t.offset[next] = prev_offset;
            t.length[next] = static_cast<std::uint16_t>(t.length[prev] + 1);
            ++next;
            if (next == (1u << bits) && bits < MAX_CODE_BITS) {
                ++bits;
                mask = (1u << bits) - 1;
            }
        }
        // With a full table every 12-bit code is defined and nothing is added
        // until a clear code.
        prev = static_cast<std::uint16_t>(code);
        if (cur == total) continue;  // pixels past width x height are dropped

        prev_offset = cur;
        if (cur >= room) [[unlikely]] {
            growing.grow(cur);
            pixels = growing.pixels();
            room = growing.room();
        }
        Pixel* dst = pixels + cur;
        if (code < clear) {
            *dst = static_cast<Pixel>(code);
            ++cur;
            continue;
        }
        // A string is cut at width x height. The block copy may run up to
        // SLACK_PIXELS past what it keeps: the buffer has that room, and
        // whatever lands there is rewritten or cut off at the end.
        const std::uint32_t n = t.length[code];
        const std::uint32_t fit = std::min(n, total - cur);
        const Pixel* from = pixels + t.offset[code];
        if (self_reference && fit == n) {
            copy_pixels_overrun(dst, from, n - 1);
            dst[n - 1] = dst[0];
        } else {
            copy_pixels_overrun(dst, from, fit);  // a cut string never reaches its last pixel
        }
        cur += fit;
    }
    if (cur < total) return std::unexpected(format_error(text::IMAGE_TRUNCATED));
    growing.finish();
    return {};
}

}  // namespace

ImageResult<void> decode_lzw(LzwTables& tables, CodeSource& src, RawBuffer<std::uint8_t>& out,
                             std::uint32_t total, unsigned min_code_size) {
    return decode(tables, src, out, total, min_code_size);
}

ImageResult<void> decode_lzw(LzwTables& tables, CodeSource& src, RawBuffer<std::uint16_t>& out,
                             std::uint32_t total, unsigned min_code_size) {
    return decode(tables, src, out, total, min_code_size);
}

}  // namespace vantrel::gif
