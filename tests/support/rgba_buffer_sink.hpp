// SPDX-License-Identifier: MIT
// An RgbaSink for tests that owns its rows: each row width * 4 bytes (or,
// taking the decoder's own pixels, width * bytes_per_pixel) plus `padding`
// bytes that belong to no pixel, all filled with FILL beforehand, so that a
// pixel left unwritten or a byte written outside the pixels shows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "codec/rgba_sink.hpp"

namespace vantrel::test {

class RgbaBufferSink final : public RgbaSink {
public:
    static constexpr std::uint8_t FILL = 0xA5;

    // Rows back to back.
    RgbaBufferSink() = default;
    // Rows `padding` bytes apart.
    static RgbaBufferSink with_padding(std::size_t padding) {
        RgbaBufferSink sink;
        sink.options_.padding = padding;
        return sink;
    }
    // Takes the decoder's own pixels wherever it offers them, as the frame
    // store does, with a byte of slack per row; rgba() converts them.
    static RgbaBufferSink taking_raw(std::size_t padding = 0) {
        RgbaBufferSink sink;
        sink.options_.padding = padding;
        sink.options_.raw = true;
        return sink;
    }
    // rows() hands out no rows (a null `first`).
    static RgbaBufferSink without_rows() {
        RgbaBufferSink sink;
        sink.options_.keep = false;
        return sink;
    }
    // rows() returns `refusal` in place of rows.
    static RgbaBufferSink refusing(ImageError refusal) {
        RgbaBufferSink sink;
        sink.options_.refusal = std::move(refusal);
        return sink;
    }

    ImageResult<RgbaRows> rows(std::uint32_t width, std::uint32_t height) override {
        ++calls;
        width_ = width;
        height_ = height;
        form_.reset();
        if (options_.refusal) return std::unexpected(*options_.refusal);
        if (!options_.keep) return RgbaRows{};
        return place(4, 0);
    }

    std::optional<RgbaRows> raw_rows(std::uint32_t width, std::uint32_t height,
                                     const RawPixels& form) override {
        if (!options_.raw || !options_.keep || options_.refusal) return std::nullopt;
        ++calls;
        width_ = width;
        height_ = height;
        form_ = form;
        return place(form.bytes_per_pixel, height);
    }

    int calls = 0;
    // Whether the rows hold the decoder's own pixels, and their bytes each.
    bool took_raw() const { return form_.has_value(); }
    std::size_t pixel_bytes() const { return pixel_bytes_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

    // The pixels as RGBA, rows back to back.
    std::vector<std::uint8_t> rgba() const {
        std::vector<std::uint8_t> out(std::size_t{width_} * height_ * 4);
        const std::size_t row = std::size_t{width_} * pixel_bytes_;
        for (std::size_t y = 0; y < height_ && row > 0; ++y) {
            const std::uint8_t* from = buffer_.data() + y * stride_;
            std::uint8_t* to = out.data() + y * width_ * 4;
            if (form_)
                form_->convert(from, width_, to);
            else
                std::copy(from, from + row, to);
        }
        return out;
    }

    // Whether every byte between the rows still holds FILL.
    bool padding_untouched() const {
        const std::size_t row = std::size_t{width_} * pixel_bytes_;
        for (std::size_t y = 0; y < height_; ++y) {
            auto from = buffer_.begin() + static_cast<std::ptrdiff_t>(y * stride_ + row);
            auto to = buffer_.begin() + static_cast<std::ptrdiff_t>((y + 1) * stride_);
            if (!std::all_of(from, to, [](std::uint8_t b) { return b == FILL; })) return false;
        }
        return true;
    }

private:
    struct Options {
        std::size_t padding = 0;
        bool keep = true;
        bool raw = false;
        std::optional<ImageError> refusal;
    };

    // Rows of `pixel_bytes` bytes a pixel, then `slack` bytes past the last.
    RgbaRows place(std::size_t pixel_bytes, std::size_t slack) {
        pixel_bytes_ = pixel_bytes;
        stride_ = std::size_t{width_} * pixel_bytes + options_.padding;
        buffer_.assign(stride_ * height_ + slack, FILL);
        // Rows of no bytes still get an address.
        if (buffer_.empty()) buffer_.push_back(FILL);
        return RgbaRows{buffer_.data(), stride_, slack};
    }

    Options options_;
    std::optional<RawPixels> form_;
    std::uint32_t width_ = 0, height_ = 0;
    std::size_t pixel_bytes_ = 4;
    std::size_t stride_ = 0;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace vantrel::test
