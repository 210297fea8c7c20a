// SPDX-License-Identifier: MIT
// The dispatch from a format to its encoder.
#include "encoder_choice.hpp"

#include <string>

#include "codec/gif/gif_encoder.hpp"
#include "codec/png/png_encoder.hpp"
#include "codec/still/bmp_encoder.hpp"
#include "codec/still/ico_encoder.hpp"
#include "codec/still/jpeg_encoder.hpp"
#include "codec/still/pam_encoder.hpp"
#include "codec/still/tga_encoder.hpp"
#include "codec/still/tiff_encoder.hpp"

namespace vantrel {

// Hands the image to the encoder that matches choice.format and returns that encoder's result
// unchanged, so a failure reaches the caller as the encoder reported it. Refusals are built here
// as error values and leave out untouched. The subtype is read for Pnm alone; the other formats
// ignore it.
ImageResult<void> encode_image(const FormatChoice& choice, OutputStream& out,
                               const EncoderInput& image) {
    switch (choice.format) {
        case ImageFormat::Png: return encode_png(out, image);
        case ImageFormat::Jpeg: return encode_jpeg(out, image);
        case ImageFormat::Gif: return encode_gif(out, image);
        case ImageFormat::Pnm:
            // Any subtype but Pam goes on to the refusal below, so a subtype added to the enum is
            // refused until it is handled here.
            if (choice.pnm_subtype == PnmSubtype::Pam) return encode_pam(out, image);
            // Bitmaps and graymaps hold grey samples only, pixmaps RGB
            // without alpha.
            return std::unexpected(
                ImageError::parameter("Color type can not be represented in the chosen format"));
        case ImageFormat::Tiff: return encode_tiff(out, image);
        case ImageFormat::Tga: return encode_tga(out, image);
        case ImageFormat::Bmp: return encode_bmp(out, image);
        case ImageFormat::Ico: return encode_ico(out, image);
        case ImageFormat::Farbfeld:
            // Farbfeld samples are 16 bits wide.
            return std::unexpected(
                ImageError::unsupported_color(std::string(format_name(choice.format)), "Rgba8"));
        // These four share the refusal after the switch, which gets its text from format_name; a
        // value without a case ends there too.
        case ImageFormat::WebP:
        case ImageFormat::Dds:
        case ImageFormat::Hdr:
        case ImageFormat::Avif: break;
    }
    return std::unexpected(ImageError::unsupported_format(std::string(format_name(choice.format))));
}

}  // namespace vantrel
