// SPDX-License-Identifier: MIT
#include "codec/still/ico_encoder.hpp"

#include "codec/encoder_bytes.hpp"
#include "codec/png/png_encoder.hpp"

namespace vantrel {

namespace {

constexpr std::uint32_t MAX_SIDE = 256;
constexpr std::uint32_t IMAGE_OFFSET = 6 + 16;

// The directory stores a side as one byte; 0 stands for 256.
bool side_fits(std::uint32_t side) { return side >= 1 && side <= MAX_SIDE; }
std::uint8_t side_byte(std::uint32_t side) { return static_cast<std::uint8_t>(side & 0xFF); }

ImageError bad_dimensions() {
    return ImageError::io(IoKind::InvalidData,
                          "Invalid ICO dimensions (width and height must be between 1 and 256)");
}

}  // namespace

ImageResult<void> encode_ico(OutputStream& out, const EncoderInput& image) {
    auto encoded = encode_png_to_memory(image);
    if (!encoded) return std::unexpected(std::move(encoded.error()));
    const std::vector<std::uint8_t>& png = *encoded;

    codec_detail::HeaderBytes dir;
    dir.le16(0);  // reserved
    dir.le16(1);  // icon
    dir.le16(1);  // one image
    if (auto r = dir.write_to(out); !r) return r;

    if (!side_fits(image.width)) return std::unexpected(bad_dimensions());
    if (auto r = out.write_byte(side_byte(image.width)); !r) {
        return std::unexpected(ImageError::io(r.error()));
    }
    if (!side_fits(image.height)) return std::unexpected(bad_dimensions());

    codec_detail::HeaderBytes entry;
    entry.u8(side_byte(image.height));
    entry.u8(0);   // no palette
    entry.u8(0);   // reserved
    entry.le16(0);   // colour planes
    entry.le16(32);  // bits per pixel
    // A PNG of at most 256 x 256 pixels is far below 4 GiB.
    entry.le32(static_cast<std::uint32_t>(png.size()));
    entry.le32(IMAGE_OFFSET);
    if (auto r = entry.write_to(out); !r) return r;
    return io_result(out.write(png));
}

}  // namespace vantrel
