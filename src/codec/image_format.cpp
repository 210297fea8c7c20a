// SPDX-License-Identifier: MIT
// The table of image formats and the extension table.
#include "codec/image_format.hpp"

#include <array>
#include <cstddef>
#include <string>

#include "base/utf8.hpp"

namespace vantrel {
namespace {

// Answers which format an extension names, and each format's name and abilities, from two constant
// tables. An extension is lower-cased and searched for row by row, while a format's traits are
// found by using the enumerator's value as an index. Checks at compile time keep the rows
// consistent with the enumerations, which that unchecked indexing relies on.
struct FormatTraits {
    ImageFormat format;
    std::string_view name;
    bool readable;
    bool writable;
};

// One row per ImageFormat, in the enumeration's order. Only PNG is read;
// WebP, DDS, Radiance HDR and AVIF have no encoder.
constexpr std::array<FormatTraits, 13> FORMATS = {{
    {ImageFormat::Png, "PNG", true, true},
    {ImageFormat::Jpeg, "JPEG", false, true},
    {ImageFormat::Gif, "GIF", false, true},
    {ImageFormat::WebP, "WebP", false, false},
    {ImageFormat::Pnm, "PNM", false, true},
    {ImageFormat::Tiff, "TIFF", false, true},
    {ImageFormat::Tga, "TGA", false, true},
    {ImageFormat::Dds, "DDS", false, false},
    {ImageFormat::Bmp, "BMP", false, true},
    {ImageFormat::Ico, "ICO", false, true},
    {ImageFormat::Hdr, "Radiance HDR", false, false},
    {ImageFormat::Farbfeld, "farbfeld", false, true},
    {ImageFormat::Avif, "AVIF", false, false},
}};

// Compares each row's enumerator with its index, then the row count with the last enumerator plus
// one: Avif is 12, so 13 rows. An enumerator added after Avif has to take its place here.
constexpr bool rows_in_enum_order() {
    for (std::size_t i = 0; i < FORMATS.size(); ++i) {
        if (static_cast<std::size_t>(FORMATS[i].format) != i) return false;
    }
    return FORMATS.size() == static_cast<std::size_t>(ImageFormat::Avif) + 1;
}
static_assert(rows_in_enum_order(), "FORMATS must hold one row per ImageFormat, in order");

struct ExtensionEntry {
    std::string_view extension;  // lower case
    FormatChoice choice;
};

// The size must equal the number of rows written. With a larger size the spare rows would have an
// empty extension and format 0, so an empty extension would be found as Png.
constexpr std::array<ExtensionEntry, 19> EXTENSIONS = {{
    {"png", {ImageFormat::Png, std::nullopt}},
    {"jpg", {ImageFormat::Jpeg, std::nullopt}},
    {"jpeg", {ImageFormat::Jpeg, std::nullopt}},
    {"gif", {ImageFormat::Gif, std::nullopt}},
    {"webp", {ImageFormat::WebP, std::nullopt}},
    {"pbm", {ImageFormat::Pnm, PnmSubtype::Pbm}},
    {"pgm", {ImageFormat::Pnm, PnmSubtype::Pgm}},
    {"ppm", {ImageFormat::Pnm, PnmSubtype::Ppm}},
    {"pam", {ImageFormat::Pnm, PnmSubtype::Pam}},
    {"tif", {ImageFormat::Tiff, std::nullopt}},
    {"tiff", {ImageFormat::Tiff, std::nullopt}},
    {"tga", {ImageFormat::Tga, std::nullopt}},
    {"dds", {ImageFormat::Dds, std::nullopt}},
    {"bmp", {ImageFormat::Bmp, std::nullopt}},
    {"ico", {ImageFormat::Ico, std::nullopt}},
    {"hdr", {ImageFormat::Hdr, std::nullopt}},
    {"ff", {ImageFormat::Farbfeld, std::nullopt}},
    {"farbfeld", {ImageFormat::Farbfeld, std::nullopt}},
    {"avif", {ImageFormat::Avif, std::nullopt}},
}};

constexpr bool subtypes_only_for_pnm() {
    for (const ExtensionEntry& e : EXTENSIONS) {
        // Comparing the two bools covers both directions: a PNM row without a subtype fails, and
        // so does any other row with one.
        if ((e.choice.format == ImageFormat::Pnm) != e.choice.pnm_subtype.has_value()) return false;
    }
    return true;
}
static_assert(subtypes_only_for_pnm(), "every PNM extension names its subtype, no other does");

// The index is not checked, so format must be a declared enumerator. The reference is to a static
// table and stays valid.
const FormatTraits& traits(ImageFormat format) { return FORMATS[static_cast<std::size_t>(format)]; }

// Only A to Z are folded; every other byte stays as it is.
std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        // For example 'J' (74) becomes 74 - 65 + 97 = 106, 'j'. Bytes of multi-byte UTF-8
        // characters lie outside A to Z and pass unchanged.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

}  // namespace

std::optional<FormatChoice> format_for_extension(std::string_view extension) {
    if (!utf8::is_valid(extension)) return std::nullopt;
    const std::string lower = ascii_lower(extension);
    for (const ExtensionEntry& entry : EXTENSIONS) {
        // The whole string must match: "JPG" is folded to "jpg" and gives Jpeg without a subtype,
        // but ".jpg" with its dot finds nothing.
        if (entry.extension == lower) return entry.choice;
    }
    return std::nullopt;
}

std::string_view format_name(ImageFormat format) { return traits(format).name; }

bool is_readable(ImageFormat format) { return traits(format).readable; }

bool is_writable(ImageFormat format) { return traits(format).writable; }

}  // namespace vantrel
