// SPDX-License-Identifier: MIT
#include "other_encodings.hpp"

#include "codec/still/bmp_encoder.hpp"
#include "codec/gif/gif_encoder.hpp"
#include "codec/still/ico_encoder.hpp"
#include "codec/still/jpeg_encoder.hpp"
#include "codec/still/pam_encoder.hpp"
#include "codec/png/png_encoder.hpp"
#include "codec/still/tga_encoder.hpp"
#include "codec/still/tiff_encoder.hpp"

namespace vantrel {

// Picks the encoder by format, and for Pnm by subtype as well, then returns its result as it
// stands. A combination that cannot be written comes back as an error value made here, with out
// untouched. The error kind tells the reasons apart: a parameter or colour error when the format
// cannot hold these pixels, an unsupported-format error when it has no encoder here.
ImageResult<void> encode_other(OutputFormat format, PnmSubtype subtype, OutputStream& out,
                               const EncoderInput& image) {
    switch (format) {
        case OutputFormat::Png: return encode_png(out, image);
        case OutputFormat::Jpeg: return encode_jpeg(out, image);
        case OutputFormat::Gif: return encode_gif(out, image);
        case OutputFormat::Pnm:
            switch (subtype) {
                case PnmSubtype::Pbm:
                case PnmSubtype::Pgm:
                case PnmSubtype::Ppm:
                    // Bitmaps and graymaps hold grey samples only, pixmaps RGB
                    // without alpha.
                    return std::unexpected(
                        ImageError::parameter("Color type can not be represented in the chosen format"));
                // A Pnm output without a subtype is written as PAM, the one member of the family
                // here that takes the image's alpha.
                case PnmSubtype::Pam:
                case PnmSubtype::None: return encode_pam(out, image);
            }
            // Reached when subtype holds none of the five enumerators; control then goes to the
            // final return.
            break;
        case OutputFormat::Tiff: return encode_tiff(out, image);
        case OutputFormat::Tga: return encode_tga(out, image);
        case OutputFormat::Bmp: return encode_bmp(out, image);
        case OutputFormat::Ico: return encode_ico(out, image);
        case OutputFormat::Farbfeld:
            // Farbfeld samples are 16 bits wide.
            return std::unexpected(ImageError::unsupported_color("farbfeld", "Rgba8"));
        case OutputFormat::WebP: return std::unexpected(ImageError::unsupported_format("WebP"));
        case OutputFormat::Dds: return std::unexpected(ImageError::unsupported_format("DDS"));
        case OutputFormat::Hdr: return std::unexpected(ImageError::unsupported_format("HDR"));
        case OutputFormat::Avif: return std::unexpected(ImageError::unsupported_format("AVIF"));
    }
    // Every listed format returns above, apart from Pnm with an unlisted subtype. This line also
    // catches a format value outside the enum, which would otherwise run off the end of a non-void
    // function.
    return std::unexpected(ImageError::unsupported_unknown());
}

}  // namespace vantrel
