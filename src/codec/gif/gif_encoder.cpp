// SPDX-License-Identifier: MIT
#include "codec/gif/gif_encoder.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#include "base/memory.hpp"
#include "codec/encoder_bytes.hpp"
#include "codec/gif/neuquant.hpp"

namespace vantrel {

namespace {

constexpr std::uint32_t MAX_SIDE = 65535;

// Maps each pixel to its palette index through NeuQuant's search, with a
// small direct-mapped cache: sprite strips repeat few colours many times.
class IndexCache {
public:
    explicit IndexCache(const NeuQuant& nq) : nq_(nq), keys_(SIZE, 0), values_(SIZE, -1) {}

    std::uint8_t lookup(const std::uint8_t* p) {
        std::uint32_t key;
        std::memcpy(&key, p, 4);
        const std::size_t slot = (key * 2654435761u) >> (32 - BITS);
        if (values_[slot] >= 0 && keys_[slot] == key) return static_cast<std::uint8_t>(values_[slot]);
        const std::uint8_t index = nq_.index_of(p[0], p[1], p[2], p[3]);
        keys_[slot] = key;
        values_[slot] = index;
        return index;
    }

private:
    static constexpr unsigned BITS = 14;
    static constexpr std::size_t SIZE = std::size_t{1} << BITS;
    const NeuQuant& nq_;
    std::vector<std::uint32_t> keys_;
    std::vector<std::int16_t> values_;
};

// Collects bytes into data sub-blocks of at most 255 bytes, each preceded by
// its length, and hands them to the stream in large pieces.
class SubBlockSink {
public:
    explicit SubBlockSink(OutputStream& out) : pending_(out, 256) {}

    void put(std::uint8_t b) {
        block_[++block_len_] = b;
        if (block_len_ == 255) close_block();
    }

    bool ok() const { return !pending_.failed(); }
    ImageError error() const { return pending_.error(); }

    // Writes the pending block and the zero-length terminator.
    ImageResult<void> finish() {
        if (block_len_ > 0) close_block();
        pending_.push(0);
        return pending_.flush();
    }

private:
    void close_block() {
        block_[0] = static_cast<std::uint8_t>(block_len_);
        pending_.append(std::span<const std::uint8_t>(block_.data(), block_len_ + 1));
        block_len_ = 0;
        pending_.flush_when_full();
    }

    codec_detail::PendingBytes pending_;
    std::array<std::uint8_t, 256> block_{};
    std::size_t block_len_ = 0;
};

// GIF's variable-length LZW: codes start one bit wider than the minimum code
// size, grow up to 12 bits, and a clear code restarts the table when it is
// full. Strings are found through an open-addressing hash of
// (prefix code, next index).
class LzwEncoder {
public:
    LzwEncoder(SubBlockSink& sink, unsigned min_code_size)
        : sink_(sink), min_size_(min_code_size), clear_(1u << min_code_size), keys_(TABLE_SIZE),
          codes_(TABLE_SIZE) {}

    void encode(std::span<const std::uint8_t> indices) {
        reset();
        emit(clear_);
        if (indices.empty()) {
            emit(clear_ + 1);
            flush_bits();
            return;
        }
        std::uint32_t prefix = indices[0];
        for (std::size_t i = 1; i < indices.size(); ++i) {
            const std::uint32_t next = indices[i];
            const std::uint32_t key = (prefix << 8 | next) + 1;  // 0 marks an empty slot
            std::size_t slot = hash(key);
            while (keys_[slot] != 0 && keys_[slot] != key) slot = (slot + 1) & (TABLE_SIZE - 1);
            if (keys_[slot] == key) {
                prefix = codes_[slot];
                continue;
            }
            emit(prefix);
            if (next_code_ < MAX_CODES) {
                keys_[slot] = key;
                codes_[slot] = static_cast<std::uint16_t>(next_code_++);
                if (next_code_ > (1u << width_) && width_ < 12) ++width_;
            } else {
                emit(clear_);
                reset();
            }
            prefix = next;
        }
        emit(prefix);
        // A decoder adds one more entry on reading that last code (the
        // encoder never adds it); when that entry fills the current width,
        // the decoder reads the end code one bit wider.
        if (next_code_ == (1u << width_) && width_ < 12) ++width_;
        emit(clear_ + 1);
        flush_bits();
    }

private:
    static constexpr std::size_t TABLE_SIZE = 8192;
    static constexpr std::uint32_t MAX_CODES = 4096;

    static std::size_t hash(std::uint32_t key) { return (key * 2654435761u) >> (32 - 13); }

    void reset() {
        std::fill(keys_.begin(), keys_.end(), 0);
        next_code_ = clear_ + 2;
        width_ = min_size_ + 1;
    }

    void emit(std::uint32_t code) {
        acc_ |= std::uint64_t{code} << fill_;
        fill_ += width_;
        while (fill_ >= 8) {
            sink_.put(static_cast<std::uint8_t>(acc_));
            acc_ >>= 8;
            fill_ -= 8;
        }
    }

    void flush_bits() {
        if (fill_ > 0) sink_.put(static_cast<std::uint8_t>(acc_));
        acc_ = 0;
        fill_ = 0;
    }

    SubBlockSink& sink_;
    unsigned min_size_;
    std::uint32_t clear_;
    std::uint32_t next_code_ = 0;
    unsigned width_ = 0;
    std::uint64_t acc_ = 0;
    unsigned fill_ = 0;
    std::vector<std::uint32_t> keys_;
    std::vector<std::uint16_t> codes_;
};

}  // namespace

ImageResult<void> encode_gif(OutputStream& out, const EncoderInput& image) {
    if (image.width > MAX_SIDE || image.height > MAX_SIDE) {
        return std::unexpected(ImageError::dimension_mismatch());
    }

    // Alpha becomes all or nothing; fully transparent pixels keep their colour,
    // and the last of them names the transparent entry.
    // Both sides are at most 65,535, so the byte count fits.
    const std::size_t row_bytes = std::size_t{image.width} * 4;
    const std::size_t bytes = row_bytes * image.height;
    ByteBuffer pixels(bytes, Commit::AtOnce);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        image.rows.gather(y, 0, image.width, pixels.data() + y * row_bytes);
    }
    std::optional<std::array<std::uint8_t, 3>> transparent_colour;
    for (std::size_t i = 0; i < bytes; i += 4) {
        if (pixels[i + 3] != 0) {
            pixels[i + 3] = 255;
        } else {
            transparent_colour = std::array<std::uint8_t, 3>{pixels[i], pixels[i + 1], pixels[i + 2]};
        }
    }

    const NeuQuant nq(pixels.span());

    const std::size_t count = bytes / 4;
    ByteBuffer indices(count);
    std::uint8_t largest = 0;
    {
        IndexCache cache(nq);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t index = cache.lookup(pixels.data() + i * 4);
            indices[i] = index;
            largest = std::max(largest, index);
        }
    }
    std::optional<std::uint8_t> transparent_index;
    if (transparent_colour) {
        const auto& c = *transparent_colour;
        transparent_index = nq.index_of(c[0], c[1], c[2], 0);
    }

    const auto w = static_cast<std::uint16_t>(image.width);
    const auto h = static_cast<std::uint16_t>(image.height);
    codec_detail::HeaderBytes head;
    head.text("GIF89a");
    head.le16(w);  // logical screen
    head.le16(h);
    head.u8(0x80);  // global colour table of 2 entries
    head.u8(0);     // background colour index
    head.u8(0);     // pixel aspect ratio
    head.zeros(6);  // the global table: two black entries
    head.u8(0x21);  // graphic control extension
    head.u8(0xF9);
    head.u8(4);
    head.u8(transparent_index ? 0x05 : 0x04);  // do not dispose (+ transparency)
    head.le16(0);                              // delay
    head.u8(transparent_index.value_or(0));
    head.u8(0);
    head.u8(0x2C);  // image descriptor
    head.le16(0);
    head.le16(0);
    head.le16(w);
    head.le16(h);
    head.u8(0x87);  // local colour table of 256 entries
    for (int i = 0; i < NeuQuant::NETSIZE; ++i) {
        const auto e = nq.entry(i);
        head.u8(e[0]);
        head.u8(e[1]);
        head.u8(e[2]);
    }
    const unsigned min_code_size = std::max(2u, static_cast<unsigned>(std::bit_width(unsigned{largest})));
    head.u8(static_cast<std::uint8_t>(min_code_size));
    if (auto r = head.write_to(out); !r) return r;

    SubBlockSink sink(out);
    LzwEncoder lzw(sink, min_code_size);
    lzw.encode(indices.span());
    if (auto r = sink.finish(); !r) return r;
    return io_result(out.write_byte(0x3B));
}

}  // namespace vantrel
