// SPDX-License-Identifier: MIT
#include "codec/still/bmp_encoder.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/checked.hpp"
#include "codec/encoder_bytes.hpp"

namespace vantrel {

namespace {

constexpr std::uint32_t FILE_HEADER_SIZE = 14;
constexpr std::uint32_t INFO_HEADER_SIZE = 108;
constexpr std::uint32_t PIXEL_OFFSET = FILE_HEADER_SIZE + INFO_HEADER_SIZE;
constexpr std::uint32_t LCS_SRGB = 0x73524742;  // 'sRGB'
constexpr std::uint32_t BI_BITFIELDS = 3;

}  // namespace

ImageResult<void> encode_bmp(OutputStream& out, const EncoderInput& image) {
    const std::optional<std::size_t> data_size = checked::size_product(image.width, image.height, 4u);
    const std::optional<std::size_t> file_size =
        data_size ? checked::add(*data_size, std::size_t{PIXEL_OFFSET}) : std::nullopt;
    // The header stores width and height as signed values; a value above the
    // signed range would turn into a negative size (or a top-down image).
    if (!file_size || *file_size > UINT32_MAX || image.width > INT32_MAX || image.height > INT32_MAX) {
        return std::unexpected(ImageError::dimension_mismatch());
    }

    codec_detail::HeaderBytes header;
    header.text("BM");
    header.le32(static_cast<std::uint32_t>(*file_size));
    header.le16(0);
    header.le16(0);
    header.le32(PIXEL_OFFSET);

    header.le32(INFO_HEADER_SIZE);
    header.le32(image.width);
    header.le32(image.height);  // positive: rows run bottom-up
    header.le16(1);             // planes
    header.le16(32);            // bits per pixel
    header.le32(BI_BITFIELDS);
    header.le32(static_cast<std::uint32_t>(*data_size));
    header.le32(0);  // horizontal resolution
    header.le32(0);  // vertical resolution
    header.le32(0);  // colours used
    header.le32(0);  // important colours
    header.le32(0x00FF0000);  // red mask
    header.le32(0x0000FF00);  // green mask
    header.le32(0x000000FF);  // blue mask
    header.le32(0xFF000000);  // alpha mask
    header.le32(LCS_SRGB);
    header.zeros(36 + 12);  // end points and gamma values
    if (auto r = header.write_to(out); !r) return r;

    return codec_detail::write_rows(out, image.rows, image.width, image.height, codec_detail::Channels::Bgra,
                                    codec_detail::RowOrder::BottomUp);
}

}  // namespace vantrel
