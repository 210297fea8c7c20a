// SPDX-License-Identifier: MIT
#include "codec/still/tga_encoder.hpp"

#include <string>

#include "codec/encoder_bytes.hpp"

namespace vantrel {

namespace {

constexpr std::uint32_t MAX_SIDE = 65535;

ImageError too_large(const char* dimension, std::uint32_t value) {
    return ImageError::encoding(ImageFormat::Tga, std::string("the image ") + dimension + " value " +
                                           std::to_string(value) + " is above the largest value " +
                                           std::to_string(MAX_SIDE));
}

}  // namespace

ImageResult<void> encode_tga(OutputStream& out, const EncoderInput& image) {
    if (image.width > MAX_SIDE) return std::unexpected(too_large("width", image.width));
    if (image.height > MAX_SIDE) return std::unexpected(too_large("height", image.height));

    codec_detail::HeaderBytes header;
    if (image.width == 0 || image.height == 0) {
        // Image type 0: no image data at all.
        header.zeros(18);
        return header.write_to(out);
    }
    header.u8(0);   // image ID length
    header.u8(0);   // no colour map
    header.u8(2);   // uncompressed true colour
    header.zeros(5);  // colour map: first entry, length, entry size
    header.le16(0);   // X origin
    header.le16(0);   // Y origin
    header.le16(static_cast<std::uint16_t>(image.width));
    header.le16(static_cast<std::uint16_t>(image.height));
    header.u8(32);    // bits per pixel
    header.u8(0x28);  // 8 alpha bits, top-left origin
    if (auto r = header.write_to(out); !r) return r;
    return codec_detail::write_rows(out, image.rows, image.width, image.height, codec_detail::Channels::Bgra);
}

}  // namespace vantrel
