// SPDX-License-Identifier: MIT
#include "codec/png/png_encoder.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "base/checked.hpp"
#include "codec/deflate/adler32.hpp"
#include "codec/deflate/crc32.hpp"
#include "codec/deflate/deflate.hpp"
#include "codec/png/png_format.hpp"

namespace vantrel {

namespace {

// Encodes an image as an 8-bit RGBA PNG whose rows all use the Sub filter. Pixels are filtered
// directly into the deflate encoder's input space and summed for the Adler-32 on the way, so no
// filtered copy of the image is built here. The resulting zlib stream is then cut into IDAT chunks
// between IHDR and IEND. The size check has to come first, because the compression step multiplies
// the dimensions without checking.
constexpr std::uint8_t BIT_DEPTH_8 = 8;

// Most significant byte first, the order PNG uses for its integers and zlib for its Adler-32.
void store_be32(std::uint8_t* dst, std::uint32_t v) {
    dst[0] = static_cast<std::uint8_t>(v >> 24);
    dst[1] = static_cast<std::uint8_t>(v >> 16);
    dst[2] = static_cast<std::uint8_t>(v >> 8);
    dst[3] = static_cast<std::uint8_t>(v);
}

// One chunk: length, type, data, CRC-32 of type and data.
ImageResult<void> write_chunk(OutputStream& out, const char (&type)[5],
                              std::span<const std::uint8_t> data) {
    // The length field has 32 bits, so `data` must not be longer than that; write_png_file keeps
    // IDAT pieces within PNG_MAX_CHUNK_LENGTH.
    std::array<std::uint8_t, 8> head{};
    store_be32(head.data(), static_cast<std::uint32_t>(data.size()));
    std::copy(type, type + 4, head.begin() + 4);
    // The CRC is chained over two spans, first the type at bytes 4 to 7 of `head`, then the data;
    // the length is left out of it.
    const std::uint32_t crc = crc32_update(crc32_update(0, std::span(head).subspan(4, 4)), data);
    std::array<std::uint8_t, 4> tail{};
    store_be32(tail.data(), static_cast<std::uint32_t>(crc));
    if (auto r = io_result(out.write(head)); !r) return r;
    if (!data.empty()) {
        if (auto r = io_result(out.write(data)); !r) return r;
    }
    return io_result(out.write(tail));
}

ImageResult<void> check_image(const EncoderInput& image) {
    if (image.width == 0) {
        return std::unexpected(ImageError::io(IoKind::Other, "Zero width not allowed"));
    }
    if (image.height == 0) {
        return std::unexpected(ImageError::io(IoKind::Other, "Zero height not allowed"));
    }
    // The filtered rows, a filter byte each, must fit in the address space.
    const std::optional<std::size_t> bytes = checked::size_product(image.width, 4u, image.height);
    // For 3 by 2 pixels this is 24 bytes of samples plus 2 filter bytes, 26 in all.
    if (!bytes || !checked::add(*bytes, std::size_t{image.height})) {
        return std::unexpected(ImageError::dimension_mismatch());
    }
    return {};
}

// Writes bytes [from, from + count) of row y's Sub-filtered pixels (without
// the filter byte): whole pixels straight from the source, a pixel cut by
// either end through a few bytes of its own.
void filtered_bytes(const RowSource& rows, std::uint32_t y, std::size_t from, std::size_t count,
                    std::uint8_t* out) {
    std::array<std::uint8_t, 4> pixel{};
    // Filters the single pixel holding byte `at` and copies n bytes from there on: at = 6 gives
    // pixel 1, starting at its byte 2. The n bytes must not run past that pixel.
    const auto cut_pixel = [&](std::size_t at, std::size_t n) {
        rows.gather_sub(y, static_cast<std::uint32_t>(at / 4), 1, pixel.data());
        std::memcpy(out, pixel.data() + at % 4, n);
        out += n;
    };
    // From 6 with count 9: 2 bytes finish pixel 1, pixel 2 is written whole, and 3 bytes begin
    // pixel 3. The min matters when the range also ends within this first pixel, as with from 5
    // and count 1.
    if (from % 4 != 0) {
        const std::size_t n = std::min(count, 4 - from % 4);
        cut_pixel(from, n);
        from += n;
        count -= n;
    }
    if (count >= 4) {
        const std::size_t whole = count / 4;
        rows.gather_sub(y, static_cast<std::uint32_t>(from / 4), static_cast<std::uint32_t>(whole), out);
        out += whole * 4;
        from += whole * 4;
        count -= whole * 4;
    }
    if (count > 0) cut_pixel(from, count);
}

}  // namespace

RawBuffer<std::uint8_t> compress_png_rows_fast(const RowSource& rows, std::uint32_t width,
                                               std::uint32_t height) {
    static constexpr std::array<std::uint8_t, 2> ZLIB_HEADER = {0x78, 0x9C};
    const std::size_t row_bytes = std::size_t{width} * 4;

    // The size given is the exact number of filtered bytes, each row adding one for its filter
    // byte.
    DeflateEncoder encoder(ZLIB_HEADER, row_bytes * height + height);
    std::uint32_t adler = ADLER32_INITIAL;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Position in the filtered row: its filter byte, then the row bytes.
        std::size_t done = 0;
        while (done < row_bytes + 1) {
            const std::span<std::uint8_t> space = encoder.input_space();
            // A row may be spread over several input spaces, and one space may end in the middle
            // of a pixel, which filtered_bytes allows for. The loop advances only if input_space()
            // offers room.
            const std::size_t n = std::min(space.size(), row_bytes + 1 - done);
            std::uint8_t* dst = space.data();
            std::size_t k = n;
            // `done` counts the filter byte and `from` does not, hence the 1 taken off. At done =
            // 0 the unsigned value wraps, and the branch below sets it to 0.
            std::size_t from = done - 1;
            if (done == 0) {
                *dst++ = 1;  // Sub
                --k;
                from = 0;
            }
            filtered_bytes(rows, y, from, k, dst);
            // The Adler-32 covers the uncompressed bytes, filter bytes included, so it is taken
            // from `space` before they are committed.
            adler = adler32_update(adler, space.first(n));
            encoder.commit(n);
            done += n;
        }
    }
    RawBuffer<std::uint8_t> out = encoder.finish();
    // The end is kept as an offset and data() is asked for after the resize, so the position holds
    // even if the buffer moves.
    const std::size_t end = out.size();
    out.resize(end + 4);
    store_be32(out.data() + end, adler);
    return out;
}

ImageResult<void> write_png_file(OutputStream& out, std::uint32_t width, std::uint32_t height,
                                 std::span<const std::uint8_t> zlib_stream,
                                 std::uint64_t max_idat_length) {
    // Zero, like any value over the format's limit, means chunks as long as the limit allows.
    if (max_idat_length == 0 || max_idat_length > PNG_MAX_CHUNK_LENGTH) {
        max_idat_length = PNG_MAX_CHUNK_LENGTH;
    }
    if (auto r = io_result(out.write(png::SIGNATURE)); !r) return r;

    std::array<std::uint8_t, 13> ihdr{};
    store_be32(ihdr.data(), width);
    store_be32(ihdr.data() + 4, height);
    ihdr[8] = BIT_DEPTH_8;
    ihdr[9] = png::RGBA;
    ihdr[10] = 0;  // compression method: zlib
    ihdr[11] = 0;  // filter method: adaptive, five types
    ihdr[12] = 0;  // no interlacing
    if (auto r = write_chunk(out, "IHDR", ihdr); !r) return r;

    // At least one IDAT chunk, even for an (impossible) empty stream.
    std::size_t offset = 0;
    // With a limit of 10, a stream of 25 bytes becomes chunks of 10, 10 and 5; one of 20 bytes
    // gives two, with no empty chunk at the end.
    do {
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(zlib_stream.size() - offset, max_idat_length));
        if (auto r = write_chunk(out, "IDAT", zlib_stream.subspan(offset, n)); !r) return r;
        offset += n;
    } while (offset < zlib_stream.size());

    return write_chunk(out, "IEND", {});
}

ImageResult<void> encode_png(OutputStream& out, const EncoderInput& image) {
    // A refused image leaves `out` untouched.
    if (auto r = check_image(image); !r) return r;
    // The whole compressed stream is built before the first byte is written.
    const RawBuffer<std::uint8_t> stream = compress_png_rows_fast(image.rows, image.width, image.height);
    return write_png_file(out, image.width, image.height, stream.span());
}

ImageResult<std::vector<std::uint8_t>> encode_png_to_memory(const EncoderInput& image) {
    VectorWriter sink;
    {
        OutputStream out(sink);
        if (auto r = encode_png(out, image); !r) return std::unexpected(r.error());
        // Flushed explicitly, so that a failure is returned and buffered bytes have reached `sink`
        // before its vector is taken.
        if (auto r = out.flush(); !r) return std::unexpected(ImageError::io(r.error()));
    }
    return std::move(sink.bytes());
}

}  // namespace vantrel
