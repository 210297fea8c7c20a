// SPDX-License-Identifier: MIT
#include "codec/gif/gif_encoder.hpp"
#include "codec/gif/gif_decoder.hpp"
#include "codec/gif/neuquant.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

#include "support/encoder_oracles.hpp"
#include "support/gif_rgba.hpp"

namespace vantrel {
namespace {

using test::encode_to_memory;
using test::rgba_of;
using test::le16;

// Walks the file as a sequence of GIF blocks: returns the offsets of the
// graphic control extension, image descriptor and trailer, and checks the
// data sub-blocks on the way.
struct Layout {
    // Each offset counts from the start of the file and stays zero if the walk stops before
    // reaching that block, so the offsets are meant to be used only once ok is true.
    std::size_t gce = 0, descriptor = 0, min_code_size = 0, trailer = 0;
    std::size_t max_sub_block = 0;
    bool ok = false;
};

// Returns early at the first mismatch with ok still false. The fixed-size front part is stepped
// over by known lengths, and only the image data, whose length varies, is followed by its own
// length bytes.
Layout walk(const std::vector<std::uint8_t>& b) {
    Layout l;
    std::size_t at = 6 + 7 + 6;  // signature, screen descriptor, 2-entry table
    if (b.size() < at + 8 || b[at] != 0x21 || b[at + 1] != 0xF9) return l;
    l.gce = at;
    at += 8;
    if (b[at] != 0x2C) return l;
    l.descriptor = at;
    // The descriptor takes 10 bytes and the local colour table 256 entries of 3 bytes. Starting
    // from offset 27 this puts the minimum code size at 27 + 10 + 768 = 805.
    at += 10 + 768;
    l.min_code_size = at++;
    // Each sub-block is a length byte followed by that many data bytes, and a zero length ends the
    // chain. With a length of 255 the next length byte is 256 further on.
    while (at < b.size() && b[at] != 0) {
        l.max_sub_block = std::max<std::size_t>(l.max_sub_block, b[at]);
        at += 1 + b[at];
    }
    // The zero terminator and the trailer must be the last two bytes. If a sub-block ran past the
    // end, the size comparison already fails and the trailer byte is not read.
    if (at + 2 != b.size() || b[at + 1] != 0x3B) return l;
    l.trailer = at + 1;
    l.ok = true;
    return l;
}

TEST(GifEncoder, BlockSequenceWithoutTransparency) {
    // The second colour has alpha 9, which is low but not zero, so it must not lead to a
    // transparent entry.
    auto s = test::palette_strip(40, 30, {{{255, 0, 0, 255}}, {{0, 0, 255, 9}}, {{20, 200, 20, 255}}});
    auto e = encode_to_memory(encode_gif, s.input());
    ASSERT_TRUE(e.result.has_value());
    const auto& b = e.bytes;
    // The sides are 16-bit little-endian. Flags 0x80 announce a global table of two entries, and
    // the last six zeros are those two entries, both black.
    const std::vector<std::uint8_t> head = {'G', 'I', 'F', '8', '9', 'a', 40, 0, 30, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + 19), head);
    auto l = walk(b);
    ASSERT_TRUE(l.ok);
    // Flags 0x04 hold disposal method 1 shifted left by two, with the transparency bit clear. The
    // delay and the transparent index stay zero.
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 19, b.begin() + 27),
              (std::vector<std::uint8_t>{0x21, 0xF9, 4, 0x04, 0, 0, 0, 0}));
    // Flags 0x87 mean a local table is present with size field 7, that is 2^(7 + 1) = 256 entries.
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 27, b.begin() + 37),
              (std::vector<std::uint8_t>{0x2C, 0, 0, 0, 0, 40, 0, 30, 0, 0x87}));
    auto img = test::decode_gif(b);
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->transparent_index, -1);
    EXPECT_EQ(img->disposal, 1);
    EXPECT_EQ(img->delay, 0);
    EXPECT_EQ(img->image_count, 1);
    EXPECT_EQ(img->global_colours, 2);
    EXPECT_EQ(img->local_colours, 256);
}

TEST(GifEncoder, TransparentIndexIsTheEntryOfTheLastTransparentColour) {
    // Two transparent colours; the one met last in buffer order names the
    // transparent entry.
    auto s = test::sprite_strip(32, 3, false);
    // Only clear pixels in the first half are repainted and their alpha stays 0, so the second
    // half keeps the original clear colour and is met last.
    for (std::size_t i = 0; i < s.pixels.size() / 2; i += 4) {
        if (s.pixels[i + 3] == 0) s.pixels[i] = 250, s.pixels[i + 1] = 250, s.pixels[i + 2] = 0;
    }
    std::size_t last = s.pixels.size();
    for (std::size_t i = 0; i < s.pixels.size(); i += 4) {
        if (s.pixels[i + 3] == 0) last = i;
    }
    // The last clear pixel has to lie in the untouched half. Its red value of 0, against the
    // repainted 250, confirms that it has the other colour.
    ASSERT_GE(last, s.pixels.size() / 2);
    ASSERT_EQ(s.pixels[last], 0);
    auto e = encode_to_memory(encode_gif, s.input());
    ASSERT_TRUE(e.result.has_value());
    auto l = walk(e.bytes);
    ASSERT_TRUE(l.ok);
    // This is the 0x04 of the opaque case with bit 0 set, which marks the transparent index as
    // valid.
    EXPECT_EQ(e.bytes[l.gce + 3], 0x05);
    auto img = test::decode_gif(e.bytes);
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->transparent_index, e.bytes[l.gce + 6]);
    // The offset counts bytes, four to a pixel, so dividing by 4 gives the position in the index
    // list.
    EXPECT_EQ(img->transparent_index, img->indices[last / 4]);
    // Every pixel of the last transparent colour is transparent in the file.
    for (std::size_t i = s.pixels.size() / 2; i < s.pixels.size(); i += 4) {
        if (s.pixels[i + 3] == 0) {
            ASSERT_EQ(img->rgba[i + 3], 0) << i;
        }
    }
}

TEST(GifEncoder, FewColoursAreReproducedExactly) {
    // The second palette has two colours one step apart in red, which must not be merged, and the
    // third mixes a clear colour with opaque ones.
    const std::vector<std::vector<std::array<std::uint8_t, 4>>> palettes = {
        {{{255, 0, 0, 255}}, {{0, 255, 0, 255}}, {{0, 0, 255, 255}}, {{255, 255, 255, 255}}},
        {{{12, 34, 56, 255}}, {{13, 34, 56, 255}}, {{200, 199, 1, 255}}},
        {{{0, 0, 0, 0}}, {{128, 64, 32, 255}}, {{90, 90, 90, 255}}, {{1, 2, 3, 255}}, {{250, 10, 200, 255}}},
    };
    for (const auto& p : palettes) {
        auto s = test::palette_strip(96, 64, p);
        auto e = encode_to_memory(encode_gif, s.input());
        ASSERT_TRUE(e.result.has_value());
        auto img = test::decode_gif(e.bytes);
        ASSERT_TRUE(img.has_value());
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < s.pixels.size(); i += 4) {
            const bool clear = s.pixels[i + 3] == 0;
            // A clear pixel only has to come back clear, as its colour is not compared. Other
            // pixels must match in all four bytes.
            if (clear ? img->rgba[i + 3] != 0
                      : !std::equal(s.pixels.begin() + static_cast<long>(i), s.pixels.begin() + static_cast<long>(i) + 4,
                                    img->rgba.begin() + static_cast<long>(i))) {
                ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0u) << p.size() << " colours";
    }
}

TEST(GifEncoder, ManyColoursAreReproducedClosely) {
    auto s = test::sprite_strip(64, 4, true);
    auto e = encode_to_memory(encode_gif, s.input());
    ASSERT_TRUE(e.result.has_value());
    auto img = test::decode_gif(e.bytes);
    ASSERT_TRUE(img.has_value());
    double error = 0;
    std::size_t alpha_wrong = 0, opaque = 0;
    for (std::size_t i = 0; i < s.pixels.size(); i += 4) {
        if ((s.pixels[i + 3] == 0) != (img->rgba[i + 3] == 0)) ++alpha_wrong;
        if (s.pixels[i + 3] == 0) continue;
        ++opaque;
        for (int k = 0; k < 3; ++k) error += std::abs(int(s.pixels[i + k]) - int(img->rgba[i + k]));
    }
    EXPECT_EQ(alpha_wrong, 0u);
    // The mean difference per channel over the opaque pixels. A total of 600 over 100 opaque
    // pixels gives 2.0, which already fails. With no opaque pixels the quotient is NaN, which
    // fails too.
    EXPECT_LT(error / (3.0 * double(opaque)), 2.0);
}

TEST(GifEncoder, LzwDataUsesTheSmallestCodeSizeAndShortSubBlocks) {
    for (auto s : {test::sprite_strip(64, 3, true), test::random_strip(200, 100),
                   test::palette_strip(50, 50, {{{1, 1, 1, 255}}})}) {
        auto e = encode_to_memory(encode_gif, s.input());
        ASSERT_TRUE(e.result.has_value());
        auto l = walk(e.bytes);
        ASSERT_TRUE(l.ok);
        EXPECT_LE(l.max_sub_block, 255u);
        auto img = test::decode_gif(e.bytes);
        ASSERT_TRUE(img.has_value());
        const unsigned largest = *std::max_element(img->indices.begin(), img->indices.end());
        // The code size follows the largest index really used, not the 256-entry table, with a
        // floor of 2. A largest index of 0 or 1 gives 2, 4 gives 3 and 255 gives 8.
        EXPECT_EQ(e.bytes[l.min_code_size], std::max(2, int(std::bit_width(largest))));
    }
}

// The decoded indices are exactly NeuQuant's choice for every pixel, also
// over images long enough for the code table to fill and restart many times.
TEST(GifEncoder, ImageDataDecodesToTheQuantisersIndices) {
    for (auto s : {test::random_strip(300, 200, 5), test::sprite_strip(128, 3, true),
                   test::palette_strip(1000, 3, {{{5, 5, 5, 255}}, {{250, 5, 5, 255}}})}) {
        auto e = encode_to_memory(encode_gif, s.input());
        ASSERT_TRUE(e.result.has_value());
        auto img = test::decode_gif(e.bytes);
        ASSERT_TRUE(img.has_value());
        std::vector<std::uint8_t> forced = s.pixels;
        // The reference quantiser is built from pixels whose alpha is reduced to 0 or 255, so an
        // alpha of 9 counts as 255. Its indices and entries can match the file only if the encoder
        // feeds it equivalent input.
        for (std::size_t i = 3; i < forced.size(); i += 4) forced[i] = forced[i] ? 255 : 0;
        const NeuQuant nq(forced);
        ASSERT_EQ(img->indices.size(), forced.size() / 4);
        for (std::size_t i = 0; i < img->indices.size(); ++i) {
            const std::uint8_t* p = forced.data() + i * 4;
            ASSERT_EQ(img->indices[i], nq.index_of(p[0], p[1], p[2], p[3])) << "pixel " << i;
        }
        for (int k = 0; k < 256; ++k) {
            const auto c = nq.entry(k);
            // The local table starts at 27 + 10 = 37. Entry 255 begins at 802 and ends at 804,
            // just before the minimum code size.
            const std::size_t at = 37 + 3 * static_cast<std::size_t>(k);
            ASSERT_EQ((std::array{e.bytes[at], e.bytes[at + 1], e.bytes[at + 2]}), (std::array{c[0], c[1], c[2]}));
        }
    }
}

TEST(GifEncoder, OversizedSidesAreRefusedBeforeWriting) {
    struct Case {
        std::uint32_t width, height;
    };
    // GIF stores sides in 16 bits, so 65535 is the largest that fits. The cases exceed it in width
    // or in height while the other side stays small.
    const Case cases[] = {{65536, 1}, {76800, 2}, {1, 65536}};
    for (const auto& c : cases) {
        test::VirtualPixels px(std::size_t{c.width} * c.height * 4);
        ASSERT_TRUE(px.ok());
        auto e = encode_to_memory(encode_gif, test::rgba_input(px.span(), c.width, c.height));
        ASSERT_FALSE(e.result.has_value());
        EXPECT_EQ(e.result.error().kind, ImageErrorKind::Parameter);
        EXPECT_TRUE(e.result.error().text.empty());
        // No output at all, not even a signature, shows that the sides are checked before the
        // header goes out.
        EXPECT_TRUE(e.bytes.empty());
    }
}

TEST(GifEncoder, EmptyStripGivesAnEmptyImage) {
    // Zero width with a height of 9 leaves no pixels, yet the walk below still expects the full
    // block sequence, including the 768-byte local table.
    test::TestStrip s{0, 9, {}};
    auto e = encode_to_memory(encode_gif, s.input());
    ASSERT_TRUE(e.result.has_value());
    auto l = walk(e.bytes);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(le16(e.bytes, 6), 0);
    EXPECT_EQ(le16(e.bytes, 8), 9);
    EXPECT_EQ(e.bytes[l.gce + 3], 0x04);
    // With no indices to measure, the code size stays at the minimum of 2.
    EXPECT_EQ(e.bytes[l.min_code_size], 2);
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// Found by fuzzing: the first 449 bytes of a 60 x 60 strip, the rest zero.
// Its code stream ends exactly on a byte boundary where the end code needs
// the wider width, so a too-narrow end code leaves the decoder short of bits.
TEST(GifEncoder, EndCodeOnAByteBoundaryAtAWidthChange) {
    const std::string hex =
        "1111111111111111111111111111111111f1000000000000001111111111111111111111111111111111111111111100"
        "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "000000000000000000000000000000000000000000000000000000000000001111111111111111111111111111111111"
        "1111111111111111111111ff07000101000100000100000903000100010100010000010001010001ff40000001000101"
        "000100000100010100010100010000010001010001000001000101000100000101000100000100010100010000010000"
        "010001010001000001000101000100000100010100010000010001010001001e00000000000000000000000000000000"
        "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "000000000000000000000000000000000000010000f80000010000010001010000000001000000000000000000004000"
        "000000000000000000000000000000000000000000000100010000010001010001000001000101000100000100010101"
        "01000100ff400001000101f70000010001";
    test::TestStrip s;
    s.width = 60;
    s.height = 60;
    s.pixels.assign(std::size_t{60} * 60 * 4, 0);
    // Two hex digits make one byte. The digits overwrite the start of the 14400 zero bytes
    // assigned above, so the remainder stays clear black.
    for (std::size_t i = 0; i < hex.size() / 2; ++i)
        s.pixels[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    auto e = encode_to_memory(encode_gif, s.input());
    ASSERT_TRUE(e.result.has_value());
    MemoryReader reader(e.bytes);
    auto decoder = GifDecoder::start(reader);
    ASSERT_TRUE(decoder.has_value());
    auto image = decoder->next_image();
    // There are two layers to check: the outer one holds a decoding error, such as running out of
    // bits, and the inner one is empty when no image was found.
    ASSERT_TRUE(image.has_value()) << image.error().describe();
    ASSERT_TRUE(image->has_value());
    EXPECT_EQ(rgba_of(**image).size(), s.pixels.size());
}

}  // namespace
}  // namespace vantrel
