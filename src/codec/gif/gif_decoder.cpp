// SPDX-License-Identifier: MIT
// The GIF decoder: blocks and sub-blocks, de-interlacing, and the expansion
// of indices to RGBA; the image data's LZW codes are decoded in gif_lzw.
#include "codec/gif/gif_decoder.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>

#include "codec/gif/gif_errors.hpp"
#include "codec/gif/gif_lzw.hpp"

namespace vantrel {

namespace {

// Reads a GIF through one InputStream, block by block, and yields one image per next_image call.
// The header and global colour table come first; read_next then branches on each block's first
// byte, and a control extension leaves its transparent index in transparent_ for the read_image
// that follows. read_image builds the colours, has gif::decode_lzw draw its bytes from a
// SubBlockSource and reorders interlaced rows. The LZW tables, the chunk and the recycled index
// buffers stay with the decoder between images. Expansion to RGBA is a separate step that needs
// only indices and a palette.
constexpr std::uint8_t EXTENSION_INTRODUCER = 0x21;
constexpr std::uint8_t IMAGE_SEPARATOR = 0x2C;
constexpr std::uint8_t TRAILER = 0x3B;

constexpr std::uint8_t GRAPHIC_CONTROL_LABEL = 0xF9;
constexpr std::uint8_t PLAIN_TEXT_LABEL = 0x01;
constexpr std::uint8_t COMMENT_LABEL = 0xFE;
constexpr std::uint8_t APPLICATION_LABEL = 0xFF;

// Data sub-blocks are gathered into chunks of about this many bytes before
// their codes are decoded.
constexpr std::size_t CHUNK_TARGET = 16 * 1024;

using gif::format_error;
using gif::lzw_error;
using gif::unexpected_eof;
namespace text = gif::text;

// Low byte first: 0x40 0x01 gives 0x0140, which is 320.
std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Reads exactly dst.size() bytes; the end of the input before that is
// "unexpected EOF".
ImageResult<void> read_exact(InputStream& in, std::span<std::uint8_t> dst) {
    auto n = in.read(dst);
    if (!n) return std::unexpected(ImageError::io(n.error()));
    // A short count is taken as the end of the input, so this relies on read filling dst whenever
    // enough bytes are left.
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
    // Each sub-block is a length byte and that many data bytes, and a length of 0 ends the list:
    // 02 AA BB 00 is one sub-block of two bytes and the terminator.
    for (;;) {
        auto len = read_byte(in);
        if (!len) return std::unexpected(len.error());
        if (*len == 0) return {};
        auto skipped = in.skip(*len);
        if (!skipped) return std::unexpected(ImageError::io(skipped.error()));
        if (*skipped < *len) return std::unexpected(unexpected_eof());
    }
}

// Copying the bytes fixes their order in memory as R, G, B, A on any host. The integer's numeric
// value therefore depends on endianness, so it should only be copied, not shifted apart.
std::uint32_t pack_rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    const std::uint8_t bytes[4] = {r, g, b, a};
    std::uint32_t v;
    std::memcpy(&v, bytes, 4);
    return v;
}

// Puts the rows of an image stored in interlace order into display order,
// in place, following the cycles of the row permutation.
template <class Pixel>
void deinterlace(Pixel* pixels, std::uint32_t width, std::uint32_t height) {
    // First row and row distance of each pass. With height 10 the stored order is rows 0, 8, then
    // 4, then 2, 6, then 1, 3, 5, 7, 9.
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
    // Each cycle needs only one saved row. With height 5, source is 0, 3, 2, 4, 1: rows 0 and 2
    // stay, row 1 is held, row 3 moves to 1, row 4 to 3, and the held row to 4.
    for (std::uint32_t start = 0; start < height; ++start) {
        if (placed[start] || source[start] == start) continue;
        std::memcpy(held.data(), row(start), row_bytes);
        std::uint32_t y = start;
        for (;;) {
            // Marking the row keeps the outer loop from walking the same cycle again from a later
            // start, which would scramble it.
            placed[y] = true;
            const std::uint32_t from = source[y];
            if (from == start) {
                std::memcpy(row(y), held.data(), row_bytes);
                break;
            }
            // Row y is free to overwrite here: its old content is either in held or was copied out
            // by the previous step.
            std::memcpy(row(y), row(from), row_bytes);
            y = from;
        }
    }
}

// RGBA of n indices, 4 bytes each.
template <class Index>
inline void expand_run(std::uint8_t* dst, const Index* src, std::size_t n, const std::uint32_t* colors) {
    std::size_t x = 0;
    // Four pixels go out in one 16-byte copy, and the loop below takes the last zero to three.
    // memcpy spares dst any alignment requirement. Indices are not range-checked, so colors must
    // cover every value that src holds.
    for (; x + 4 <= n; x += 4) {
        const std::uint32_t quad[4] = {colors[src[x]], colors[src[x + 1]], colors[src[x + 2]],
                                       colors[src[x + 3]]};
        std::memcpy(dst + x * 4, quad, 16);
    }
    for (; x < n; ++x) std::memcpy(dst + x * 4, &colors[src[x]], 4);
}

// Wraps the indices at row_pixels, and the last row may be short: 10 indices at 4 per row give
// rows of 4, 4 and 2. row_pixels must not be 0, or count would never shrink; the callers return
// early in that case.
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

// The data sub-blocks of one image, handed out in chunks. An input error is
// held back until the bytes before it have been used, so errors come out in
// the order of the bytes that cause them.
class SubBlockSource final : public gif::CodeSource {
public:
    SubBlockSource(InputStream& in, std::vector<std::uint8_t>& chunk) : in_(in), chunk_(chunk) {}

    // The data of the next sub-blocks, gathered into the chunk; empty once
    // the terminator or an input error was met.
    std::span<const std::uint8_t> next() override {
        std::size_t size = 0;
        // The size is tested only between sub-blocks, so a chunk can pass the target by up to 254
        // bytes: a sub-block starting at 16383 may end at 16638.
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
            // The bytes of a cut-off sub-block are counted before the error is stored, so they
            // still reach the LZW decoder.
            size += *n;
            if (*n < *len) pending_ = unexpected_eof();
        }
        // The span points into the shared chunk, and the next call overwrites it.
        return std::span(chunk_.data(), size);
    }

    // Tells an input error from a plain terminator after next has returned an empty span.
    const std::optional<ImageError>& error() const override { return pending_; }

    // Reads past the remaining sub-blocks once the code stream has ended.
    ImageResult<void> finish() {
        // An error met while gathering fails the image here, even if the codes before it were
        // enough for all pixels.
        if (pending_) return std::unexpected(*pending_);
        // With the terminator already consumed, skipping again would take the following block's
        // bytes for sub-block lengths.
        if (terminated_) return {};
        return skip_sub_blocks(in_);
    }

private:
    InputStream& in_;
    std::vector<std::uint8_t>& chunk_;
    bool terminated_ = false;
    std::optional<ImageError> pending_;
};

}  // namespace

// The 256 bytes beyond the target leave room for a full sub-block that starts just below it.
GifDecoder::GifDecoder(Reader& source)
    : in_(std::make_unique<InputStream>(source)),
      lzw_(std::make_unique<gif::LzwTables>()),
      chunk_(CHUNK_TARGET + 256) {}

// The move operations and destructor are defined here because the header only forward-declares
// gif::LzwTables, and unique_ptr needs the complete type to delete it.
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
    // Byte 6, read above, is already the low byte of the screen width, so the remaining six bytes
    // complete the 13.
    if (auto r = read_exact(*in_, std::span(head + 7, 6)); !r) return r;
    screen_width_ = le16(head + 6);
    screen_height_ = le16(head + 8);
    const std::uint8_t flags = head[10];
    // Bit 7 announces a global table and the low three bits give its size. Without one,
    // global_.entries stays 0.
    if (flags & 0x80) return read_color_table(global_, flags & 0x07);
    return {};
}

ImageResult<void> GifDecoder::read_color_table(ColorTable& table, unsigned size_bits) {
    // Size bits 0 mean 2 entries and 7 mean 256, whose 768 bytes exactly fill rgb. Callers mask
    // the value with 0x07 to stay within that.
    table.entries = 2u << size_bits;
    return read_exact(*in_, std::span(table.rgb.data(), table.entries * 3));
}

ImageResult<std::optional<GifImage>> GifDecoder::next_image() {
    // After a failure the stream may stand in the middle of a block, so reading is not resumed.
    if (failure_) return std::unexpected(*failure_);
    if (finished_) return std::nullopt;
    auto r = read_next();
    if (!r) failure_ = r.error();
    return r;
}

ImageResult<std::optional<GifImage>> GifDecoder::read_next() {
    for (;;) {
        // Input that ends without a Trailer fails here with unexpected EOF instead of counting as
        // a normal end.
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
            // A stray zero byte between blocks ends up here too.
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
            // Bit 0 of the flags says whether the index in the fourth byte counts. The disposal
            // method and delay in the other bytes are not kept.
            if (body[0] & 0x01) transparent_ = body[3];
            // Anything between the four bytes and the terminator is passed over.
            return skip_sub_blocks(*in_);
        }
        case PLAIN_TEXT_LABEL:
        case COMMENT_LABEL:
        case APPLICATION_LABEL:
            // transparent_ is left alone, so a comment between a control extension and its image
            // does not lose the transparency.
            return skip_sub_blocks(*in_);
        default:
            return std::unexpected(format_error(text::UNKNOWN_EXTENSION));
    }
}

// Expects the stream just past the image separator and, on success, leaves it just past the
// image's block terminator, where read_next expects the next block.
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
    if (*min_code_size > gif::MAX_MIN_CODE_SIZE) return std::unexpected(format_error(text::INVALID_MIN_CODE_SIZE));

    // The Graphic Control Extension read before this image is used up here.
    const std::optional<std::uint8_t> transparent = transparent_;
    transparent_.reset();

    // A local table takes precedence over the global one, and entries of 0 marks a table as
    // absent.
    const ColorTable* table = local.entries ? &local : global_.entries ? &global_ : nullptr;
    if (!table) return std::unexpected(format_error(text::NO_COLOR_TABLE));
    const std::uint64_t pixel_count = std::uint64_t{image.width} * image.height;
    // The limit allows 12,500,000 pixels, for example 4000 by 3125. Passing it also guarantees
    // that the count fits the 32-bit total below.
    if (pixel_count * 4 > MEMORY_LIMIT) return std::unexpected(format_error(text::IMAGE_TOO_LARGE));

    // The colour of each index; indices past the table stay (0, 0, 0, 0).
    const bool wide = *min_code_size > 8;
    // The size follows the index type's possible values, not the table's length, so expansion can
    // look up any index without a check.
    image.colors.assign(wide ? 1u << gif::MAX_MIN_CODE_SIZE : 256u, 0);
    for (unsigned i = 0; i < table->entries; ++i) {
        const std::uint8_t* c = &table->rgb[i * 3];
        // The transparent entry keeps its RGB and loses only its alpha. A transparent index past
        // the table matches no entry here and changes nothing.
        const std::uint8_t alpha = transparent && *transparent == i ? 0 : 255;
        image.colors[i] = pack_rgba(c[0], c[1], c[2], alpha);
    }

    SubBlockSource src(*in_, chunk_);
    const auto total = static_cast<std::uint32_t>(pixel_count);
    if (wide) {
        // Only the spare buffer of the matching width is handed over, so the image's other buffer
        // stays empty, which write_rgba uses to tell the two kinds apart.
        image.wide_indices = std::move(spare_wide_indices_);
    } else {
        image.indices = std::move(spare_indices_);
    }
    auto decoded = wide ? gif::decode_lzw(*lzw_, src, image.wide_indices, total, *min_code_size)
                        : gif::decode_lzw(*lzw_, src, image.indices, total, *min_code_size);
    if (!decoded) return std::unexpected(decoded.error());
    // The stream must be past the terminator before the image is returned, since the next
    // read_next starts with a block byte.
    if (auto r = src.finish(); !r) return std::unexpected(r.error());
    // An image with zero width or height has no rows to move.
    if (image.interlaced && total > 0) {
        if (wide) {
            deinterlace(image.wide_indices.data(), image.width, image.height);
        } else {
            deinterlace(image.indices.data(), image.width, image.height);
        }
    }
    return image;
}

void GifDecoder::recycle(GifImage&& image) {
    // The larger buffer is kept, so a small image does not displace a big spare. The buffer an
    // image did not use has size 0 and replaces a spare only if that is empty too.
    if (image.indices.size() >= spare_indices_.size()) spare_indices_ = std::move(image.indices);
    if (image.wide_indices.size() >= spare_wide_indices_.size()) spare_wide_indices_ = std::move(image.wide_indices);
}

void write_indices_rgba(std::span<const std::uint8_t> indices, const std::uint32_t* palette,
                        std::uint8_t* dst, std::size_t stride, std::uint32_t row_pixels) {
    // A row_pixels of 0 would make expand_rows loop forever.
    if (indices.empty() || row_pixels == 0) return;
    expand_rows(indices.data(), indices.size(), palette, dst, stride, row_pixels);
}

// Same as the one-byte overload, but the palette must cover the wide index values, 2048 entries
// for images from this decoder.
void write_indices_rgba(std::span<const std::uint16_t> indices, const std::uint32_t* palette,
                        std::uint8_t* dst, std::size_t stride, std::uint32_t row_pixels) {
    if (indices.empty() || row_pixels == 0) return;
    expand_rows(indices.data(), indices.size(), palette, dst, stride, row_pixels);
}

void GifImage::write_rgba(std::uint8_t* dst, std::size_t stride, std::uint32_t row_pixels,
                          const std::vector<std::uint32_t>& palette) const {
    const auto count = static_cast<std::size_t>(pixel_count());
    // At most one buffer is filled, so the first non-empty one decides the index width; with both
    // empty, dst is left untouched.
    if (!wide_indices.empty()) {
        write_indices_rgba(std::span(wide_indices.data(), count), palette.data(), dst, stride, row_pixels);
    } else if (!indices.empty()) {
        write_indices_rgba(std::span(indices.data(), count), palette.data(), dst, stride, row_pixels);
    }
}

}  // namespace vantrel
