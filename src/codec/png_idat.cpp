#include "codec/png_idat.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstddef>

#include "base/memory.hpp"

namespace vantrel {

namespace {

constexpr std::uint8_t SUB_FILTER = 1;
constexpr std::size_t BYTES_PER_PIXEL = 4;
// Filtered bytes are handed to the compressor in blocks of this size, so the
// filtering needs no more memory than this whatever the row length.
constexpr std::size_t BLOCK_SIZE = 64 * 1024;
// What zlib allocates for a 32 KiB window and 15 hash bits: 64 KiB each for
// the window, the hash chains, the hash heads and the symbol buffer.
constexpr std::size_t DEFLATE_STATE_BYTES = std::size_t{4} * 64 * 1024;

// Owns a raw DEFLATE compressor set up for the fast settings.
class FastDeflater {
public:
    FastDeflater() {
        // windowBits -15: raw DEFLATE with a 32 KiB window; the zlib header
        // and trailer are written by hand so that the header reads 78 9C.
        if (deflateInit2(&strm_, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            out_of_memory(DEFLATE_STATE_BYTES);
        }
        // Level 1 is zlib's greedy matcher (no lazy evaluation). A chain of 1
        // tries only the newest position with the same hash. A match no
        // longer than 258 bytes (so every match) has all its positions
        // hashed, keeping that newest position exact. good_length 258 keeps
        // the chain from ever being shortened.
        deflateTune(&strm_, 258, 258, 258, 1);
    }
    ~FastDeflater() { deflateEnd(&strm_); }
    FastDeflater(const FastDeflater&) = delete;
    FastDeflater& operator=(const FastDeflater&) = delete;

    std::uint64_t bound(std::uint64_t input_length) { return deflateBound(&strm_, input_length); }

    // Compresses `input`, appending to `out`; `finish` ends the stream.
    void feed(std::span<const std::uint8_t> input, bool finish, std::vector<std::uint8_t>& out) {
        std::array<std::uint8_t, BLOCK_SIZE> produced;
        strm_.next_in = const_cast<Bytef*>(input.data());
        strm_.avail_in = static_cast<uInt>(input.size());
        const int flush = finish ? Z_FINISH : Z_NO_FLUSH;
        while (true) {
            strm_.next_out = produced.data();
            strm_.avail_out = static_cast<uInt>(produced.size());
            const int status = deflate(&strm_, flush);
            out.insert(out.end(), produced.data(),
                       produced.data() + (produced.size() - strm_.avail_out));
            if (status == Z_STREAM_END) return;
            // Z_BUF_ERROR only means no progress was possible: all input
            // taken. Anything else would be a broken stream state.
            if (status != Z_OK && status != Z_BUF_ERROR) std::abort();
            if (strm_.avail_out != 0 && !finish) return;
        }
    }

private:
    z_stream strm_{};
};

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// Writes Sub-filtered bytes of `row` from offset `from` on into dst.
void sub_filter(const std::uint8_t* row, std::size_t from, std::size_t count, std::uint8_t* dst) {
    std::size_t j = 0;
    for (; j < count && from + j < BYTES_PER_PIXEL; ++j) dst[j] = row[from + j];
    for (; j < count; ++j) {
        const std::size_t k = from + j;
        dst[j] = static_cast<std::uint8_t>(row[k] - row[k - BYTES_PER_PIXEL]);
    }
}

}  // namespace

std::vector<std::uint8_t> compress_png_rows_zlib(std::span<const std::uint8_t> rgba,
                                                 std::uint32_t width, std::uint32_t height) {
    const std::size_t row_bytes = std::size_t{width} * BYTES_PER_PIXEL;
    const std::uint64_t filtered_length = (std::uint64_t{row_bytes} + 1) * height;

    FastDeflater deflater;
    std::vector<std::uint8_t> out;
    // Reserved, not touched: only the pages the stream fills become resident,
    // and the stream is never moved while it grows.
    out.reserve(static_cast<std::size_t>(deflater.bound(filtered_length)) + 6);
    out.push_back(0x78);
    out.push_back(0x9C);

    std::vector<std::uint8_t> block(BLOCK_SIZE);
    std::size_t fill = 0;
    uLong adler = adler32_z(0, nullptr, 0);
    auto emit = [&](bool finish) {
        const std::span<const std::uint8_t> data(block.data(), fill);
        adler = adler32_z(adler, data.data(), data.size());
        deflater.feed(data, finish, out);
        fill = 0;
    };

    for (std::uint32_t y = 0; y < height; ++y) {
        if (fill == BLOCK_SIZE) emit(false);
        block[fill++] = SUB_FILTER;
        const std::uint8_t* row = rgba.data() + std::size_t{y} * row_bytes;
        std::size_t done = 0;
        while (done < row_bytes) {
            if (fill == BLOCK_SIZE) emit(false);
            const std::size_t n = std::min(row_bytes - done, BLOCK_SIZE - fill);
            sub_filter(row, done, n, block.data() + fill);
            fill += n;
            done += n;
        }
    }
    emit(true);
    put_be32(out, static_cast<std::uint32_t>(adler));
    return out;
}

}  // namespace vantrel
