// SPDX-License-Identifier: MIT
// The PNG decoder in each of its configurations, on arbitrary bytes. The
// first byte chooses: bit 0 the inflate path (whole-stream or streaming),
// bits 1-3 how many bytes the source hands over per read, bit 4 a source
// that does not know its size, bit 5 the image written into the sink's rows
// as RGBA even where the decoder offers its own form of pixels (bit 6: rows
// apart, not back to back). The rest is the file.
//
// Besides no crash, no hang and rows asked for once, of the header's size, the
// decoder must never hold more memory than the file can fill: for a source
// of known size, what the image's filtered rows (at most 1032 times the
// file) can expand to, plus fixed buffers; the sink's rows are its own and
// not counted. With VANTREL_FUZZ_SKIP_CHECKSUMS=1 in the environment no
// CRC-32 or Adler-32 is checked, so that random bytes get past the chunk
// layer into the pixel code.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "codec/png/png_decoder.hpp"

extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, std::size_t), void (*free_hook)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* p);

namespace {

// The heap held while the decoder runs, and its peak. Only this harness's
// one thread decodes.
struct HeapWatch {
    bool on = false;
    std::size_t live = 0;
    std::size_t peak = 0;
};
HeapWatch watch;

void on_malloc(const volatile void*, std::size_t size) {
    if (!watch.on) return;
    watch.live += size;
    watch.peak = std::max(watch.peak, watch.live);
}

void on_free(const volatile void* p) {
    if (!watch.on || p == nullptr) return;
    watch.live -= std::min(watch.live, __sanitizer_get_allocated_size(p));
}

const vantrel::PngChecksums checksums = [] {
    const char* skip = std::getenv("VANTREL_FUZZ_SKIP_CHECKSUMS");
    return skip != nullptr && std::strcmp(skip, "1") == 0 ? vantrel::PngChecksums::Skip
                                                          : vantrel::PngChecksums::Check;
}();

const bool hooks_installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;

// Rows `padding` bytes apart, made with the heap watch paused; in the
// decoder's own form where it offers one, unless `rgba_only`.
class RowsSink final : public vantrel::RgbaSink {
public:
    RowsSink(std::size_t padding, bool rgba_only) : padding_(padding), rgba_only_(rgba_only) {}
    vantrel::ImageResult<vantrel::RgbaRows> rows(std::uint32_t width,
                                                 std::uint32_t height) override {
        return place(width, height, 4, 0);
    }
    std::optional<vantrel::RgbaRows> raw_rows(std::uint32_t width, std::uint32_t height,
                                              const vantrel::RawPixels& form) override {
        if (rgba_only_) return std::nullopt;
        return place(width, height, form.bytes_per_pixel, height);
    }
    int calls() const { return calls_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

private:
    vantrel::RgbaRows place(std::uint32_t width, std::uint32_t height, std::size_t pixel_bytes,
                            std::size_t slack) {
        if (++calls_ > 1) std::abort();
        width_ = width;
        height_ = height;
        // Rows without pixels get no padding either: there may be very many.
        const std::size_t stride = width == 0 ? 0 : std::size_t{width} * pixel_bytes + padding_;
        const bool was_on = watch.on;
        watch.on = false;
        buffer_.assign(stride * height + slack + 1, 0);
        watch.on = was_on;
        return vantrel::RgbaRows{buffer_.data(), stride, slack};
    }

    std::size_t padding_;
    bool rgba_only_;
    int calls_ = 0;
    std::uint32_t width_ = 0, height_ = 0;
    std::vector<std::uint8_t> buffer_;
};

// Hands the bytes over in reads of at most `piece` bytes.
class PieceReader final : public vantrel::Reader {
public:
    PieceReader(std::span<const std::uint8_t> data, std::size_t piece, bool sized)
        : data_(data), piece_(piece), sized_(sized) {}
    std::expected<std::size_t, vantrel::OsError> read_some(std::span<std::uint8_t> dst) override {
        const std::size_t n = std::min({dst.size(), piece_, data_.size() - pos_});
        std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(pos_), n, dst.begin());
        pos_ += n;
        return n;
    }
    std::optional<std::uint64_t> remaining() const override {
        if (!sized_) return std::nullopt;
        return data_.size() - pos_;
    }

private:
    std::span<const std::uint8_t> data_;
    std::size_t piece_;
    bool sized_;
    std::size_t pos_ = 0;
};

constexpr std::array<std::size_t, 8> PIECES = {1, 2, 3, 7, 64, 4093, 65536, 1 << 20};

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// Decoded bits per stored bit at most (tRNS assumed where it may add alpha).
unsigned expansion(std::uint8_t depth, std::uint8_t color_type) {
    if (depth == 0) return 1;
    switch (color_type) {
        case 0: return depth == 16 ? 2 : 16 / depth;
        case 2: return 2;  // 8/6 or 4/3, rounded up
        case 3: return 32 / depth;
        default: return 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || !hooks_installed) return 0;
    const std::uint8_t options = data[0];
    const std::span<const std::uint8_t> file(data + 1, size - 1);
    const auto inflate = options & 1 ? vantrel::PngInflate::Streaming : vantrel::PngInflate::Fastest;
    const std::size_t piece = PIECES[(options >> 1) & 7];
    const bool sized = (options & 0x10) == 0;
    const bool rgba_only = (options & 0x20) != 0;

    // Where IHDR is the first chunk, its size and expansion set the bound.
    std::uint64_t pixels = 0;
    unsigned grow = 1;
    if (file.size() >= 8 + 8 + 13) {
        pixels = std::uint64_t{be32(file.data() + 16)} * be32(file.data() + 20);
        grow = expansion(file[24], file[25]);
    }
    // Without a known size the declared image is reserved, as before any
    // data: only small ones are worth the fuzzer's time.
    if (!sized && pixels > (std::uint64_t{1} << 22)) return 0;

    PieceReader reader(file, piece, sized);
    RowsSink sink((options & 0x40) != 0 ? 8 : 0, rgba_only);
    watch = HeapWatch{true, 0, 0};
    const vantrel::ImageResult<void> rows = vantrel::decode_png_into(reader, sink, inflate, checksums);
    watch.on = false;

    if (sized) {
        constexpr std::size_t FIXED = std::size_t{1} << 20;
        const std::size_t fillable = 1032 * file.size();
        const std::size_t bound = FIXED + 2 * file.size() + (grow + 5) * fillable;
        if (watch.peak > bound) {
            std::fprintf(stderr, "decoder held %zu bytes for a file of %zu (bound %zu)\n",
                         watch.peak, file.size(), bound);
            std::abort();
        }
    }
    if (rows && sink.calls() != 1) std::abort();
    if (rows && (sink.width() != be32(file.data() + 16) || sink.height() != be32(file.data() + 20)))
        std::abort();
    return 0;
}
