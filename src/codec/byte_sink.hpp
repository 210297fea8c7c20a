// SPDX-License-Identifier: MIT
// Small helpers shared by the encoders: little- and big-endian field builders
// for fixed headers, the input size check, and a channel-swapping writer that
// streams RGBA pixels as BGRA through a small local buffer.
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

// True when the pixel span holds exactly width * height * 4 bytes, so no
// encoder can read past it.
inline bool input_is_consistent(const EncoderInput& image) {
    const std::optional<std::size_t> bytes = checked::size_product(image.width, image.height, 4u);
    return image.layout == PixelLayout::Rgba8 && bytes && *bytes == image.pixels.size();
}

// Writes RGBA pixels as BGRA (red and blue exchanged), converting through a
// fixed buffer so no copy of the image is made.
inline ImageResult<void> write_bgra(OutputStream& out, std::span<const std::uint8_t> rgba) {
    constexpr std::size_t CHUNK = 16384;  // a multiple of 4
    std::array<std::uint8_t, CHUNK> buf;
    while (!rgba.empty()) {
        const std::size_t n = rgba.size() < CHUNK ? rgba.size() : CHUNK;
        const std::uint8_t* s = rgba.data();
        for (std::size_t i = 0; i < n; i += 4) {
            buf[i] = s[i + 2];
            buf[i + 1] = s[i + 1];
            buf[i + 2] = s[i];
            buf[i + 3] = s[i + 3];
        }
        if (auto r = out.write(std::span<const std::uint8_t>(buf.data(), n)); !r) {
            return std::unexpected(ImageError::io(r.error()));
        }
        rgba = rgba.subspan(n);
    }
    return {};
}

}  // namespace vantrel::codec_detail
