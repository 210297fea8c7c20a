// SPDX-License-Identifier: MIT
#include "strip_writing.hpp"

#include <array>

#include "base/console.hpp"
#include "base/io.hpp"
#include "base/paths.hpp"
#include "codec/png/png_encoder.hpp"

namespace vantrel {

namespace {

struct ExtensionEntry {
    std::string_view extension;  // lower case
    OutputFormat format;
    PnmSubtype subtype;
};

constexpr std::array<ExtensionEntry, 19> EXTENSION_TABLE = {{
    {"png", OutputFormat::Png, PnmSubtype::None},
    {"jpg", OutputFormat::Jpeg, PnmSubtype::None},
    {"jpeg", OutputFormat::Jpeg, PnmSubtype::None},
    {"gif", OutputFormat::Gif, PnmSubtype::None},
    {"webp", OutputFormat::WebP, PnmSubtype::None},
    {"pbm", OutputFormat::Pnm, PnmSubtype::Pbm},
    {"pgm", OutputFormat::Pnm, PnmSubtype::Pgm},
    {"ppm", OutputFormat::Pnm, PnmSubtype::Ppm},
    {"pam", OutputFormat::Pnm, PnmSubtype::Pam},
    {"tif", OutputFormat::Tiff, PnmSubtype::None},
    {"tiff", OutputFormat::Tiff, PnmSubtype::None},
    {"tga", OutputFormat::Tga, PnmSubtype::None},
    {"dds", OutputFormat::Dds, PnmSubtype::None},
    {"bmp", OutputFormat::Bmp, PnmSubtype::None},
    {"ico", OutputFormat::Ico, PnmSubtype::None},
    {"hdr", OutputFormat::Hdr, PnmSubtype::None},
    {"ff", OutputFormat::Farbfeld, PnmSubtype::None},
    {"farbfeld", OutputFormat::Farbfeld, PnmSubtype::None},
    {"avif", OutputFormat::Avif, PnmSubtype::None},
}};

// The formats the table knows but that cannot be written, by name.
const char* unwritable_format_name(OutputFormat format) {
    switch (format) {
        case OutputFormat::WebP: return "WebP";
        case OutputFormat::Dds: return "DDS";
        case OutputFormat::Hdr: return "Radiance HDR";
        case OutputFormat::Avif: return "AVIF";
        default: return nullptr;
    }
}

// Only A to Z are folded; every other byte stays as it is.
std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

ImageResult<void> encode(const FormatChoice& choice, OutputStream& out, const EncoderInput& image) {
    if (choice.format == OutputFormat::Png) return encode_png(out, image);
    return encode_other(choice.format, choice.subtype, out, image);
}

}  // namespace

std::optional<FormatChoice> format_for_extension(std::string_view extension) {
    if (!paths::is_valid_utf8(extension)) return std::nullopt;
    const std::string lower = ascii_lower(extension);
    for (const ExtensionEntry& entry : EXTENSION_TABLE) {
        if (entry.extension == lower) return FormatChoice{entry.format, entry.subtype};
    }
    return std::nullopt;
}

ImageResult<void> write_image_file(const std::string& path, const EncoderInput& image) {
    // The extension is settled before the file is touched, so a refused one
    // leaves whatever is at the path as it was.
    const std::optional<std::string_view> extension = paths::extension(path);
    if (!extension) return std::unexpected(ImageError::unsupported_unknown());
    const std::optional<FormatChoice> choice = format_for_extension(*extension);
    if (!choice) return std::unexpected(ImageError::unsupported_extension(std::string(*extension)));
    if (const char* name = unwritable_format_name(choice->format)) {
        return std::unexpected(ImageError::unsupported_format(name));
    }

    auto file = FileWriter::create(path);
    if (!file) return std::unexpected(ImageError::io(file.error()));
    OutputStream out(*file);
    if (auto encoded = encode(*choice, out, image); !encoded) {
        // What the encoder wrote before it failed still goes out; the file
        // stays as it is and the encoder's error is the one reported.
        (void)out.flush();
        (void)file->close();
        return encoded;
    }
    if (auto r = out.flush(); !r) return std::unexpected(ImageError::io(r.error()));
    if (auto r = file->close(); !r) return std::unexpected(ImageError::io(r.error()));
    return {};
}

void save_strip(const std::string& output_path, const StripImage& strip, Where where) {
    const EncoderInput image{strip.pixels.span(), strip.width, strip.height, PixelLayout::Rgba8};
    if (auto written = write_image_file(output_path, image); !written) {
        fatal_failed_result(written.error().describe(), where);
    }
    if (!paths::is_valid_utf8(output_path)) fatal_absent_value(where);
    print_line(StdStream::Stdout, "Animation frames exported to file at " + output_path, where);
}

}  // namespace vantrel
