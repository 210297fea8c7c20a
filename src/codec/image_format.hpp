// SPDX-License-Identifier: MIT
// The image formats the program knows: the extension table, the name each
// format is shown by in messages, and what the program does with it (read
// it, write it, or recognise it only to refuse it).
#pragma once

#include <optional>
#include <string_view>

namespace vantrel {

enum class ImageFormat {
    Png, Jpeg, Gif, WebP, Pnm, Tiff, Tga, Dds, Bmp, Ico, Hdr, Farbfeld, Avif,
};

// The subtypes of the PNM family, told apart by the extension.
enum class PnmSubtype { Pbm, Pgm, Ppm, Pam };

// What an extension names: a format, and for PNM its subtype.
struct FormatChoice {
    ImageFormat format;
    std::optional<PnmSubtype> pnm_subtype;  // set exactly when format is Pnm
};

// Looks an extension up in the extension table after ASCII lower-casing (only
// A to Z are folded); none when it is not valid UTF-8 or not in the table.
std::optional<FormatChoice> format_for_extension(std::string_view extension);

// The format's name as messages show it ("PNG", "Radiance HDR", "farbfeld").
std::string_view format_name(ImageFormat format);

// Whether the image-file reader decodes the format.
bool is_readable(ImageFormat format);

// Whether the image-file writer hands the format to an encoder. The others
// are recognised by their extension and refused before any file is created.
bool is_writable(ImageFormat format);

}  // namespace vantrel
