// SPDX-License-Identifier: MIT
#include "support/png_oracle.hpp"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <stdexcept>

#include "support/temp_dir.hpp"

namespace vantrel::test {

namespace {

// Provides reference results from libpng and zlib. `read_png_rgba8` has `decode` read the image
// through callbacks that share one `ReadState`: the input, the read position and the error text. A
// libpng error jumps back into `decode`, which returns false, and the exception is thrown after
// libpng has been left. `split_png_chunks` walks the same bytes without libpng, and
// `png_zlib_stream` uses it to collect the data that `inflate_zlib` can unpack.
struct ReadState {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
    char error[256] = {};
};

// libpng requires that this does not return. The text is stored before the jump because `decode`
// reports nothing but false.
void on_error(png_structp png, png_const_charp message) {
    auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
    std::snprintf(state->error, sizeof state->error, "%s", message);
    png_longjmp(png, 1);
}

// Replaces the default handler, which prints to standard error; a warning does not fail the
// decode.
void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep dst, png_size_t length) {
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    // `pos` never passes the size, so the subtraction cannot wrap, as adding `length` to `pos`
    // could.
    if (state->bytes.size() - state->pos < length) png_error(png, "read past the end of the data");
    std::memcpy(dst, state->bytes.data() + state->pos, length);
    state->pos += length;
}

std::uint32_t load_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// Everything libpng touches lives in `state` and `out`, made before setjmp, so
// a longjmp out of libpng leaves no object half built.
bool decode(ReadState& state, OraclePng& out, std::vector<png_bytep>& rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
    if (png == nullptr) {
        std::snprintf(state.error, sizeof state.error, "png_create_read_struct failed");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // setjmp gives 0 at first and 1 after an error in a later libpng call, which then ends in this
    // cleanup. If `info` is null no handler has run, so the error text may be empty.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (state.error[0] == '\0') std::snprintf(state.error, sizeof state.error, "libpng failed");
        return false;
    }
    png_set_read_fn(png, &state, on_read);
    // Lifts libpng's default limit of a million pixels per side to the largest size PNG allows.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    // Read before the transforms below, so these describe the file and not the RGBA result.
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.color_type = png_get_color_type(png, info);
    out.bit_depth = png_get_bit_depth(png, info);
    out.interlace = png_get_interlace_type(png, info);

    // Expands palettes, small grey depths and tRNS transparency. 16-bit samples then lose their
    // low byte without rounding (0x12FF becomes 0x12), and alpha 255 is added where the image has
    // none.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The row pointers below assume exactly this row length; a longer row would overrun the
    // buffer.
    if (png_get_rowbytes(png, info) != std::size_t{out.width} * 4) {
        png_error(png, "transforms did not give 8-bit RGBA");
    }
    out.rgba.resize(std::size_t{out.width} * 4 * out.height);
    rows.resize(out.height);
    for (std::uint32_t y = 0; y < out.height; ++y)
        rows[y] = out.rgba.data() + std::size_t{y} * out.width * 4;
    png_read_image(png, rows.data());
    // Reads on to IEND, so errors behind the pixels also fail the decode.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

OraclePng read_png_rgba8(std::span<const std::uint8_t> bytes) {
    ReadState state;
    state.bytes = bytes;
    OraclePng out;
    std::vector<png_bytep> rows;
    if (!decode(state, out, rows)) throw std::runtime_error(std::string("libpng: ") + state.error);
    for (const PngChunk& chunk : split_png_chunks(bytes)) out.chunks.push_back(chunk.type);
    return out;
}

OraclePng read_png_file_rgba8(const std::string& path) { return read_png_rgba8(read_file(path)); }

std::vector<PngChunk> split_png_chunks(std::span<const std::uint8_t> bytes) {
    // The signature is checked for length alone, and CRCs are stored without being compared.
    std::vector<PngChunk> chunks;
    if (bytes.size() < 8) throw std::runtime_error("no PNG signature");
    std::size_t pos = 8;
    while (pos < bytes.size()) {
        // A chunk has 12 bytes besides its data: length, type and CRC, 4 each. This check comes
        // first so that the subtraction after it cannot wrap.
        if (bytes.size() - pos < 12) throw std::runtime_error("chunk header cut short");
        const std::uint32_t length = load_be32(bytes.data() + pos);
        if (bytes.size() - pos - 12 < length) throw std::runtime_error("chunk data cut short");
        PngChunk chunk;
        chunk.type.assign(reinterpret_cast<const char*>(bytes.data() + pos + 4), 4);
        chunk.data.assign(bytes.data() + pos + 8, bytes.data() + pos + 8 + length);
        chunk.crc = load_be32(bytes.data() + pos + 8 + length);
        chunks.push_back(std::move(chunk));
        pos += 12 + std::size_t{length};
    }
    return chunks;
}

std::vector<std::uint8_t> png_zlib_stream(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> stream;
    for (const PngChunk& chunk : split_png_chunks(bytes)) {
        // The zlib stream may be split between IDAT chunks at any byte, so the parts must be
        // joined before inflating.
        if (chunk.type == "IDAT") stream.insert(stream.end(), chunk.data.begin(), chunk.data.end());
    }
    return stream;
}

namespace {

// window_bits 15 reads a zlib stream (header and Adler-32 checked), -15 raw
// DEFLATE data.
std::vector<std::uint8_t> inflate_with_zlib(std::span<const std::uint8_t> stream, int window_bits) {
    z_stream strm{};
    if (inflateInit2(&strm, window_bits) != Z_OK) throw std::runtime_error("inflateInit failed");
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> buf(64 * 1024);
    strm.next_in = const_cast<Bytef*>(stream.data());
    strm.avail_in = static_cast<uInt>(stream.size());
    int status = Z_OK;
    // Input that is cut short ends the loop too: once inflate can make no progress it returns
    // Z_BUF_ERROR, which is reported below as a failure.
    while (status == Z_OK) {
        strm.next_out = buf.data();
        strm.avail_out = static_cast<uInt>(buf.size());
        status = inflate(&strm, Z_NO_FLUSH);
        out.insert(out.end(), buf.data(), buf.data() + (buf.size() - strm.avail_out));
    }
    const uInt left = strm.avail_in;
    const std::string message = strm.msg ? strm.msg : "";
    inflateEnd(&strm);
    if (status != Z_STREAM_END) throw std::runtime_error("inflate failed: " + message);
    // inflate stops at the stream's end and leaves later bytes unread, so they need their own
    // check.
    if (left != 0) throw std::runtime_error("bytes after the end of the stream");
    return out;
}

}  // namespace

std::vector<std::uint8_t> inflate_zlib(std::span<const std::uint8_t> stream) {
    return inflate_with_zlib(stream, 15);
}

std::vector<std::uint8_t> inflate_raw(std::span<const std::uint8_t> stream) {
    return inflate_with_zlib(stream, -15);
}

}  // namespace vantrel::test
