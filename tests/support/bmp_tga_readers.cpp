// SPDX-License-Identifier: MIT
// BMP and TGA readers for the encoder tests.
#include "support/bmp_tga_readers.hpp"

#include <bit>
#include <cstring>

namespace vantrel::test {
namespace {

// Little-endian fields at a position, with the bounds checked by the caller.
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
    // The shift binds tighter than the OR, so bytes 0x34 0x12 give 0x34 | 0x1200 = 0x1234.
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
    // Each half is widened to unsigned 32 bits first, so shifting the upper half never reaches the
    // sign bit of an int.
    return std::uint32_t{u16(b, at)} | std::uint32_t{u16(b, at + 2)} << 16;
}

// T appears only in the return type, so callers must name it. A null error pointer drops the text
// but still refuses the file.
template <class T>
std::optional<T> refuse(std::string* error, const std::string& why) {
    if (error) *error = why;
    return std::nullopt;
}

// The 8-bit value of the channel a mask selects; a channel without a mask
// reads as `absent`. Masks must be one run of set bits.
bool mask_is_contiguous(std::uint32_t mask) {
    // Zero has to be handled first: countr_zero would give 32, and shifting a 32-bit value by 32
    // is undefined.
    if (mask == 0) return true;
    const std::uint32_t shifted = mask >> std::countr_zero(mask);
    // A run moved down to bit 0 is one less than a power of two, so adding 1 clears all its bits:
    // 0xFF & 0x100 is 0. A mask of 0x0500 shifts to 5, and 5 & 6 is 4, so it is refused.
    return (shifted & (shifted + 1)) == 0;
}

// Scales the selected bits to 0..255, rounding to nearest. With a 5-bit mask, 16 becomes (16 * 255
// + 15) / 31 = 132 and 31 becomes 255; 8-bit values come out unchanged. The product is taken in 64
// bits because a wide mask would overflow 32.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask, std::uint8_t absent) {
    if (mask == 0) return absent;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const std::uint32_t v = (pixel & mask) >> shift;
    // A full 32-bit mask needs its own case, as shifting by the whole width is undefined.
    const std::uint32_t max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    return static_cast<std::uint8_t>((std::uint64_t{v} * 255 + max / 2) / max);
}

constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_BITFIELDS = 3;
constexpr std::uint32_t BI_ALPHABITFIELDS = 6;

}  // namespace

// Checks run in the order that makes later reads valid: the minimum size covers the fixed fields,
// the header size covers the masks and colour space, and the pixel range covers the final loop.
// Fields are stored in the result as they are read, but a refusal returns none of them.
std::optional<BmpImage> read_bmp(std::span<const std::uint8_t> file, std::string* error) {
    if (file.size() < 14 + 40) return refuse<BmpImage>(error, "shorter than the two headers");
    if (file[0] != 'B' || file[1] != 'M') return refuse<BmpImage>(error, "no BM signature");
    if (u32(file, 2) != file.size()) return refuse<BmpImage>(error, "file size field differs from the file");
    const std::uint32_t pixel_offset = u32(file, 10);

    BmpImage im;
    im.info_header_size = u32(file, 14);
    if (im.info_header_size != 40 && im.info_header_size != 108 && im.info_header_size != 124)
        return refuse<BmpImage>(error, "unknown information header size");
    if (14 + std::size_t{im.info_header_size} > file.size())
        return refuse<BmpImage>(error, "information header runs past the file");
    im.width = static_cast<std::int32_t>(u32(file, 18));
    // The sign carries the row order: a stored 0xFFFFFFFE becomes -2, meaning two rows with the
    // top one first.
    im.height = static_cast<std::int32_t>(u32(file, 22));
    if (u16(file, 26) != 1) return refuse<BmpImage>(error, "planes is not 1");
    im.bits_per_pixel = u16(file, 28);
    im.compression = u32(file, 30);
    const std::uint32_t image_size = u32(file, 34);
    im.colours_used = u32(file, 46);
    if (im.width < 0) return refuse<BmpImage>(error, "negative width");
    if (im.bits_per_pixel != 32) return refuse<BmpImage>(error, "only 32 bits per pixel are read");

    std::size_t after_header = 14 + std::size_t{im.info_header_size};
    if (im.compression == BI_RGB) {
        // Blue, green, red and an unused byte.
        im.masks = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0};
    } else if (im.compression == BI_BITFIELDS || im.compression == BI_ALPHABITFIELDS) {
        // With three masks after a 40-byte header, the alpha mask stays zero and every pixel reads
        // as opaque.
        const std::size_t count = im.compression == BI_BITFIELDS ? 3 : 4;
        if (im.info_header_size == 40) {
            // Version 1 headers are followed by the masks.
            if (after_header + 4 * count > file.size()) return refuse<BmpImage>(error, "masks run past the file");
            for (std::size_t i = 0; i < count; ++i) im.masks[i] = u32(file, after_header + 4 * i);
            after_header += 4 * count;
        } else {
            // The larger headers hold all four masks themselves, so alpha is read even for
            // BI_BITFIELDS and after_header does not move.
            for (std::size_t i = 0; i < 4; ++i) im.masks[i] = u32(file, 54 + 4 * i);
        }
    } else {
        return refuse<BmpImage>(error, "unsupported compression");
    }
    for (std::uint32_t m : im.masks)
        if (!mask_is_contiguous(m)) return refuse<BmpImage>(error, "a mask is not one run of bits");
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = i + 1; j < 4; ++j)
            if (im.masks[i] & im.masks[j]) return refuse<BmpImage>(error, "masks overlap");
    if (im.info_header_size >= 108) {
        im.colour_space = u32(file, 70);
        // One non-zero byte among these 48 clears the flag for good.
        for (std::size_t at = 74; at < 122; ++at) im.colour_space_fields_zero &= file[at] == 0;
    }

    // A gap between the headers and the pixels is accepted; only an overlap is refused.
    if (pixel_offset < after_header) return refuse<BmpImage>(error, "pixels start inside the headers");
    // Widened before negating, since the negation of the lowest 32-bit height does not fit in 32
    // bits.
    const std::uint64_t rows = im.height < 0 ? -std::int64_t{im.height} : im.height;
    const std::uint64_t stride = std::uint64_t{static_cast<std::uint32_t>(im.width)} * 4;  // 32 bits: no padding
    // At most (2^33 - 4) * 2^31 = 2^64 - 2^33, so neither this product nor the later sum with the
    // 32-bit pixel offset can wrap.
    const std::uint64_t data_size = stride * rows;
    // A size field of zero is accepted with either kind of compression.
    if (image_size != 0 && image_size != data_size)
        return refuse<BmpImage>(error, "image size field differs from width x height");
    if (pixel_offset + data_size > file.size()) return refuse<BmpImage>(error, "pixels run past the file");
    im.extra_bytes = static_cast<std::size_t>(file.size() - pixel_offset - data_size);

    im.rgba.resize(data_size);
    for (std::uint64_t y = 0; y < rows; ++y) {
        // Positive heights store the bottom row first.
        const std::uint64_t stored = im.height > 0 ? rows - 1 - y : y;
        for (std::uint64_t x = 0; x < static_cast<std::uint32_t>(im.width); ++x) {
            const std::uint32_t px = u32(file, pixel_offset + stored * stride + x * 4);
            std::uint8_t* out = im.rgba.data() + (y * stride + x * 4);
            // Any channel without a mask becomes 255, which makes BI_RGB pixels opaque.
            for (std::size_t c = 0; c < 4; ++c) out[c] = channel(px, im.masks[c], 255);
        }
    }
    return im;
}

// Moves one position, `at`, past the header, image ID, colour map and pixels; what remains is
// counted as extra. Image type 0 succeeds with an empty rgba, whatever its width and height.
std::optional<TgaImage> read_tga(std::span<const std::uint8_t> file, std::string* error) {
    if (file.size() < 18) return refuse<TgaImage>(error, "shorter than the header");
    TgaImage im;
    im.id_length = file[0];
    im.colour_map_type = file[1];
    im.image_type = file[2];
    const std::uint16_t map_length = u16(file, 5);
    const std::uint8_t map_entry_bits = file[7];
    im.x_origin = u16(file, 8);
    im.y_origin = u16(file, 10);
    im.width = u16(file, 12);
    im.height = u16(file, 14);
    im.pixel_depth = file[16];
    const std::uint8_t descriptor = file[17];
    im.alpha_bits = descriptor & 0x0F;
    im.right_to_left = (descriptor & 0x10) != 0;
    im.top_to_bottom = (descriptor & 0x20) != 0;
    if (descriptor & 0xC0) return refuse<TgaImage>(error, "reserved descriptor bits set");
    if (im.colour_map_type > 1) return refuse<TgaImage>(error, "unknown colour map type");

    std::size_t at = 18 + im.id_length;
    // Entry sizes round up to whole bytes: 256 entries of 15 bits take 512 bytes. The map is
    // skipped, not decoded.
    if (im.colour_map_type == 1) at += std::size_t{map_length} * ((map_entry_bits + 7u) / 8u);
    if (at > file.size()) return refuse<TgaImage>(error, "image ID or colour map runs past the file");

    std::size_t pixel_bytes = 0;
    if (im.image_type == 2) {
        if (im.pixel_depth != 24 && im.pixel_depth != 32)
            return refuse<TgaImage>(error, "only 24 and 32 bits per pixel are read");
        const std::size_t bpp = im.pixel_depth / 8u;
        pixel_bytes = std::size_t{im.width} * im.height * bpp;
        if (at + pixel_bytes > file.size()) return refuse<TgaImage>(error, "pixels run past the file");
        im.rgba.resize(std::size_t{im.width} * im.height * 4);
        for (std::size_t y = 0; y < im.height; ++y) {
            // Output is always top row first, so with 4 rows stored bottom-up, output row 0 comes
            // from stored row 3.
            const std::size_t row = im.top_to_bottom ? y : im.height - 1 - y;
            for (std::size_t x = 0; x < im.width; ++x) {
                const std::size_t column = im.right_to_left ? im.width - 1 - x : x;
                // `at` must still point to the first pixel here; it is advanced only after the
                // loops.
                const std::uint8_t* p = file.data() + at + (row * im.width + column) * bpp;
                std::uint8_t* out = im.rgba.data() + (y * im.width + x) * 4;
                // Pixels are stored blue, green, red, so the first and third bytes swap places.
                out[0] = p[2];
                out[1] = p[1];
                out[2] = p[0];
                // The fourth byte is alpha only where the descriptor says so.
                out[3] = bpp == 4 && im.alpha_bits == 8 ? p[3] : 255;
            }
        }
    } else if (im.image_type != 0) {
        return refuse<TgaImage>(error, "unsupported image type");
    }
    at += pixel_bytes;
    im.extra_bytes = file.size() - at;
    static constexpr char FOOTER[] = "TRUEVISION-XFILE.";  // with its terminating zero: 18 bytes
    // Requiring 26 bytes after the pixels keeps pixel data from being taken for part of a footer.
    // The comparison covers the last 18 bytes, including the terminating zero.
    im.has_footer = im.extra_bytes >= 26 &&
                    std::memcmp(file.data() + file.size() - 18, FOOTER, sizeof FOOTER) == 0;
    return im;
}

}  // namespace vantrel::test
