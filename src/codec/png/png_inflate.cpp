// SPDX-License-Identifier: MIT
#include "codec/png/png_inflate.hpp"

#include <zlib.h>
#if VANTREL_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <limits>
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

class ZlibInflater final : public Inflater {
public:
    ZlibInflater(InflateTarget& target, bool check_adler) : target_(target), out_(INFLATE_CHUNK) {
        stream_.zalloc = zlib_alloc;
        stream_.zfree = zlib_free;
        stream_.opaque = nullptr;
        stream_.next_in = nullptr;
        stream_.avail_in = 0;
        // A failed allocation has ended the process already; what is left is
        // a zlib library unlike the one this was built with.
        if (inflateInit(&stream_) != Z_OK) std::abort();
        if (!check_adler) inflateValidate(&stream_, 0);
    }
    ~ZlibInflater() override { inflateEnd(&stream_); }
    ZlibInflater(const ZlibInflater&) = delete;
    ZlibInflater& operator=(const ZlibInflater&) = delete;

    ImageResult<void> take(std::span<const std::uint8_t> data) override {
        while (!data.empty() && !ended_) {
            const std::size_t piece = std::min(data.size(), INFLATE_PIECE);
            if (auto r = inflate_piece(data.first(piece)); !r) return r;
            data = data.subspan(piece);
        }
        return {};
    }
    ImageResult<void> finish(bool) override { return {}; }
    bool stream_ended() const override { return ended_; }

private:
    ImageResult<void> inflate_piece(std::span<const std::uint8_t> data) {
        stream_.next_in = const_cast<Bytef*>(data.data());
        stream_.avail_in = static_cast<uInt>(data.size());
        for (;;) {
            stream_.next_out = out_.data();
            stream_.avail_out = static_cast<uInt>(out_.size());
            const int ret = inflate(&stream_, Z_NO_FLUSH);
            const std::size_t produced = out_.size() - stream_.avail_out;
            if (produced > 0) {
                if (auto r = target_.take_inflated(out_.span().first(produced)); !r) return r;
            }
            if (ret == Z_STREAM_END) {
                ended_ = true;
                return {};
            }
            if (ret != Z_OK && ret != Z_BUF_ERROR) return std::unexpected(corrupted_stream_error());
            // Output room left means every input byte has been taken.
            if (stream_.avail_out != 0) return {};
        }
    }

    InflateTarget& target_;
    z_stream stream_{};
    ByteBuffer out_;
    bool ended_ = false;
};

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

// Gathers the compressed data, then inflates it in one call. Data much
// longer than the stream's expected size is streamed instead, as is data
// that cannot be the whole stream in one piece; the streaming inflater then
// reports what is wrong with it, in order.
class WholeStreamInflater final : public Inflater {
public:
    WholeStreamInflater(InflateTarget& target, std::size_t whole_size, bool check_adler)
        : target_(target), whole_size_(whole_size), check_adler_(check_adler) {
        // A longer stream is possible but unusual (a well-formed one made of
        // stored blocks needs 5 bytes more per 65535).
        const std::size_t slack = whole_size / 8 + 65536;
        limit_ = whole_size > std::numeric_limits<std::size_t>::max() - slack
                     ? std::numeric_limits<std::size_t>::max()
                     : whole_size + slack;
    }

    ImageResult<void> take(std::span<const std::uint8_t> data) override {
        if (!streaming_ && data.size() <= limit_ - held_.size()) {
            held_.insert(held_.end(), data.begin(), data.end());
            return {};
        }
        if (auto r = stream_held(); !r) return r;
        return streaming_->take(data);
    }

    ImageResult<void> finish(bool complete) override {
        if (!streaming_ && complete) {
            auto whole = inflate_whole();
            if (!whole) return std::unexpected(whole.error());
            if (*whole) return {};
        }
        return stream_held();
    }

    bool stream_ended() const override {
        return streaming_ ? streaming_->stream_ended() : inflated_whole_;
    }

private:
    // Goes over to streaming, starting with the data held so far.
    ImageResult<void> stream_held() {
        if (streaming_) return {};
        streaming_ = std::make_unique<ZlibInflater>(target_, check_adler_);
        const std::vector<std::uint8_t> held = std::move(held_);
        held_ = {};
        return streaming_->take(held);
    }

    // True when the held data was the whole stream and has been handed on.
    ImageResult<bool> inflate_whole() {
        // Data this short cannot fill the image: the room is not taken.
        if (whole_size_ / MAX_INFLATE_RATIO > held_.size()) return false;
        const Decompressor decompressor = new_decompressor();
        if (!decompressor) return false;
        const std::span<std::uint8_t> out = target_.whole_buffer(whole_size_);
        if (!inflate_in_one_call(decompressor.get(), held_, out, check_adler_)) {
            target_.drop_whole();
            return false;
        }
        held_ = {};
        inflated_whole_ = true;
        if (auto r = target_.take_whole(out); !r) return std::unexpected(r.error());
        return true;
    }

    InflateTarget& target_;
    std::size_t whole_size_;
    bool check_adler_;
    std::size_t limit_;
    std::vector<std::uint8_t> held_;
    std::unique_ptr<ZlibInflater> streaming_;
    bool inflated_whole_ = false;
};
#endif

}  // namespace

std::unique_ptr<Inflater> make_inflater(InflateTarget& target, std::size_t whole_size,
                                        bool check_adler) {
#if VANTREL_LIBDEFLATE
    if (whole_size > 0) return std::make_unique<WholeStreamInflater>(target, whole_size, check_adler);
#else
    (void)whole_size;
#endif
    return std::make_unique<ZlibInflater>(target, check_adler);
}

}  // namespace vantrel::png
