// SPDX-License-Identifier: MIT
// The GIF decoder: blocks and sub-blocks, LZW image data into colour indices,
// de-interlacing, and the expansion of indices to RGBA.
#include "codec/gif/gif_decoder.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>

#include "codec/gif/gif_errors.hpp"

namespace vantrel {

namespace {

constexpr std::uint8_t EXTENSION_INTRODUCER = 0x21;
constexpr std::uint8_t IMAGE_SEPARATOR = 0x2C;
constexpr std::uint8_t TRAILER = 0x3B;

constexpr std::uint8_t GRAPHIC_CONTROL_LABEL = 0xF9;
constexpr std::uint8_t PLAIN_TEXT_LABEL = 0x01;
constexpr std::uint8_t COMMENT_LABEL = 0xFE;
constexpr std::uint8_t APPLICATION_LABEL = 0xFF;

constexpr unsigned MAX_CODE_BITS = 12;
constexpr unsigned TABLE_SIZE = 1u << MAX_CODE_BITS;
constexpr unsigned MAX_MIN_CODE_SIZE = 11;
constexpr std::uint16_t NO_CODE = 0xFFFF;

// Data sub-blocks are gathered into chunks of about this many bytes before
// their codes are decoded.
constexpr std::size_t CHUNK_TARGET = 16 * 1024;

using gif::format_error;
using gif::lzw_error;
using gif::unexpected_eof;
namespace text = gif::text;

std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Reads exactly dst.size() bytes; the end of the input before that is
// "unexpected EOF".
ImageResult<void> read_exact(InputStream& in, std::span<std::uint8_t> dst) {
    auto n = in.read(dst);
    if (!n) return std::unexpected(ImageError::io(n.error()));
    if (*n < dst.size()) return std::unexpected(unexpected_eof());
    return {};
}

ImageResult<std::uint8_t> read_byte(InputStream& in) {
    auto avail = in.peek();
    if (!avail) return std::unexpected(ImageError::io(avail.error()));
    if (avail->empty()) return std::unexpected(unexpected_eof());
    std::uint8_t b = (*avail)[0];
    in.consume(1);
    return b;
}

// Skips data sub-blocks up to and including the block terminator.
ImageResult<void> skip_sub_blocks(InputStream& in) {
    for (;;) {
        auto len = read_byte(in);
        if (!len) return std::unexpected(len.error());
        if (*len == 0) return {};
        auto skipped = in.skip(*len);
        if (!skipped) return std::unexpected(ImageError::io(skipped.error()));
        if (*skipped < *len) return std::unexpected(unexpected_eof());
    }
}

std::uint32_t pack_rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    const std::uint8_t bytes[4] = {r, g, b, a};
    std::uint32_t v;
    std::memcpy(&v, bytes, 4);
    return v;
}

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

// Puts the rows of an image stored in interlace order into display order,
// in place, following the cycles of the row permutation.
template <class Pixel>
void deinterlace(Pixel* pixels, std::uint32_t width, std::uint32_t height) {
    static constexpr std::uint32_t START[4] = {0, 4, 2, 1};
    static constexpr std::uint32_t STEP[4] = {8, 8, 4, 2};
    // source[y]: the stored row that belongs at display row y.
    std::vector<std::uint32_t> source(height);
    std::uint32_t stored = 0;
    for (int pass = 0; pass < 4; ++pass) {
        for (std::uint32_t y = START[pass]; y < height; y += STEP[pass]) source[y] = stored++;
    }
    const std::size_t row_bytes = std::size_t{width} * sizeof(Pixel);
    std::vector<std::uint8_t> held(row_bytes);
    std::vector<bool> placed(height, false);
    auto row = [&](std::uint32_t y) { return pixels + std::size_t{y} * width; };
    for (std::uint32_t start = 0; start < height; ++start) {
        if (placed[start] || source[start] == start) continue;
        std::memcpy(held.data(), row(start), row_bytes);
        std::uint32_t y = start;
        for (;;) {
            placed[y] = true;
            const std::uint32_t from = source[y];
            if (from == start) {
                std::memcpy(row(y), held.data(), row_bytes);
                break;
            }
            std::memcpy(row(y), row(from), row_bytes);
            y = from;
        }
    }
}

// RGBA of n indices, 4 bytes each.
template <class Index>
inline void expand_run(std::uint8_t* dst, const Index* src, std::size_t n, const std::uint32_t* colors) {
    std::size_t x = 0;
    for (; x + 4 <= n; x += 4) {
        const std::uint32_t quad[4] = {colors[src[x]], colors[src[x + 1]], colors[src[x + 2]],
                                       colors[src[x + 3]]};
        std::memcpy(dst + x * 4, quad, 16);
    }
    for (; x < n; ++x) std::memcpy(dst + x * 4, &colors[src[x]], 4);
}

template <class Index>
void expand_rows(const Index* src, std::uint64_t count, const std::uint32_t* colors, std::uint8_t* dst,
                 std::size_t stride, std::uint32_t row_pixels) {
    while (count > 0) {
        const std::size_t n = count < row_pixels ? static_cast<std::size_t>(count) : row_pixels;
        expand_run(dst, src, n, colors);
        src += n;
        count -= n;
        dst += stride;
    }
}

}  // namespace

// The LZW code table. Every string in the table has been written out whole
// before it is used again (a new entry is the previous output followed by
// the first pixel of the current one), so an entry is kept as the pixel
// offset of one of its copies in the image buffer and its length. A literal
// code is its own pixel: the colour index.
struct GifDecoder::LzwTables {
    std::uint32_t offset[TABLE_SIZE];
    std::uint16_t length[TABLE_SIZE];
    std::vector<std::uint8_t> chunk = std::vector<std::uint8_t>(CHUNK_TARGET + 256);
};

namespace {

// The data sub-blocks of one image, handed out in chunks. An input error is
// held back until the bytes before it have been used, so errors come out in
// the order of the bytes that cause them.
class SubBlockSource {
public:
    SubBlockSource(InputStream& in, std::vector<std::uint8_t>& chunk) : in_(in), chunk_(chunk) {}

    // Fills the chunk with the data of the next sub-blocks. Returns the number
    // of bytes gathered; 0 once the terminator or an input error was met.
    std::size_t gather() {
        std::size_t size = 0;
        while (size < CHUNK_TARGET && !terminated_ && !pending_) {
            auto len = read_byte(in_);
            if (!len) {
                pending_ = len.error();
                break;
            }
            if (*len == 0) {
                terminated_ = true;
                break;
            }
            auto n = in_.read(std::span<std::uint8_t>(chunk_.data() + size, *len));
            if (!n) {
                pending_ = ImageError::io(n.error());
                break;
            }
            size += *n;
            if (*n < *len) pending_ = unexpected_eof();
        }
        return size;
    }

    const std::uint8_t* data() const { return chunk_.data(); }
    bool terminated() const { return terminated_; }
    const std::optional<ImageError>& pending() const { return pending_; }

    // Reads past the remaining sub-blocks once the code stream has ended.
    ImageResult<void> finish() {
        if (pending_) return std::unexpected(*pending_);
        if (terminated_) return {};
        return skip_sub_blocks(in_);
    }

private:
    InputStream& in_;
    std::vector<std::uint8_t>& chunk_;
    bool terminated_ = false;
    std::optional<ImageError> pending_;
};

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

// Decodes one image's code stream into `out`, width x height colour indices
// in the order the rows are stored.
template <class Pixel>
ImageResult<void> decode_lzw(GifDecoder::LzwTables& t, SubBlockSource& src, RawBuffer<Pixel>& out,
                             std::uint32_t total, unsigned min_code_size) {
    const unsigned clear = 1u << min_code_size;
    const unsigned end_code = clear + 1;
    // A code is as wide as the next free table entry needs, at most 12 bits:
    // min_code_size + 1 bits after a clear for sizes 2 to 11, and 2 and 3
    // bits for sizes 0 and 1, whose first free entry (2 or 4) would not fit
    // otherwise.
    const unsigned initial_bits = static_cast<unsigned>(std::bit_width(clear + 2));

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
    const std::uint8_t* pos = src.data();
    const std::uint8_t* end = pos;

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
                    const std::size_t n = src.gather();
                    if (n == 0) {
                        if (src.pending()) return std::unexpected(*src.pending());
                        return std::unexpected(lzw_error(text::NO_END_CODE));
                    }
                    pos = src.data();
                    end = pos + n;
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
    return src.finish();
}

}  // namespace

GifDecoder::GifDecoder(Reader& source)
    : in_(std::make_unique<InputStream>(source)), lzw_(std::make_unique<LzwTables>()) {}

GifDecoder::GifDecoder(GifDecoder&&) noexcept = default;
GifDecoder& GifDecoder::operator=(GifDecoder&&) noexcept = default;
GifDecoder::~GifDecoder() = default;

ImageResult<GifDecoder> GifDecoder::start(Reader& source) {
    GifDecoder decoder(source);
    if (auto r = decoder.read_header(); !r) return std::unexpected(r.error());
    return decoder;
}

ImageResult<void> GifDecoder::read_header() {
    // Signature and version are judged once the byte after them is there.
    std::uint8_t head[13];
    if (auto r = read_exact(*in_, std::span(head, 7)); !r) return r;
    if (std::memcmp(head, "GIF", 3) != 0) return std::unexpected(format_error(text::MALFORMED_HEADER));
    if (std::memcmp(head + 3, "87a", 3) != 0 && std::memcmp(head + 3, "89a", 3) != 0) {
        return std::unexpected(format_error(text::UNSUPPORTED_VERSION));
    }
    if (auto r = read_exact(*in_, std::span(head + 7, 6)); !r) return r;
    screen_width_ = le16(head + 6);
    screen_height_ = le16(head + 8);
    const std::uint8_t flags = head[10];
    if (flags & 0x80) return read_color_table(global_, flags & 0x07);
    return {};
}

ImageResult<void> GifDecoder::read_color_table(ColorTable& table, unsigned size_bits) {
    table.entries = 2u << size_bits;
    return read_exact(*in_, std::span(table.rgb.data(), table.entries * 3));
}

ImageResult<std::optional<GifImage>> GifDecoder::next_image() {
    if (failure_) return std::unexpected(*failure_);
    if (finished_) return std::nullopt;
    auto r = read_next();
    if (!r) failure_ = r.error();
    return r;
}

ImageResult<std::optional<GifImage>> GifDecoder::read_next() {
    for (;;) {
        auto introducer = read_byte(*in_);
        if (!introducer) return std::unexpected(introducer.error());
        switch (*introducer) {
            case EXTENSION_INTRODUCER:
                if (auto r = read_extension(); !r) return std::unexpected(r.error());
                break;
            case IMAGE_SEPARATOR: {
                auto image = read_image();
                if (!image) return std::unexpected(image.error());
                return std::optional<GifImage>(std::move(*image));
            }
            case TRAILER:
                finished_ = true;
                return std::nullopt;
            default:
                return std::unexpected(format_error(text::UNKNOWN_BLOCK));
        }
    }
}

ImageResult<void> GifDecoder::read_extension() {
    auto label = read_byte(*in_);
    if (!label) return std::unexpected(label.error());
    switch (*label) {
        case GRAPHIC_CONTROL_LABEL: {
            auto size = read_byte(*in_);
            if (!size) return std::unexpected(size.error());
            if (*size != 4) return std::unexpected(format_error(text::CONTROL_EXTENSION_LENGTH));
            std::uint8_t body[4];
            if (auto r = read_exact(*in_, body); !r) return r;
            // A later Graphic Control Extension replaces an earlier one.
            transparent_.reset();
            if (body[0] & 0x01) transparent_ = body[3];
            // Anything between the four bytes and the terminator is passed over.
            return skip_sub_blocks(*in_);
        }
        case PLAIN_TEXT_LABEL:
        case COMMENT_LABEL:
        case APPLICATION_LABEL:
            return skip_sub_blocks(*in_);
        default:
            return std::unexpected(format_error(text::UNKNOWN_EXTENSION));
    }
}

ImageResult<GifImage> GifDecoder::read_image() {
    std::uint8_t desc[9];
    if (auto r = read_exact(*in_, desc); !r) return std::unexpected(r.error());
    GifImage image;
    image.left = le16(desc);
    image.top = le16(desc + 2);
    image.width = le16(desc + 4);
    image.height = le16(desc + 6);
    image.interlaced = (desc[8] & 0x40) != 0;

    ColorTable local;
    if (desc[8] & 0x80) {
        if (auto r = read_color_table(local, desc[8] & 0x07); !r) return std::unexpected(r.error());
    }
    auto min_code_size = read_byte(*in_);
    if (!min_code_size) return std::unexpected(min_code_size.error());
    if (*min_code_size > MAX_MIN_CODE_SIZE) return std::unexpected(format_error(text::INVALID_MIN_CODE_SIZE));

    // The Graphic Control Extension read before this image is used up here.
    const std::optional<std::uint8_t> transparent = transparent_;
    transparent_.reset();

    const ColorTable* table = local.entries ? &local : global_.entries ? &global_ : nullptr;
    if (!table) return std::unexpected(format_error(text::NO_COLOR_TABLE));
    const std::uint64_t pixel_count = std::uint64_t{image.width} * image.height;
    if (pixel_count * 4 > MEMORY_LIMIT) return std::unexpected(format_error(text::IMAGE_TOO_LARGE));

    // The colour of each index; indices past the table stay (0, 0, 0, 0).
    const bool wide = *min_code_size > 8;
    image.colors.assign(wide ? 1u << MAX_MIN_CODE_SIZE : 256u, 0);
    for (unsigned i = 0; i < table->entries; ++i) {
        const std::uint8_t* c = &table->rgb[i * 3];
        const std::uint8_t alpha = transparent && *transparent == i ? 0 : 255;
        image.colors[i] = pack_rgba(c[0], c[1], c[2], alpha);
    }
    LzwTables& t = *lzw_;
    const unsigned clear = 1u << *min_code_size;
    for (unsigned i = 0; i < clear; ++i) t.length[i] = 1;

    // A buffer handed back by the caller is decoded into again.
    if (wide) {
        image.wide_indices = std::move(spare_wide_indices_);
    } else {
        image.indices = std::move(spare_indices_);
    }

    SubBlockSource src(*in_, t.chunk);
    const auto total = static_cast<std::uint32_t>(pixel_count);
    auto decoded = wide ? decode_lzw(t, src, image.wide_indices, total, *min_code_size)
                        : decode_lzw(t, src, image.indices, total, *min_code_size);
    if (!decoded) return std::unexpected(decoded.error());
    if (image.interlaced && total > 0) {
        if (wide) {
            deinterlace(image.wide_indices.data(), image.width, image.height);
        } else {
            deinterlace(image.indices.data(), image.width, image.height);
        }
    }
    return image;
}

void GifDecoder::reuse_buffers(GifImage&& image) {
    if (image.indices.size() > spare_indices_.size()) spare_indices_ = std::move(image.indices);
    if (image.wide_indices.size() > spare_wide_indices_.size()) spare_wide_indices_ = std::move(image.wide_indices);
}

void write_indices_rgba(std::span<const std::uint8_t> indices, const std::uint32_t* palette,
                        std::uint8_t* dst, std::size_t stride, std::uint32_t row_pixels) {
    if (indices.empty() || row_pixels == 0) return;
    expand_rows(indices.data(), indices.size(), palette, dst, stride, row_pixels);
}

void write_indices_rgba(std::span<const std::uint16_t> indices, const std::uint32_t* palette,
                        std::uint8_t* dst, std::size_t stride, std::uint32_t row_pixels) {
    if (indices.empty() || row_pixels == 0) return;
    expand_rows(indices.data(), indices.size(), palette, dst, stride, row_pixels);
}

void GifImage::write_rgba(std::uint8_t* dst, std::size_t stride, std::uint32_t row_pixels,
                          const std::vector<std::uint32_t>& palette) const {
    const auto count = static_cast<std::size_t>(pixel_count());
    if (!wide_indices.empty()) {
        write_indices_rgba(std::span(wide_indices.data(), count), palette.data(), dst, stride, row_pixels);
    } else if (!indices.empty()) {
        write_indices_rgba(std::span(indices.data(), count), palette.data(), dst, stride, row_pixels);
    }
}

std::vector<std::uint8_t> GifImage::rgba() const {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(pixel_count()) * 4);
    write_rgba(out.data(), std::size_t{width} * 4, width, colors);
    return out;
}

}  // namespace vantrel
