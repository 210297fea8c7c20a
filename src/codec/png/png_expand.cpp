// SPDX-License-Identifier: MIT
#include "codec/png/png_expand.hpp"

#include <bit>
#include <cstring>

#include "codec/png/png_chunks.hpp"

namespace vantrel::png {
namespace {

// Converts unfiltered PNG rows to the decoded layout through a function chosen once for the image.
// plan_expansion picks the layout and the expander from colour type, depth and the presence of
// transparency, and fills the context that expander reads: channel count, key or palette. The same
// context must then go with each row, so the row loops need no test of depth or colour type. Byte
// swapping and the spreading of pixels over a wider row stand apart from the plan and work on
// samples or pixels as they are.
void expand_copy8(const ExpandContext& c, const std::uint8_t* raw, std::size_t n, void* out) {
    // The guard keeps null pointers of an empty row away from memcpy, which may not get them even
    // for zero bytes.
    if (n > 0) std::memcpy(out, raw, n * c.channels);
}

void expand_copy16(const ExpandContext& c, const std::uint8_t* raw, std::size_t n, void* out) {
    auto* o = static_cast<std::uint16_t*>(out);
    // The loop runs over samples, not pixels: 10 RGBA pixels are 40 samples read from 80 raw
    // bytes.
    const std::size_t samples = n * c.channels;
    for (std::size_t i = 0; i < samples; ++i) o[i] = be16(raw + 2 * i);
}

template <unsigned DEPTH>
unsigned low_bit_sample(const std::uint8_t* raw, std::size_t i) {
    constexpr unsigned PER_BYTE = 8 / DEPTH;
    constexpr unsigned MASK = (1u << DEPTH) - 1;
    // The leftmost pixel sits in the highest bits. At depth 2, pixel 5 is in byte 1 at place 1, so
    // the shift is 8 - 2 - 2 = 4 and bits 5 and 4 are taken.
    unsigned shift = 8 - DEPTH - static_cast<unsigned>(i % PER_BYTE) * DEPTH;
    return (raw[i / PER_BYTE] >> shift) & MASK;
}

template <unsigned DEPTH>
void expand_gray_low(const ExpandContext&, const std::uint8_t* raw, std::size_t n, void* out) {
    // The division is exact for depths 1, 2 and 4 (255, 85 and 17), so the largest sample becomes
    // exactly 255: at depth 2, 3 * 85.
    constexpr unsigned SCALE = 255 / ((1u << DEPTH) - 1);
    auto* o = static_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < n; ++i)
        o[i] = static_cast<std::uint8_t>(low_bit_sample<DEPTH>(raw, i) * SCALE);
}

template <unsigned DEPTH>
void expand_gray_low_key(const ExpandContext& c, const std::uint8_t* raw, std::size_t n,
                         void* out) {
    constexpr unsigned SCALE = 255 / ((1u << DEPTH) - 1);
    auto* o = static_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < n; ++i) {
        unsigned v = low_bit_sample<DEPTH>(raw, i);
        o[2 * i] = static_cast<std::uint8_t>(v * SCALE);
        // The key is in stored units, so it is compared with the sample before scaling. At depth 4
        // a key of 5 clears the pixels written as 85; comparing the scaled value would miss them.
        o[2 * i + 1] = v == c.key[0] ? 0 : 255;
    }
}

void expand_gray8_key(const ExpandContext& c, const std::uint8_t* raw, std::size_t n, void* out) {
    auto* o = static_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < n; ++i) {
        o[2 * i] = raw[i];
        o[2 * i + 1] = raw[i] == c.key[0] ? 0 : 255;
    }
}

void expand_rgb8_key(const ExpandContext& c, const std::uint8_t* raw, std::size_t n, void* out) {
    auto* o = static_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = raw + 3 * i;
        o[4 * i] = p[0];
        o[4 * i + 1] = p[1];
        o[4 * i + 2] = p[2];
        // A pixel is clear only when all three samples match: the key (10, 20, 30) leaves (10, 20,
        // 31) opaque.
        bool clear = p[0] == c.key[0] && p[1] == c.key[1] && p[2] == c.key[2];
        o[4 * i + 3] = clear ? 0 : 255;
    }
}

void expand_gray16_key(const ExpandContext& c, const std::uint8_t* raw, std::size_t n, void* out) {
    auto* o = static_cast<std::uint16_t*>(out);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint16_t v = be16(raw + 2 * i);
        o[2 * i] = v;
        // Each 16-bit value is a possible sample, so no key value could mean "matches nothing";
        // key_matches says that instead.
        o[2 * i + 1] = c.key_matches && v == c.key[0] ? 0 : 0xFFFF;
    }
}

void expand_rgb16_key(const ExpandContext& c, const std::uint8_t* raw, std::size_t n, void* out) {
    auto* o = static_cast<std::uint16_t*>(out);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint16_t r = be16(raw + 6 * i), g = be16(raw + 6 * i + 2), b = be16(raw + 6 * i + 4);
        o[4 * i] = r;
        o[4 * i + 1] = g;
        o[4 * i + 2] = b;
        bool clear = c.key_matches && r == c.key[0] && g == c.key[1] && b == c.key[2];
        o[4 * i + 3] = clear ? 0 : 0xFFFF;
    }
}

template <unsigned DEPTH>
unsigned palette_index(const std::uint8_t* raw, std::size_t i) {
    if constexpr (DEPTH == 8) {
        return raw[i];
    } else {
        return low_bit_sample<DEPTH>(raw, i);
    }
}

template <unsigned DEPTH>
void expand_palette_rgb(const ExpandContext& c, const std::uint8_t* raw, std::size_t n, void* out) {
    auto* o = static_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < n; ++i) {
        // No range check is needed: an index is at most 255 and the table has 256 entries of 4
        // bytes, filled to the end by plan_indexed.
        const std::uint8_t* e = c.palette.data() + 4 * palette_index<DEPTH>(raw, i);
        o[3 * i] = e[0];
        o[3 * i + 1] = e[1];
        o[3 * i + 2] = e[2];
    }
}

template <unsigned DEPTH>
void expand_palette_rgba(const ExpandContext& c, const std::uint8_t* raw, std::size_t n,
                         void* out) {
    auto* o = static_cast<std::uint8_t*>(out);
    // Table entries are already in output order, red to alpha, so each is copied whole.
    for (std::size_t i = 0; i < n; ++i)
        std::memcpy(o + 4 * i, c.palette.data() + 4 * palette_index<DEPTH>(raw, i), 4);
}

template <unsigned DEPTH>
ExpandFn palette_expander(bool alpha) {
    return alpha ? expand_palette_rgba<DEPTH> : expand_palette_rgb<DEPTH>;
}

void plan_gray(Expansion& e, const Header& h, const Transparency& trns) {
    ExpandContext& c = e.context;
    const bool key = trns.present;
    if (h.depth == 16) {
        e.layout = key ? SampleLayout::GrayAlpha16 : SampleLayout::Gray16;
        e.expand = key ? expand_gray16_key : expand_copy16;
        if (key) {
            c.key[0] = be16(trns.bytes.data());
            // A longer tRNS still gives the layout its alpha channel, but every pixel then comes
            // out opaque.
            c.key_matches = trns.length <= 2;
        }
        return;
    }
    e.layout = key ? SampleLayout::GrayAlpha8 : SampleLayout::Gray8;
    // The key is stored as two big-endian bytes and only the low one is used here: 0x0005 gives 5.
    c.key[0] = key ? trns.bytes[1] : 0;
    switch (h.depth) {
        case 1: e.expand = key ? expand_gray_low_key<1> : expand_gray_low<1>; break;
        case 2: e.expand = key ? expand_gray_low_key<2> : expand_gray_low<2>; break;
        case 4: e.expand = key ? expand_gray_low_key<4> : expand_gray_low<4>; break;
        default: e.expand = key ? expand_gray8_key : expand_copy8; break;
    }
}

void plan_rgb(Expansion& e, const Header& h, const Transparency& trns) {
    ExpandContext& c = e.context;
    const bool key = trns.present;
    if (h.depth == 16) {
        e.layout = key ? SampleLayout::Rgba16 : SampleLayout::Rgb16;
        e.expand = key ? expand_rgb16_key : expand_copy16;
        if (key) {
            for (int i = 0; i < 3; ++i) c.key[i] = be16(trns.bytes.data() + 2 * i);
            c.key_matches = trns.length <= 6;
        }
        return;
    }
    e.layout = key ? SampleLayout::Rgba8 : SampleLayout::Rgb8;
    e.expand = key ? expand_rgb8_key : expand_copy8;
    // The low bytes of the three big-endian keys are at 1, 3 and 5.
    if (key)
        for (int i = 0; i < 3; ++i) c.key[i] = trns.bytes[2 * i + 1];
}

void plan_indexed(Expansion& e, const Header& h, std::span<const std::uint8_t> palette,
                  const Transparency& trns) {
    // Presence alone decides the layout: a tRNS with no bytes kept still yields RGBA, all opaque.
    const bool alpha = trns.present;
    e.layout = alpha ? SampleLayout::Rgba8 : SampleLayout::Rgb8;
    for (std::size_t i = 0; i < 256; ++i) {
        std::uint8_t* entry = e.context.palette.data() + 4 * i;
        // Only whole entries are copied: 7 palette bytes fill entries 0 and 1, and entry 2, which
        // would need 9, stays black.
        if (3 * i + 3 <= palette.size()) std::memcpy(entry, palette.data() + 3 * i, 3);
        entry[3] = i < trns.kept ? trns.bytes[i] : 255;
    }
    switch (h.depth) {
        case 1: e.expand = palette_expander<1>(alpha); break;
        case 2: e.expand = palette_expander<2>(alpha); break;
        case 4: e.expand = palette_expander<4>(alpha); break;
        default: e.expand = palette_expander<8>(alpha); break;
    }
}

template <std::size_t B>
void scatter_pixels(const std::uint8_t* src, std::size_t n, std::uint8_t* dst, std::size_t x0,
                    std::size_t dx) {
    // With x0 = 4, dx = 8 and 3-byte pixels, the writes start at bytes 12, 36, 60 and so on. The
    // bytes between are left alone, so passes sharing a row keep each other's pixels.
    std::uint8_t* d = dst + x0 * B;
    for (std::size_t i = 0; i < n; ++i, d += dx * B) std::memcpy(d, src + i * B, B);
}

}  // namespace

Expansion plan_expansion(const Header& h, std::span<const std::uint8_t> palette,
                         const Transparency& trns) {
    Expansion e;
    // Set for every colour type because the copying expanders multiply by it; the plan functions
    // below do not set it.
    e.context.channels = raw_channels(h.color_type);
    const bool wide = h.depth == 16;
    switch (h.color_type) {
        case GRAY: plan_gray(e, h, trns); break;
        case RGB: plan_rgb(e, h, trns); break;
        case INDEXED: plan_indexed(e, h, palette, trns); break;
        // Colour types with their own alpha channel ignore trns.
        case GRAY_ALPHA:
            e.layout = wide ? SampleLayout::GrayAlpha16 : SampleLayout::GrayAlpha8;
            e.expand = wide ? expand_copy16 : expand_copy8;
            break;
        default:
            e.layout = wide ? SampleLayout::Rgba16 : SampleLayout::Rgba8;
            e.expand = wide ? expand_copy16 : expand_copy8;
            break;
    }
    // Read off the chosen expander, so it follows any change in the plans: 8-bit grey without a
    // key gives true, 4-bit grey or a keyed image false.
    e.keeps_samples = e.expand == expand_copy8 || e.expand == expand_copy16;
    return e;
}

void samples_to_native(std::span<std::uint16_t> samples) {
    if constexpr (std::endian::native == std::endian::little) {
        // On a little-endian machine the bytes 12 34 load as 0x3412 and become 0x1234. A second
        // call would swap them back, so each sample must pass through once.
        for (std::uint16_t& s : samples) s = static_cast<std::uint16_t>((s >> 8) | (s << 8));
    }
}

void scatter(std::size_t bytes, const std::uint8_t* src, std::size_t n, std::uint8_t* dst,
             std::size_t x0, std::size_t dx) {
    // The pixel size becomes a template argument so each copy has a fixed length. The cases cover
    // one to four samples of 8 or 16 bits; 8 bytes, 16-bit RGBA, is the default.
    switch (bytes) {
        case 1: scatter_pixels<1>(src, n, dst, x0, dx); break;
        case 2: scatter_pixels<2>(src, n, dst, x0, dx); break;
        case 3: scatter_pixels<3>(src, n, dst, x0, dx); break;
        case 4: scatter_pixels<4>(src, n, dst, x0, dx); break;
        case 6: scatter_pixels<6>(src, n, dst, x0, dx); break;
        default: scatter_pixels<8>(src, n, dst, x0, dx); break;
    }
}

}  // namespace vantrel::png
