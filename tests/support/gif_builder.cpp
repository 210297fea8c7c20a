// SPDX-License-Identifier: MIT
#include "support/gif_builder.hpp"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace vantrel::test {

namespace {

// Assembles GIF files in memory for tests, as a byte vector that the builder's calls append to.
// The order of calls is the order in the file: the constructor writes the header, then extensions
// and images follow, and the trailer comes last. An image turns its colour indices into LZW codes,
// packs these into bytes and cuts the bytes into sub-blocks, and a frame can replace a later stage
// with its own data. The size of the global table is remembered, because frames without a local
// table derive their code size from it. A separate function computes the pixels a decoder should
// return.
constexpr unsigned MAX_BITS = 12;
constexpr unsigned TABLE_LIMIT = 1u << MAX_BITS;

// Writes codes least significant bit first and keeps the code width in step
// with what giflib's reader expects: min_code_size + 1 bits after a clear,
// one bit more as soon as the count of codes read since the clear, plus the
// clear and end codes and one, passes the current width's limit (at most 12
// bits). For sizes 2 to 11 that is when the next free entry no longer fits;
// for sizes 0 and 1 it is right after the first code.
class CodeWriter {
public:
    explicit CodeWriter(unsigned min_code_size) : clear_(1u << min_code_size), initial_bits_(min_code_size + 1) {
        reset();
    }

    unsigned clear() const { return clear_; }
    unsigned end_code() const { return clear_ + 1; }

    // The code must fit the current width: it is not masked, so higher bits would mix into the
    // next code. At most 7 bits wait in acc_ between calls.
    void emit(unsigned code) {
        acc_ |= std::uint64_t{code} << have_;
        have_ += bits_;
        while (have_ >= 8) {
            out_.push_back(static_cast<std::uint8_t>(acc_));
            acc_ >>= 8;
            have_ -= 8;
        }
        // The clear code itself still goes out at the old width; only the codes after it start
        // again at the initial one.
        if (code == clear_) {
            reset();
            return;
        }
        if (code == end_code()) return;
        // With min_code_size 2, running_ starts at 6 and reaches 9 after three codes, so the
        // fourth is 4 bits wide. The count stops at 4097, where the width is already 12.
        if (running_ < TABLE_LIMIT + 1) {
            ++running_;
            if (running_ > (1u << bits_) && bits_ < MAX_BITS) ++bits_;
        }
    }

    // Pads the last partial byte with zero bits at its high end. The output is moved out, so this
    // is the writer's last call.
    std::vector<std::uint8_t> finish() {
        if (have_ > 0) out_.push_back(static_cast<std::uint8_t>(acc_));
        acc_ = 0;
        have_ = 0;
        return std::move(out_);
    }

private:
    void reset() {
        bits_ = initial_bits_;
        running_ = clear_ + 2;
    }

    unsigned clear_;
    unsigned initial_bits_;
    unsigned bits_ = 0;
    unsigned running_ = 0;
    std::uint64_t acc_ = 0;
    unsigned have_ = 0;
    std::vector<std::uint8_t> out_;
};

}  // namespace

// Greedy LZW: w is the code of the longest phrase matched so far, and it is written once the next
// index no longer extends it. For indices 1, 1, 1 at size 2 the codes are 4 (clear), 1, 6 (the new
// entry "1 1") and 5 (end), each 3 bits wide, which pack to 0x8C 0x0B.
std::vector<std::uint8_t> lzw_encode(std::span<const std::uint16_t> indices, unsigned min_code_size,
                                     LzwOptions options) {
    // At 11 the clear code is 2048 and codes start at 12 bits, the widest allowed; 12 would need
    // 13.
    if (min_code_size > 11) throw std::invalid_argument("min code size above 11");
    CodeWriter writer(min_code_size);
    const unsigned clear = writer.clear();
    for (auto i : indices) {
        if (i >= clear) throw std::invalid_argument("index does not fit the min code size");
    }
    // Leaving the clear out does not shift the widths, since a new writer already starts in the
    // state a clear would give.
    if (options.leading_clear) writer.emit(clear);
    if (!indices.empty()) {
        std::unordered_map<std::uint32_t, std::uint16_t> dict;
        unsigned next = clear + 2;
        unsigned w = indices[0];
        for (std::size_t k = 1; k < indices.size(); ++k) {
            const unsigned s = indices[k];
            // s is below 2048 and w below 4096, so the two never overlap and each pair has its own
            // key.
            const std::uint32_t key = (w << 12) | s;
            if (auto it = dict.find(key); it != dict.end()) {
                w = it->second;
                continue;
            }
            writer.emit(w);
            if (next < TABLE_LIMIT) dict.emplace(key, static_cast<std::uint16_t>(next++));
            // The clear follows directly on entry 4095. The dictionary and the writer's width must
            // restart together, or the codes would no longer match their widths. Without the
            // option, the entries made so far stay in use.
            if (next == TABLE_LIMIT && options.clear_when_full) {
                writer.emit(clear);
                dict.clear();
                next = clear + 2;
            }
            w = s;
        }
        // The last phrase is still pending here; for a single index it is the only one.
        writer.emit(w);
    }
    if (options.end_code) writer.emit(writer.end_code());
    return writer.finish();
}

std::vector<std::uint8_t> lzw_pack_codes(std::span<const std::uint16_t> codes, unsigned min_code_size) {
    CodeWriter writer(min_code_size);
    for (auto c : codes) writer.emit(c);
    return writer.finish();
}

std::vector<std::uint8_t> sub_blocks(std::span<const std::uint8_t> data, std::size_t block_size) {
    // The length is stored in one byte, so 255 is the limit; a size of 0 would keep the loop from
    // advancing.
    block_size = std::clamp<std::size_t>(block_size, 1, 255);
    std::vector<std::uint8_t> out;
    out.reserve(data.size() + data.size() / block_size + 2);
    for (std::size_t pos = 0; pos < data.size(); pos += block_size) {
        const std::size_t n = std::min(block_size, data.size() - pos);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
                   data.begin() + static_cast<std::ptrdiff_t>(pos + n));
    }
    // Empty data gives just this terminator. 600 bytes at the default size become blocks of 255,
    // 255 and 90, then the 0.
    out.push_back(0);
    return out;
}

// Four passes; a height of 10 gives 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
std::vector<std::uint32_t> interlaced_row_order(std::uint32_t height) {
    std::vector<std::uint32_t> rows;
    rows.reserve(height);
    const std::uint32_t start[4] = {0, 4, 2, 1};
    const std::uint32_t step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (std::uint32_t y = start[pass]; y < height; y += step[pass]) rows.push_back(y);
    }
    return rows;
}

// Rounds up to the next power of two: 5 colours give 2, meaning 8 entries. Up to 2 colours give 0,
// and 7 (256 entries) is the ceiling.
unsigned table_bits(std::size_t colors) {
    unsigned bits = 0;
    while ((2u << bits) < colors && bits < 7) ++bits;
    return bits;
}

GifBuilder::GifBuilder(std::uint16_t screen_width, std::uint16_t screen_height,
                       std::optional<Palette> global_table, std::string version) {
    const std::string head = "GIF" + version;
    bytes_.assign(head.begin(), head.end());
    put16(screen_width);
    put16(screen_height);
    std::uint8_t flags = 0;
    // 0x80 marks the table as present, 0x70 is the colour resolution field, and the low three bits
    // hold the table size.
    if (global_table) flags = static_cast<std::uint8_t>(0x80 | 0x70 | table_bits(global_table->size()));
    bytes_.push_back(flags);
    bytes_.push_back(0);  // background colour index
    bytes_.push_back(0);  // pixel aspect ratio
    if (global_table) {
        global_bits_ = table_bits(global_table->size());
        put_table(*global_table);
    }
}

// GIF stores 16-bit numbers low byte first.
void GifBuilder::put16(std::uint16_t v) {
    bytes_.push_back(static_cast<std::uint8_t>(v));
    bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
}

void GifBuilder::put_table(const Palette& table) {
    const std::size_t entries = std::size_t{2} << table_bits(table.size());
    // Colours past the 256th are dropped, as entries never exceeds 256.
    for (std::size_t i = 0; i < entries; ++i) {
        const Rgb c = i < table.size() ? table[i] : Rgb{};
        bytes_.insert(bytes_.end(), {c.r, c.g, c.b});
    }
}

// Applies to the image that follows, so call it just before image(). Disposal 2 with a transparent
// index gives the flag byte 9.
GifBuilder& GifBuilder::gce(std::optional<std::uint8_t> transparent_index, std::uint16_t delay,
                            std::uint8_t disposal) {
    bytes_.insert(bytes_.end(), {0x21, 0xF9, 0x04});
    bytes_.push_back(static_cast<std::uint8_t>(((disposal & 7) << 2) | (transparent_index ? 1 : 0)));
    put16(delay);
    bytes_.push_back(transparent_index.value_or(0));
    bytes_.push_back(0);
    return *this;
}

GifBuilder& GifBuilder::comment(const std::string& text) {
    bytes_.insert(bytes_.end(), {0x21, 0xFE});
    auto blocks = sub_blocks(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    bytes_.insert(bytes_.end(), blocks.begin(), blocks.end());
    return *this;
}

GifBuilder& GifBuilder::application(const std::string& identifier, std::span<const std::uint8_t> data) {
    bytes_.insert(bytes_.end(), {0x21, 0xFF, 0x0B});
    std::string id = identifier;
    // The field is exactly 11 bytes, so a shorter identifier is filled with spaces and a longer
    // one cut.
    id.resize(11, ' ');
    bytes_.insert(bytes_.end(), id.begin(), id.end());
    auto blocks = sub_blocks(data);
    bytes_.insert(bytes_.end(), blocks.begin(), blocks.end());
    return *this;
}

GifBuilder& GifBuilder::plain_text(const std::string& text) {
    bytes_.insert(bytes_.end(), {0x21, 0x01, 0x0C});
    // A text grid of 40 by 16 pixels at the origin, in cells of 8 by 16, with foreground index 1
    // and background 0.
    bytes_.insert(bytes_.end(), {0, 0, 0, 0, 40, 0, 16, 0, 8, 16, 1, 0});
    auto blocks = sub_blocks(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    bytes_.insert(bytes_.end(), blocks.begin(), blocks.end());
    return *this;
}

GifBuilder& GifBuilder::image(const GifFrame& frame) {
    bytes_.push_back(0x2C);
    put16(frame.left);
    put16(frame.top);
    put16(frame.width);
    put16(frame.height);
    std::uint8_t flags = frame.interlaced ? 0x40 : 0;
    unsigned bits = global_bits_;
    if (frame.local_table) {
        bits = table_bits(frame.local_table->size());
        flags = static_cast<std::uint8_t>(flags | 0x80 | bits);
    }
    bytes_.push_back(flags);
    if (frame.local_table) put_table(*frame.local_table);

    // Four colours give size 2; an index of 5 raises it to 3, so that indices past the table can
    // still be encoded.
    unsigned min_size = std::max(2u, bits + 1);
    std::uint16_t max_index = 0;
    for (auto i : frame.indices) max_index = std::max(max_index, i);
    while ((1u << min_size) <= max_index && min_size < 11) ++min_size;
    if (frame.min_code_size) min_size = *frame.min_code_size;
    // Only the byte in the file changes here; the encoder keeps using min_size, so the two can
    // disagree on purpose.
    bytes_.push_back(static_cast<std::uint8_t>(frame.min_code_size_byte.value_or(min_size)));

    // These bytes must bring their own sub-block lengths and terminator, as nothing is added after
    // them.
    if (frame.data_blocks) {
        bytes_.insert(bytes_.end(), frame.data_blocks->begin(), frame.data_blocks->end());
        return *this;
    }
    std::vector<std::uint8_t> codes;
    if (frame.code_stream) {
        codes = *frame.code_stream;
    } else if (frame.interlaced && frame.width > 0) {
        std::vector<std::uint16_t> stored;
        stored.reserve(frame.indices.size());
        for (auto y : interlaced_row_order(frame.height)) {
            // Rows are reached by offset without a bounds check, so an interlaced frame needs all
            // width * height indices.
            auto row = frame.indices.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * frame.width);
            stored.insert(stored.end(), row, row + frame.width);
        }
        codes = lzw_encode(stored, min_size, frame.lzw);
    } else {
        codes = lzw_encode(frame.indices, min_size, frame.lzw);
    }
    auto blocks = sub_blocks(codes, frame.block_size);
    bytes_.insert(bytes_.end(), blocks.begin(), blocks.end());
    return *this;
}

GifBuilder& GifBuilder::raw(std::span<const std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

GifBuilder& GifBuilder::raw(std::initializer_list<std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

GifBuilder& GifBuilder::trailer() {
    bytes_.push_back(0x3B);
    return *this;
}

std::vector<std::uint8_t> expected_rgba(std::span<const std::uint16_t> indices, const Palette& table,
                                        std::optional<std::uint8_t> transparent) {
    // The table as written is padded with black to a power of two.
    const std::size_t entries = std::size_t{2} << table_bits(table.size());
    std::vector<std::uint8_t> out;
    out.reserve(indices.size() * 4);
    for (auto i : indices) {
        // With 3 colours the written table has 4 entries: index 3 is opaque black, index 4 gives
        // four zero bytes.
        if (i >= entries) {
            out.insert(out.end(), {0, 0, 0, 0});
            continue;
        }
        const Rgb c = i < table.size() ? table[i] : Rgb{};
        const std::uint8_t alpha = transparent && *transparent == i ? 0 : 255;
        out.insert(out.end(), {c.r, c.g, c.b, alpha});
    }
    return out;
}

GifFrame gif_frame(std::uint16_t width, std::uint16_t height, std::vector<std::uint16_t> indices) {
    GifFrame f;
    f.width = width;
    f.height = height;
    f.indices = std::move(indices);
    return f;
}

}  // namespace vantrel::test
