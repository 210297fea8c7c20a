// SPDX-License-Identifier: MIT
#include "codec/png/png_inflate.hpp"

#include <zlib.h>
#if VANTREL_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include "base/memory.hpp"
#include "base/out_of_memory.hpp"
#include "codec/png/png_errors.hpp"

namespace vantrel::png {
namespace {

// Inflated bytes handed on at a time by the streaming inflater.
constexpr std::size_t INFLATE_CHUNK = 64 * 1024;
// Data zlib is given in one call at most.
constexpr std::size_t INFLATE_PIECE = std::size_t{1} << 30;

// The inflaters' memory: what cannot be had ends the process with the
// number of bytes asked for.
void* allocate(std::size_t bytes) {
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) out_of_memory(bytes);
    return p;
}

void* zlib_alloc(void*, uInt items, uInt size) {
    return allocate(std::size_t{items} * size);
}

void zlib_free(void*, void* p) {
    std::free(p);
}

#if VANTREL_LIBDEFLATE
struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
using Decompressor = std::unique_ptr<libdeflate_decompressor, DecompressorDeleter>;

Decompressor new_decompressor() {
    libdeflate_set_memory_allocator(allocate, std::free);
    return Decompressor(libdeflate_alloc_decompressor());
}

// The stream inflated in one call into `out`, which it must fill exactly;
// false when it does not (the streaming inflater then finds out why).
bool inflate_in_one_call(libdeflate_decompressor* d, std::span<const std::uint8_t> in,
                         std::span<std::uint8_t> out, bool check_adler) {
    std::size_t in_used = 0, out_used = 0;
    if (check_adler) {
        const libdeflate_result result = libdeflate_zlib_decompress_ex(
            d, in.data(), in.size(), out.data(), out.size(), &in_used, &out_used);
        return result == LIBDEFLATE_SUCCESS && out_used == out.size();
    }
    // The zlib header checked as zlib does, the stream inflated raw and the
    // Adler-32 after it left unread.
    if (in.size() < 6) return false;
    const unsigned cmf = in[0], flg = in[1];
    if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20) != 0)
        return false;
    const libdeflate_result result = libdeflate_deflate_decompress_ex(
        d, in.data() + 2, in.size() - 2, out.data(), out.size(), &in_used, &out_used);
    in_used += 2 + 4;
    if (in_used > in.size()) return false;
    return result == LIBDEFLATE_SUCCESS && out_used == out.size();
}

#endif

}  // namespace

// zlib's stream and where its input comes from: the data held before the
// stream went over to zlib, then the piece last given.
struct Inflater::Zlib {
    z_stream stream{};
    ByteBuffer out{INFLATE_CHUNK};
    std::span<const std::uint8_t> backlog, piece;
    bool failed = false;

    explicit Zlib(bool check_adler) {
        stream.zalloc = zlib_alloc;
        stream.zfree = zlib_free;
        stream.opaque = nullptr;
        stream.next_in = nullptr;
        stream.avail_in = 0;
        // A failed allocation has ended the process already; what is left is
        // a zlib library unlike the one this was built with.
        if (inflateInit(&stream) != Z_OK) std::abort();
        if (!check_adler) inflateValidate(&stream, 0);
    }
    ~Zlib() { inflateEnd(&stream); }
    Zlib(const Zlib&) = delete;
    Zlib& operator=(const Zlib&) = delete;

    // Gives zlib its next input, at most INFLATE_PIECE bytes; false when
    // there is none.
    bool feed() {
        std::span<const std::uint8_t>& from = backlog.empty() ? piece : backlog;
        if (from.empty()) return false;
        const std::size_t n = std::min(from.size(), INFLATE_PIECE);
        stream.next_in = const_cast<Bytef*>(from.data());
        stream.avail_in = static_cast<uInt>(n);
        from = from.subspan(n);
        return true;
    }
};

Inflater::Inflater(std::size_t whole_size, bool check_adler)
    : whole_size_(whole_size), check_adler_(check_adler),
      holding_(WHOLE_STREAM_INFLATE && whole_size > 0) {
    if (!holding_) {
        zlib_ = std::make_unique<Zlib>(check_adler_);
        return;
    }
    // A longer stream is possible but unusual (a well-formed one made of
    // stored blocks needs 5 bytes more per 65535).
    const std::size_t slack = whole_size / 8 + 65536;
    limit_ = whole_size > std::numeric_limits<std::size_t>::max() - slack
                 ? std::numeric_limits<std::size_t>::max()
                 : whole_size + slack;
}

Inflater::~Inflater() = default;

void Inflater::give(std::span<const std::uint8_t> compressed) {
    if (holding_ && compressed.size() <= limit_ - held_.size()) {
        held_.insert(held_.end(), compressed.begin(), compressed.end());
        return;
    }
    stream_held();
    if (!ended_) zlib_->piece = compressed;
}

void Inflater::stream_held() {
    if (!holding_) return;
    holding_ = false;
    zlib_ = std::make_unique<Zlib>(check_adler_);
    zlib_->backlog = held_;
}

ImageResult<std::span<const std::uint8_t>> Inflater::pull() {
    if (holding_ || ended_) return std::span<const std::uint8_t>{};
    Zlib& z = *zlib_;
    if (z.failed) return std::unexpected(corrupted_stream_error());
    for (;;) {
        if (z.stream.avail_in == 0) z.feed();
        z.stream.next_out = z.out.data();
        z.stream.avail_out = static_cast<uInt>(z.out.size());
        const int ret = inflate(&z.stream, Z_NO_FLUSH);
        const std::size_t produced = z.out.size() - z.stream.avail_out;
        const std::span<const std::uint8_t> bytes = z.out.span().first(produced);
        if (ret == Z_STREAM_END) {
            ended_ = true;
            z.backlog = z.piece = {};
            held_ = {};
            return bytes;
        }
        if (ret != Z_OK && ret != Z_BUF_ERROR) {
            if (produced == 0) return std::unexpected(corrupted_stream_error());
            z.failed = true;
            return bytes;
        }
        if (produced > 0) return bytes;
        // Nothing came out: zlib has taken all its input.
        if (z.stream.avail_in == 0 && z.backlog.empty() && z.piece.empty())
            return std::span<const std::uint8_t>{};
    }
}

bool Inflater::may_be_whole() const {
    return holding_ && whole_size_ / MAX_INFLATE_RATIO <= held_.size();
}

bool Inflater::inflate_held([[maybe_unused]] std::span<std::uint8_t> out) {
#if VANTREL_LIBDEFLATE
    const Decompressor decompressor = new_decompressor();
    if (!decompressor || !inflate_in_one_call(decompressor.get(), held_, out, check_adler_))
        return false;
    holding_ = false;
    ended_ = true;
    held_ = {};
    return true;
#else
    return false;
#endif
}

}  // namespace vantrel::png
