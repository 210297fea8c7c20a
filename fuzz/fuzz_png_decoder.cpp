// SPDX-License-Identifier: MIT
// The PNG decoder on arbitrary bytes: no crash, no hang, no read out of
// bounds. Decoded into rows in the decoder's own form of pixels (converted
// afterwards) or into RGBA rows (back to back, apart, or not kept), the same
// bytes give the same error or the same pixels; decoded twice through the
// strip builder, as two frames of a folder, they give a strip of those
// pixels side by side.
// With VANTREL_FUZZ_SKIP_CHECKSUMS=1 in the environment no CRC-32 or
// Adler-32 is checked, so that mutated bytes get past the chunk layer into
// the pixel code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "base/fatal.hpp"
#include "codec/png/png_decoder.hpp"
#include "frames.hpp"
#include "png_frame_decoding.hpp"
#include "support/decoded_rgba.hpp"

namespace {

const vantrel::PngChecksums checksums = [] {
    const char* skip = std::getenv("VANTREL_FUZZ_SKIP_CHECKSUMS");
    return skip != nullptr && std::strcmp(skip, "1") == 0 ? vantrel::PngChecksums::Skip
                                                          : vantrel::PngChecksums::Check;
}();

// Rows `padding` bytes apart, or none when `keep` is false.
class RowsSink final : public vantrel::RgbaSink {
public:
    RowsSink(std::size_t padding, bool keep) : padding_(padding), keep_(keep) {}
    vantrel::ImageResult<vantrel::RgbaRows> rows(std::uint32_t width,
                                                 std::uint32_t height) override {
        if (++calls_ > 1) std::abort();
        width_ = width;
        height_ = height;
        if (!keep_) return vantrel::RgbaRows{};
        // Rows without pixels get no padding either: there may be very many.
        stride_ = width == 0 ? 0 : std::size_t{width} * 4 + padding_;
        buffer_.assign(stride_ * height + 1, 0xA5);
        return vantrel::RgbaRows{buffer_.data(), stride_};
    }
    // Whether the rows hold `rgba` and nothing between them was written.
    bool holds(const std::uint8_t* rgba) const {
        const std::size_t row = std::size_t{width_} * 4;
        for (std::size_t y = 0; y < height_ && row > 0; ++y) {
            const std::uint8_t* line = buffer_.data() + y * stride_;
            if (std::memcmp(line, rgba + y * row, row) != 0) return false;
            for (std::size_t i = row; i < stride_; ++i)
                if (line[i] != 0xA5) return false;
        }
        return true;
    }
    int calls() const { return calls_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

private:
    std::size_t padding_;
    bool keep_;
    int calls_ = 0;
    std::uint32_t width_ = 0, height_ = 0;
    std::size_t stride_ = 0;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Images that declare more than 2^22 pixels are legal, but allocating them
    // only slows the fuzzer down.
    if (size >= 24) {
        const std::uint64_t w =
            (std::uint64_t{data[16]} << 24) | (data[17] << 16) | (data[18] << 8) | data[19];
        const std::uint64_t h =
            (std::uint64_t{data[20]} << 24) | (data[21] << 16) | (data[22] << 8) | data[23];
        if (w * h > (std::uint64_t{1} << 22)) return 0;
    }
    const std::span<const std::uint8_t> file(data, size);
    const auto own = vantrel::RowForm::Own;
    auto image = vantrel::decode_png_rgba(file, vantrel::PngInflate::Fastest, checksums, own);

    // Through zlib alone every sink meets the same error, or gets the same
    // pixels.
    auto streamed = vantrel::decode_png_rgba(file, vantrel::PngInflate::Streaming, checksums, own);
    std::vector<std::uint8_t> streamed_rgba;
    if (streamed) streamed_rgba = std::move(streamed->pixels);
    {
        RowsSink back_to_back(0, true), apart(12, true), none(0, false);
        for (RowsSink* sink : {&back_to_back, &apart, &none}) {
            auto r = vantrel::decode_png_into(file, *sink, vantrel::PngInflate::Streaming, checksums);
            if (r.has_value() != streamed.has_value()) std::abort();
            if (!r && r.error().describe() != streamed.error().describe()) std::abort();
            if (r && sink->calls() != 1) std::abort();
        }
        if (streamed && (!back_to_back.holds(streamed_rgba.data()) ||
                         !apart.holds(streamed_rgba.data())))
            std::abort();
    }
    // Inflated in one call (libdeflate, which takes some streams that zlib
    // refuses): whatever decodes has the same pixels.
    RowsSink back_to_back(0, true), apart(12, true);
    const bool fast_back_to_back = vantrel::decode_png_into(file, back_to_back, vantrel::PngInflate::Fastest, checksums).has_value();
    const bool fast_apart = vantrel::decode_png_into(file, apart, vantrel::PngInflate::Fastest, checksums).has_value();
    if (streamed) {
        if (fast_back_to_back && !back_to_back.holds(streamed_rgba.data())) std::abort();
        if (fast_apart && !apart.holds(streamed_rgba.data())) std::abort();
    }
    if (!image) return 0;
    const vantrel::RgbaFrame& frame = *image;
    if (streamed && frame.pixels != streamed_rgba) std::abort();
    if (fast_back_to_back && !back_to_back.holds(frame.pixels.data())) std::abort();
    if (fast_apart && !apart.holds(frame.pixels.data())) std::abort();

    vantrel::StripBuilder builder = vantrel::StripBuilder::for_frame_count(2);
    for (int k = 0; k < 2; ++k) {
        if (!vantrel::decode_png_into(file, builder, vantrel::PngInflate::Fastest, checksums) || !builder.frame_done()) std::abort();
    }
    try {
        const vantrel::StripImage strip = builder.finish();
        if (strip.width != frame.width * 2 || strip.height != frame.height) std::abort();
        const std::size_t row = std::size_t{frame.width} * 4;
        std::vector<std::uint8_t> gathered(2 * row);
        for (std::uint32_t y = 0; y < frame.height && row > 0; ++y) {
            strip.gather(y, 0, strip.width, gathered.data());
            for (std::size_t k = 0; k < 2; ++k) {
                if (std::memcmp(gathered.data() + k * row, frame.pixels.data() + y * row, row) != 0)
                    std::abort();
            }
        }
    } catch (const vantrel::FatalError&) {
        // A strip twice as wide as 2^32 - 1 pixels.
        if (std::uint64_t{frame.width} * 2 <= UINT32_MAX) std::abort();
    }
    return 0;
}
