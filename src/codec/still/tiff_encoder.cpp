// SPDX-License-Identifier: MIT
#include "codec/still/tiff_encoder.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "base/checked.hpp"
#include "codec/encoder_bytes.hpp"

namespace vantrel {

namespace {

enum FieldType : std::uint16_t { SHORT = 3, LONG = 4, RATIONAL = 5 };

constexpr std::uint64_t STRIP_TARGET_BYTES = 1'000'000;
constexpr std::uint32_t HEADER_SIZE = 8;
constexpr std::uint16_t ENTRY_COUNT = 13;
constexpr std::uint32_t IFD_SIZE = 2 + ENTRY_COUNT * 12 + 4;
// Values too long for their entry follow the directory in this order.
constexpr std::uint32_t BITS_OFFSET = HEADER_SIZE + IFD_SIZE;
constexpr std::uint32_t SAMPLE_FORMAT_OFFSET = BITS_OFFSET + 8;
constexpr std::uint32_t XRES_OFFSET = SAMPLE_FORMAT_OFFSET + 8;
constexpr std::uint32_t YRES_OFFSET = XRES_OFFSET + 8;
constexpr std::uint32_t ARRAYS_OFFSET = YRES_OFFSET + 8;

void entry(codec_detail::HeaderBytes& h, std::uint16_t tag, FieldType type, std::uint32_t count,
           std::uint32_t value) {
    h.le16(tag);
    h.le16(type);
    h.le32(count);
    if (type == SHORT && count == 1) {
        h.le16(static_cast<std::uint16_t>(value));
        h.le16(0);
    } else {
        h.le32(value);
    }
}

}  // namespace

ImageResult<void> encode_tiff(OutputStream& out, const EncoderInput& image) {
    // Rows per strip are derived from the row size, and a directory needs at
    // least one strip: an empty image cannot be described.
    if (image.width == 0) return std::unexpected(ImageError::encoding(ImageFormat::Tiff, "Zero width not allowed"));
    if (image.height == 0) return std::unexpected(ImageError::encoding(ImageFormat::Tiff, "Zero height not allowed"));

    // A 32-bit width times 4 and a 32-bit row count stay far below 2^64.
    const std::uint64_t row_bytes = std::uint64_t{image.width} * 4;
    const std::uint64_t rows_per_strip = (STRIP_TARGET_BYTES + row_bytes - 1) / row_bytes;
    const std::uint64_t strips = (image.height + rows_per_strip - 1) / rows_per_strip;
    const std::uint64_t arrays_size = strips > 1 ? strips * 8 : 0;
    const std::uint64_t data_offset = ARRAYS_OFFSET + arrays_size;
    const std::optional<std::uint64_t> data_size = checked::mul(row_bytes, std::uint64_t{image.height});
    const std::optional<std::uint64_t> file_size =
        data_size ? checked::add(data_offset, *data_size) : std::nullopt;
    // Every offset of a classic TIFF file is 32 bits wide.
    if (!file_size || *file_size > UINT32_MAX) {
        return std::unexpected(ImageError::encoding(ImageFormat::Tiff, "the image is too large for a TIFF file"));
    }
    const auto n = static_cast<std::uint32_t>(strips);
    const auto rps = static_cast<std::uint32_t>(rows_per_strip);
    const auto strip_bytes = static_cast<std::uint32_t>(std::min(rows_per_strip, std::uint64_t{image.height}) * row_bytes);
    const auto last_bytes =
        static_cast<std::uint32_t>(*data_size - (strips - 1) * rows_per_strip * row_bytes);
    const auto first_offset = static_cast<std::uint32_t>(data_offset);

    codec_detail::HeaderBytes h;
    h.text("II");
    h.le16(42);
    h.le32(HEADER_SIZE);

    h.le16(ENTRY_COUNT);
    entry(h, 256, LONG, 1, image.width);
    entry(h, 257, LONG, 1, image.height);
    entry(h, 258, SHORT, 4, BITS_OFFSET);
    entry(h, 259, SHORT, 1, 1);  // no compression
    entry(h, 262, SHORT, 1, 2);  // RGB
    entry(h, 273, LONG, n, n > 1 ? ARRAYS_OFFSET : first_offset);
    entry(h, 277, SHORT, 1, 4);
    entry(h, 278, LONG, 1, rps);
    entry(h, 279, LONG, n, n > 1 ? ARRAYS_OFFSET + 4 * n : last_bytes);
    entry(h, 282, RATIONAL, 1, XRES_OFFSET);
    entry(h, 283, RATIONAL, 1, YRES_OFFSET);
    entry(h, 296, SHORT, 1, 1);  // no resolution unit
    entry(h, 339, SHORT, 4, SAMPLE_FORMAT_OFFSET);
    h.le32(0);  // no further directory

    for (int i = 0; i < 4; ++i) h.le16(8);  // bits per sample
    for (int i = 0; i < 4; ++i) h.le16(1);  // unsigned integer samples
    h.le32(1);  // X resolution 1/1
    h.le32(1);
    h.le32(1);  // Y resolution 1/1
    h.le32(1);
    if (n > 1) {
        for (std::uint32_t i = 0; i < n; ++i) h.le32(first_offset + i * strip_bytes);
        for (std::uint32_t i = 0; i + 1 < n; ++i) h.le32(strip_bytes);
        h.le32(last_bytes);
    }
    if (auto r = h.write_to(out); !r) return r;
    // The strips lie one after the other, so the rows go out in order.
    return codec_detail::write_rows(out, image.rows, image.width, image.height, codec_detail::Channels::Rgba);
}

}  // namespace vantrel
