// SPDX-License-Identifier: MIT
#include "codec/png/png_rgba.hpp"

#include <bit>
#include <cstring>

#include "codec/png/png_chunks.hpp"
#include "codec/png/png_rgba_ssse3.hpp"

namespace vantrel::png {
namespace {

// Picks, from an image's header, palette and transparency, the function that converts its rows,
// together with the table or key that function reads. plan_rgba branches on colour type and fills
// one RgbaExpansion; plan_own_form calls it too, but pairs a narrowing step with an expansion
// planned for the narrowed layout. A row function must be given the context planned with it,
// because table and key hold different things for different depths. The row functions keep no
// state, so rows can be converted in any order.
constexpr std::uint32_t OPAQUE =
    std::endian::native == std::endian::little ? 0xFF000000u : 0x000000FFu;

void put(std::uint8_t* out, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}

// Stored values of up to 8 bits, each replaced by its table entry. Below 8
// bits a byte holds several values, the first in its high bits.
template <unsigned DEPTH>
void rgba_lookup(const RgbaContext& c, const std::uint8_t* __restrict raw, std::size_t n,
                 std::uint8_t* __restrict out) {
    const std::uint8_t* table = c.table.data();
    // At 8 bits each byte is itself the index, so no shifting is needed.
    if constexpr (DEPTH == 8) {
        for (std::size_t i = 0; i < n; ++i) std::memcpy(out + 4 * i, table + 4 * raw[i], 4);
    } else {
        constexpr unsigned PER_BYTE = 8 / DEPTH;
        constexpr unsigned MASK = (1u << DEPTH) - 1;
        const std::size_t whole = n / PER_BYTE;
        for (std::size_t b = 0; b < whole; ++b, out += 4 * PER_BYTE) {
            const unsigned v = raw[b];
            // With DEPTH 2 the byte 0x1B (00 01 10 11) is shifted by 6, 4, 2 and 0 and gives
            // entries 0, 1, 2 and 3.
            for (unsigned k = 0; k < PER_BYTE; ++k)
                std::memcpy(out + 4 * k, table + 4 * ((v >> (8 - DEPTH * (k + 1))) & MASK), 4);
        }
        const std::size_t rest = n % PER_BYTE;
        // A width that does not fill its last byte uses only that byte's high bits: 10 pixels at
        // depth 1 are one whole byte and the top 2 bits of the next. With no rest, raw[whole]
        // would lie past the row, so it must not be read.
        if (rest > 0) {
            const unsigned v = raw[whole];
            for (unsigned k = 0; k < rest; ++k)
                std::memcpy(out + 4 * k, table + 4 * ((v >> (8 - DEPTH * (k + 1))) & MASK), 4);
        }
    }
}

// Grey spread over red, green and blue by one multiplication per pixel.
void rgba_gray8(const RgbaContext&, const std::uint8_t* __restrict raw, std::size_t n,
                std::uint8_t* __restrict out) {
    constexpr bool LITTLE = std::endian::native == std::endian::little;
    constexpr std::uint32_t SPREAD = LITTLE ? 0x00010101u : 0x01010100u;
    for (std::size_t i = 0; i < n; ++i) {
        // The product of a byte and SPREAD never carries from one byte into the next: 0x7F gives
        // 0x7F7F7F on a little-endian machine, and OPAQUE then fills the one byte left at 0, which
        // is the fourth in memory in either byte order.
        const std::uint32_t v = raw[i] * SPREAD | OPAQUE;
        std::memcpy(out + 4 * i, &v, 4);
    }
}

void rgba_gray16(const RgbaContext&, const std::uint8_t* __restrict raw, std::size_t n,
                 std::uint8_t* __restrict out) {
    // Samples are stored high byte first, so raw[2 * i] is the high byte. The low byte is dropped
    // without rounding: 0x12FF becomes 0x12.
    for (std::size_t i = 0; i < n; ++i) put(out + 4 * i, raw[2 * i], raw[2 * i], raw[2 * i], 255);
}

void rgba_gray16_key(const RgbaContext& c, const std::uint8_t* __restrict raw, std::size_t n,
                     std::uint8_t* __restrict out) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = raw + 2 * i;
        // The comparison needs both bytes: with a key of 0x1234, the sample 0x1235 shows the same
        // grey 0x12 but stays opaque.
        put(out + 4 * i, p[0], p[0], p[0], be16(p) == c.key[0] ? 0 : 255);
    }
}

void rgba_gray_alpha8(const RgbaContext&, const std::uint8_t* __restrict raw, std::size_t n,
                      std::uint8_t* __restrict out) {
    for (std::size_t i = 0; i < n; ++i)
        put(out + 4 * i, raw[2 * i], raw[2 * i], raw[2 * i], raw[2 * i + 1]);
}

void rgba_gray_alpha16(const RgbaContext&, const std::uint8_t* __restrict raw, std::size_t n,
                       std::uint8_t* __restrict out) {
    // Of a pixel's 4 bytes, 0 and 2 are the high bytes of grey and of alpha.
    for (std::size_t i = 0; i < n; ++i)
        put(out + 4 * i, raw[4 * i], raw[4 * i], raw[4 * i], raw[4 * i + 2]);
}

// Each pixel but the row's last is read as 4 bytes (its own 3 and the first
// of the next pixel) and stored with the fourth byte set to 255.
void rgba_rgb8(const RgbaContext&, const std::uint8_t* __restrict raw, std::size_t n,
               std::uint8_t* __restrict out) {
    // Without this return, n - 1 below would wrap round for an empty row.
    if (n == 0) return;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        std::uint32_t v = 0;
        std::memcpy(&v, raw + 3 * i, 4);
        // The fourth byte loaded is the next pixel's red; setting all its bits makes it 255
        // whatever it was.
        v |= OPAQUE;
        std::memcpy(out + 4 * i, &v, 4);
    }
    // A 4-byte load here would read one byte past the row, so the last pixel is written byte by
    // byte.
    const std::uint8_t* p = raw + 3 * (n - 1);
    put(out + 4 * (n - 1), p[0], p[1], p[2], 255);
}

void rgba_rgb8_key(const RgbaContext& c, const std::uint8_t* __restrict raw, std::size_t n,
                   std::uint8_t* __restrict out) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = raw + 3 * i;
        // The key entries hold 8-bit values here, put there by plan_rgb; all three must match for
        // the pixel to become transparent.
        const bool clear = p[0] == c.key[0] && p[1] == c.key[1] && p[2] == c.key[2];
        put(out + 4 * i, p[0], p[1], p[2], clear ? 0 : 255);
    }
}

void rgba_rgb16(const RgbaContext&, const std::uint8_t* __restrict raw, std::size_t n,
                std::uint8_t* __restrict out) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = raw + 6 * i;
        put(out + 4 * i, p[0], p[2], p[4], 255);
    }
}

void rgba_rgb16_key(const RgbaContext& c, const std::uint8_t* __restrict raw, std::size_t n,
                    std::uint8_t* __restrict out) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = raw + 6 * i;
        // Whole 16-bit samples are compared, though only their high bytes are written below, so a
        // pixel that differs from the key just in a low byte stays opaque.
        const bool clear =
            be16(p) == c.key[0] && be16(p + 2) == c.key[1] && be16(p + 4) == c.key[2];
        put(out + 4 * i, p[0], p[2], p[4], clear ? 0 : 255);
    }
}

void rgba_rgba8(const RgbaContext&, const std::uint8_t* __restrict raw, std::size_t n,
                std::uint8_t* __restrict out) {
    // memcpy demands valid pointers even for a length of 0, so an empty row skips it.
    if (n > 0) std::memcpy(out, raw, 4 * n);
}

void rgba_rgba16(const RgbaContext&, const std::uint8_t* __restrict raw, std::size_t n,
                 std::uint8_t* __restrict out) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = raw + 8 * i;
        put(out + 4 * i, p[0], p[2], p[4], p[6]);
    }
}

RgbaRowFn lookup_for(unsigned depth) {
    switch (depth) {
        case 1: return rgba_lookup<1>;
        case 2: return rgba_lookup<2>;
        case 4: return rgba_lookup<4>;
        default: return rgba_lookup<8>;
    }
}

// ---------------------------------------------------------------------------
// Own forms: from an unfiltered row to the pixels a frame store keeps.

// Values of DEPTH bits (1, 2 or 4), the first in a byte's high bits, to one
// byte each.
template <unsigned DEPTH>
void own_unpack(const RgbaContext&, const std::uint8_t* __restrict raw, std::size_t n,
                std::uint8_t* __restrict out) {
    constexpr unsigned PER_BYTE = 8 / DEPTH;
    constexpr unsigned MASK = (1u << DEPTH) - 1;
    for (std::size_t i = 0; i < n; ++i) {
        // With DEPTH 4, even pixels are shifted by 4 and odd ones by 0, so 0xA3 becomes 0x0A and
        // 0x03. The values are not scaled to 8 bits: they serve as indices into the table of the
        // stored depth.
        const unsigned shift = 8 - DEPTH * (static_cast<unsigned>(i % PER_BYTE) + 1);
        out[i] = static_cast<std::uint8_t>((raw[i / PER_BYTE] >> shift) & MASK);
    }
}

// 16-bit samples, CHANNELS a pixel, to their high bytes.
template <unsigned CHANNELS>
void own_high_bytes(const RgbaContext&, const std::uint8_t* __restrict raw, std::size_t n,
                    std::uint8_t* __restrict out) {
    // The loop counts samples, not pixels, as each sample shrinks from 2 bytes to 1 whatever
    // channel it belongs to.
    for (std::size_t i = 0; i < n * CHANNELS; ++i) out[i] = raw[2 * i];
}

// 16-bit grey to 8-bit grey and alpha, the key (compared with the whole
// sample) transparent.
void own_gray16_key(const RgbaContext& c, const std::uint8_t* __restrict raw, std::size_t n,
                    std::uint8_t* __restrict out) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = raw + 2 * i;
        out[2 * i] = p[0];
        // Alpha has to be settled here, since the low byte that tells the key from its neighbours
        // is lost in the output.
        out[2 * i + 1] = be16(p) == c.key[0] ? 0 : 255;
    }
}

RgbaRowFn high_bytes_for(unsigned channels) {
    switch (channels) {
        case 1: return own_high_bytes<1>;
        case 2: return own_high_bytes<2>;
        case 3: return own_high_bytes<3>;
        default: return own_high_bytes<4>;
    }
}

// ---------------------------------------------------------------------------
// Plans

// The loops that have builds for newer levels.
struct RgbaLoops {
    // The initialisers below fill these by position, and all four have the same type, so a changed
    // order here would still compile but pick the wrong loops.
    RgbaRowFn rgb8, gray_alpha8, rgb16, rgba16;
};

constexpr RgbaLoops PORTABLE_LOOPS = {rgba_rgb8, rgba_gray_alpha8, rgba_rgb16, rgba_rgba16};
#if VANTREL_PNG_RGBA_SSSE3
constexpr cpu::PerLevel<RgbaLoops> LOOPS(PORTABLE_LOOPS,
                                          RgbaLoops{rgba_rgb8_ssse3, rgba_gray_alpha8_ssse3,
                                                    rgba_rgb16_ssse3, rgba_rgba16_ssse3});
#else
constexpr cpu::PerLevel<RgbaLoops> LOOPS(PORTABLE_LOOPS);
#endif

// Whether a 16-bit tRNS key can match a pixel: a longer chunk than the
// colour type's samples matches none.
bool key_matches(const Header& h, const Transparency& trns) {
    // The limits are one 2-byte value per sample: three for RGB, one for grey. The plans consult
    // this only at depth 16; at lower depths they go by trns.present alone.
    return trns.present && trns.length <= (h.color_type == RGB ? 6u : 2u);
}

// Grey levels scaled from the stored depth to 8 bits; with a key, the level
// equal to the low byte of the tRNS value is transparent.
void plan_gray(RgbaExpansion& e, const Header& h, const Transparency& trns) {
    if (h.depth == 16) {
        const bool keyed = key_matches(h, trns);
        e.row = keyed ? rgba_gray16_key : rgba_gray16;
        if (keyed) e.context.key[0] = be16(trns.bytes.data());
        return;
    }
    const unsigned levels = 1u << h.depth;
    // The division is exact for each depth: 255, 85, 17 and 1 for 1, 2, 4 and 8 bits, so the top
    // level always becomes 255.
    const unsigned scale = 255 / (levels - 1);
    for (unsigned v = 0; v < levels; ++v) {
        const auto g = static_cast<std::uint8_t>(v * scale);
        // A low byte above the top level matches nothing: at depth 2, a value of 9 leaves levels 0
        // to 3 opaque.
        const bool clear = trns.present && v == trns.bytes[1];
        put(e.context.table.data() + 4 * v, g, g, g, clear ? 0 : 255);
    }
    // Only 8-bit grey without a key can do without the table; with a key, the table is what
    // carries the transparent level.
    e.row = h.depth == 8 && !trns.present ? rgba_gray8 : lookup_for(h.depth);
}

void plan_rgb(RgbaExpansion& e, const Header& h, const Transparency& trns,
              const RgbaLoops& loops) {
    RgbaContext& c = e.context;
    if (h.depth == 16) {
        const bool keyed = key_matches(h, trns);
        e.row = keyed ? rgba_rgb16_key : loops.rgb16;
        if (keyed)
            for (int i = 0; i < 3; ++i) c.key[i] = be16(trns.bytes.data() + 2 * i);
        return;
    }
    e.row = trns.present ? rgba_rgb8_key : loops.rgb8;
    // The key's values are 2 bytes each, high byte first, so bytes 1, 3 and 5 are the low bytes of
    // red, green and blue.
    if (trns.present)
        for (int i = 0; i < 3; ++i) c.key[i] = trns.bytes[2 * i + 1];
}

// Missing palette entries are (0, 0, 0); missing alphas 255.
void plan_indexed(RgbaExpansion& e, const Header& h, std::span<const std::uint8_t> palette,
                  const Transparency& trns) {
    // All 256 entries are set, so any index a row can hold finds an opaque black entry at worst
    // where neither palette nor alpha was given.
    for (std::size_t i = 0; i < 256; ++i) {
        std::uint8_t* entry = e.context.table.data() + 4 * i;
        // An incomplete last entry is left out: 7 palette bytes fill entries 0 and 1, and the
        // seventh byte is unused.
        if (3 * i + 3 <= palette.size()) std::memcpy(entry, palette.data() + 3 * i, 3);
        entry[3] = i < trns.kept ? trns.bytes[i] : 255;
    }
    e.row = lookup_for(h.depth);
}

}  // namespace

RgbaExpansion plan_rgba(const Header& h, std::span<const std::uint8_t> palette,
                        const Transparency& trns, cpu::Level level) {
    const RgbaLoops& loops = LOOPS.at(level);
    RgbaExpansion e;
    const bool wide = h.depth == 16;
    // Palette and transparency matter only to the first three cases; the other two take alpha from
    // the row itself.
    switch (h.color_type) {
        case GRAY: plan_gray(e, h, trns); break;
        case RGB: plan_rgb(e, h, trns, loops); break;
        case INDEXED: plan_indexed(e, h, palette, trns); break;
        case GRAY_ALPHA: e.row = wide ? rgba_gray_alpha16 : loops.gray_alpha8; break;
        default: e.row = wide ? loops.rgba16 : rgba_rgba8; break;
    }
    return e;
}

OwnForm plan_own_form(const Header& h, std::span<const std::uint8_t> palette,
                      const Transparency& trns, cpu::Level level) {
    OwnForm form;
    const unsigned channels = raw_channels(h.color_type);
    // `narrow` stays null, as the unfiltered row already is the form; a key can still be tested
    // later because 8-bit samples lose nothing.
    if (h.depth == 8) {
        form.bytes_per_pixel = channels;
        form.to_rgba = plan_rgba(h, palette, trns, level);
        return form;
    }
    if (h.depth < 8) {
        // One value a byte, looked up in the stored depth's table.
        form.bytes_per_pixel = 1;
        form.narrow = h.depth == 1 ? own_unpack<1> : h.depth == 2 ? own_unpack<2> : own_unpack<4>;
        form.to_rgba = plan_rgba(h, palette, trns, level);
        // This must follow plan_rgba, which chose a loop for packed values. The table it built
        // stays right, because unpacking leaves each value as it was; only the loop has to read
        // one value a byte.
        form.to_rgba.row = rgba_lookup<8>;
        return form;
    }
    // A header for the rows as they are after narrowing, so that plan_rgba picks loops for 8-bit
    // samples.
    Header narrow = h;
    narrow.depth = 8;
    if (!key_matches(h, trns)) {
        form.bytes_per_pixel = channels;
        form.narrow = high_bytes_for(channels);
        // The key is withheld on purpose: at depth 8 the plans would compare its low byte with the
        // samples' high bytes and clear the wrong pixels.
        form.to_rgba = plan_rgba(narrow, palette, Transparency{}, level);
        return form;
    }
    // The key's alpha made now, from the whole samples.
    const RgbaExpansion keyed = plan_rgba(h, palette, trns, level);
    form.narrow_context = keyed.context;
    // The narrowed rows now carry alpha, so the colour type must say so for the second plan to
    // read them properly.
    narrow.color_type = h.color_type == GRAY ? GRAY_ALPHA : RGBA;
    form.bytes_per_pixel = h.color_type == GRAY ? 2 : 4;
    // For RGB the keyed 16-bit conversion already writes RGBA, so it serves as the narrowing step
    // and to_rgba merely copies. Grey takes just the key from that plan and keeps 2 bytes a pixel.
    form.narrow = h.color_type == GRAY ? own_gray16_key : keyed.row;
    form.to_rgba = plan_rgba(narrow, palette, Transparency{}, level);
    return form;
}

}  // namespace vantrel::png
