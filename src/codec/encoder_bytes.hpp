// SPDX-License-Identifier: MIT
// The byte-level helpers shared by the encoders: little- and big-endian field builders
// for fixed headers, and a row writer that streams RGBA pixels, or BGRA, through
// a small local buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/checked.hpp"
#include "codec/encoder.hpp"

namespace vantrel::codec_detail {

// Accumulates the bytes of a header before it goes into the stream.
class HeaderBytes {
public:
    void u8(std::uint8_t v) { bytes_.push_back(v); }
    void le16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void le32(std::uint32_t v) {
        le16(static_cast<std::uint16_t>(v));
        le16(static_cast<std::uint16_t>(v >> 16));
    }
    void be16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v >> 8));
        u8(static_cast<std::uint8_t>(v));
    }
    void text(std::string_view s) { bytes_.insert(bytes_.end(), s.begin(), s.end()); }
    void zeros(std::size_t n) { bytes_.insert(bytes_.end(), n, 0); }

    ImageResult<void> write_to(OutputStream& out) const { return io_result(out.write(bytes_)); }

private:
    std::vector<std::uint8_t> bytes_;
};

// Bytes an encoder produces a few at a time, collected in a local buffer and
// handed to the stream in large pieces. A failed write is remembered, later
// bytes are dropped, and the error comes back from flush().
class PendingBytes {
public:
    static constexpr std::size_t CAPACITY = 64 * 1024;

    explicit PendingBytes(OutputStream& out, std::size_t slack) : out_(out) {
        buf_.reserve(CAPACITY + slack);
    }

    void push(std::uint8_t b) { buf_.push_back(b); }
    void append(std::span<const std::uint8_t> bytes) {
        buf_.insert(buf_.end(), bytes.begin(), bytes.end());
    }
    // Hands the buffer over once it is full.
    void flush_when_full() {
        if (buf_.size() >= CAPACITY && !error_) {
            if (auto r = flush(); !r) error_ = r.error();
        }
    }
    ImageResult<void> flush() {
        if (error_) return std::unexpected(*error_);
        auto r = out_.write(buf_);
        buf_.clear();
        return io_result(r);
    }
    bool failed() const { return error_.has_value(); }
    ImageError error() const { return *error_; }

private:
    OutputStream& out_;
    std::vector<std::uint8_t> buf_;
    std::optional<ImageError> error_;
};

// Writes rows [0, height) of `rows`, `width` pixels each, as they are (RGBA),
// or as BGRA with red and blue exchanged, through a fixed buffer, so no copy
// of the image is made. BGRA rows go bottom-up when asked.
enum class RowOrder { TopDown, BottomUp };
enum class Channels { Rgba, Bgra };
inline ImageResult<void> write_rows(OutputStream& out, const RowSource& rows, std::uint32_t width,
                                    std::uint32_t height, Channels channels,
                                    RowOrder order = RowOrder::TopDown) {
    constexpr std::uint32_t CHUNK_PIXELS = 4096;
    std::array<std::uint8_t, CHUNK_PIXELS * 4> buf;
    for (std::uint32_t i = 0; i < height; ++i) {
        const std::uint32_t y = order == RowOrder::TopDown ? i : height - 1 - i;
        for (std::uint32_t x = 0; x < width;) {
            const std::uint32_t n = std::min(width - x, CHUNK_PIXELS);
            rows.gather(y, x, n, buf.data());
            if (channels == Channels::Bgra) {
                for (std::size_t k = 0; k < std::size_t{n} * 4; k += 4) std::swap(buf[k], buf[k + 2]);
            }
            if (auto r = out.write(std::span<const std::uint8_t>(buf.data(), std::size_t{n} * 4)); !r) {
                return std::unexpected(ImageError::io(r.error()));
            }
            x += n;
        }
    }
    return {};
}

}  // namespace vantrel::codec_detail
