// SPDX-License-Identifier: MIT
// The PNG decoder writing its rows into an RgbaSink, as 8-bit RGBA or in
// its own form of pixels: every colour type, bit depth, transparency and
// interlacing against libpng, rows back to back (inflated in place) or
// apart, either way of inflating; and what the decoder asks of the sink,
// and when.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/cpu.hpp"
#include "codec/png/png_decoder.hpp"
#include "codec/png/png_rgba.hpp"
#include "png_frame_decoding.hpp"
#include "support/decoded_rgba.hpp"
#include "support/png_builder.hpp"
#include "support/png_oracle.hpp"
#include "support/rgba_buffer_sink.hpp"

namespace vantrel::test {
namespace {

enum class Trns {
    None,
    Present,  // a key equal to the first pixel, or alphas for the first palette entries
    TooLong,  // a 16-bit key with one value too many: it matches no pixel
};

struct Kind {
    std::uint8_t color_type;
    std::uint8_t depth;
    Trns trns;
    bool interlaced;
};

std::string kind_name(const Kind& k) {
    const char* type = k.color_type == 0   ? "Gray"
                       : k.color_type == 2 ? "Rgb"
                       : k.color_type == 3 ? "Indexed"
                       : k.color_type == 4 ? "GrayAlpha"
                                           : "Rgba";
    std::string name = type + std::to_string(k.depth);
    if (k.trns == Trns::Present) name += "_tRNS";
    if (k.trns == Trns::TooLong) name += "_LongTrns";
    if (k.interlaced) name += "_Interlaced";
    return name;
}

std::vector<Kind> every_kind() {
    struct Type {
        std::uint8_t color_type;
        std::vector<std::uint8_t> depths;
        bool has_trns;
    };
    const Type types[] = {{0, {1, 2, 4, 8, 16}, true},
                          {2, {8, 16}, true},
                          {3, {1, 2, 4, 8}, true},
                          {4, {8, 16}, false},
                          {6, {8, 16}, false}};
    std::vector<Kind> kinds;
    for (bool interlaced : {false, true})
        for (const Type& t : types)
            for (std::uint8_t depth : t.depths) {
                kinds.push_back({t.color_type, depth, Trns::None, interlaced});
                if (!t.has_trns) continue;
                kinds.push_back({t.color_type, depth, Trns::Present, interlaced});
                if (depth == 16) kinds.push_back({t.color_type, depth, Trns::TooLong, interlaced});
            }
    return kinds;
}

unsigned channels_of(std::uint8_t color_type) {
    switch (color_type) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}

// Pixels drawn from a few values, so that a key matches some of them; one
// of the values differs from the first only in its last byte, the low byte
// of a 16-bit sample. The palette has fewer entries than the depth can
// index, so some indices have none.
Bytes image_file(const Kind& k, std::uint32_t w, std::uint32_t h, unsigned seed) {
    std::mt19937 rng(seed);
    const unsigned bits = channels_of(k.color_type) * k.depth;
    const std::size_t bytes = bits < 8 ? 1 : bits / 8;
    const unsigned low_mask = bits < 8 ? (1u << bits) - 1 : 0xFF;
    std::vector<Bytes> values(5, Bytes(bytes));
    for (Bytes& v : values)
        for (auto& b : v) b = static_cast<std::uint8_t>(rng() & low_mask);
    values[1] = values[0];
    values[1].back() ^= 1;
    RawImage im{w, h, bits, {}};
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
        const Bytes& v = values[rng() % values.size()];
        im.data.insert(im.data.end(), v.begin(), v.end());
    }

    SimplePng desc;
    desc.image = im;
    desc.depth = k.depth;
    desc.color_type = k.color_type;
    desc.interlaced = k.interlaced;
    desc.filters = {0, 1, 2, 3, 4, 4, 3};
    if (k.color_type == 3) {
        const std::size_t entries = k.depth == 8 ? 200 : (std::size_t{1} << k.depth) - 1;
        Bytes plte(entries * 3);
        for (auto& b : plte) b = static_cast<std::uint8_t>(rng());
        desc.before_idat.push_back({"PLTE", plte});
        // No more alphas than entries: libpng drops the surplus.
        Bytes alphas = {0, 128, 7};
        alphas.resize(std::min(alphas.size(), entries));
        if (k.trns == Trns::Present) desc.before_idat.push_back({"tRNS", alphas});
    } else if (k.trns != Trns::None) {
        Bytes key;
        const Bytes& first = values[0];
        for (std::size_t c = 0; c < channels_of(k.color_type); ++c) {
            if (k.depth == 16) {
                key.push_back(first[2 * c]);
                key.push_back(first[2 * c + 1]);
            } else {
                key.push_back(0);
                key.push_back(bits < 8 ? first[0] : first[c]);
            }
        }
        if (k.trns == Trns::TooLong) key.insert(key.end(), {0, 0});
        desc.before_idat.push_back({"tRNS", key});
    }
    return build_png(desc);
}

// The bytes a pixel of the decoder's own form: values below 8 bits one
// byte; 16-bit samples their high bytes, with an alpha where a key can
// match (grey and alpha, or RGBA).
std::size_t own_form_bytes(const Kind& k) {
    if (k.depth < 8) return 1;
    if (k.depth == 16 && k.trns == Trns::Present) return k.color_type == 0 ? 2 : 4;
    return channels_of(k.color_type);
}

class PngSinkKinds : public ::testing::TestWithParam<Kind> {};

TEST_P(PngSinkKinds, EveryImageMatchesLibpngWhereverTheRowsLie) {
    const Kind k = GetParam();
    struct Size {
        std::uint32_t w, h;
    };
    // Width 1 puts every row's pixels over its own filtered bytes when the
    // rows are inflated in place.
    const Size sizes[] = {{1, 1}, {1, 9}, {2, 3}, {5, 4}, {9, 9}, {33, 5}, {64, 3}, {3, 40}};
    unsigned seed = 1;
    for (const Size& s : sizes) {
        const Bytes file = image_file(k, s.w, s.h, seed++);
        const std::vector<std::uint8_t> expected = read_png_rgba8(file).rgba;
        for (PngInflate inflate : {PngInflate::Fastest, PngInflate::Streaming}) {
            for (std::size_t padding : {0, 4, 13}) {
              for (bool own : {false, true}) {
                auto sink = own ? RgbaBufferSink::taking_raw(padding)
                                : RgbaBufferSink::with_padding(padding);
                auto r = decode_png_into(file, sink, inflate);
                const std::string where = std::to_string(s.w) + "x" + std::to_string(s.h) +
                                          " padding " + std::to_string(padding) +
                                          (inflate == PngInflate::Streaming ? " streaming" : "") +
                                          (own ? " own form" : "");
                ASSERT_TRUE(r.has_value()) << where << ": " << r.error().describe();
                EXPECT_EQ(sink.calls, 1) << where;
                EXPECT_EQ(sink.width(), s.w) << where;
                EXPECT_EQ(sink.height(), s.h) << where;
                EXPECT_EQ(sink.rgba(), expected) << where;
                EXPECT_TRUE(sink.padding_untouched()) << where;
                EXPECT_EQ(sink.took_raw(), own) << where;
                if (own) {
                    EXPECT_EQ(sink.pixel_bytes(), own_form_bytes(k)) << where;
                }
              }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PngEveryColourTypeDepthAndInterlace, PngSinkKinds,
                         ::testing::ValuesIn(every_kind()),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return kind_name(info.param);
                         });

// ---------------------------------------------------------------------------
// The sink's side.

Bytes small_rgb_file() {
    RawImage im{4, 3, 24, {}};
    for (int i = 0; i < 4 * 3 * 3; ++i) im.data.push_back(static_cast<std::uint8_t>(i * 11));
    SimplePng desc;
    desc.image = im;
    desc.color_type = 2;
    desc.filters = {1, 4, 2};
    return build_png(desc);
}

std::string text_of(const ImageResult<void>& r) {
    return r ? "<decoded>" : r.error().describe();
}

TEST(PngSinkRequests, ARefusalFromTheSinkIsReturnedUnchanged) {
    const ImageError refusal = ImageError::decoding(ImageFormat::Png, "no room here");
    for (PngInflate inflate : {PngInflate::Fastest, PngInflate::Streaming}) {
        auto sink = RgbaBufferSink::refusing(refusal);
        EXPECT_EQ(text_of(decode_png_into(small_rgb_file(), sink, inflate)), refusal.describe());
        EXPECT_EQ(sink.calls, 1);
    }
}

// Without rows every check still runs: a fault in the last row is found.
TEST(PngSinkRequests, NoRowsStillChecksEverything) {
    RawImage im{4, 3, 24, Bytes(36, 9)};
    Bytes lines = encode_scanlines(im);
    const Bytes good = PngBuilder().ihdr(4, 3, 8, 2).idat(zlib_compress(lines)).iend().bytes();
    lines[2 * 13] = 5;
    const Bytes bad_filter =
        PngBuilder().ihdr(4, 3, 8, 2).idat(zlib_compress(lines)).iend().bytes();
    Bytes z = zlib_compress(encode_scanlines(im));
    z.back() ^= 1;
    const Bytes bad_adler = PngBuilder().ihdr(4, 3, 8, 2).idat(z).iend().bytes();
    for (PngInflate inflate : {PngInflate::Fastest, PngInflate::Streaming}) {
        auto sink = RgbaBufferSink::without_rows();
        EXPECT_EQ(text_of(decode_png_into(good, sink, inflate)), "<decoded>");
        EXPECT_EQ(sink.calls, 1);
        EXPECT_EQ(text_of(decode_png_into(bad_filter, sink, inflate)),
                  "Format error decoding PNG: invalid filter method (5)");
        EXPECT_EQ(text_of(decode_png_into(bad_adler, sink, inflate)),
                  "Format error decoding PNG: compressed data stream corrupted");
    }
}

// Rows are asked for only once the image data begins, and only for an image
// the rest of the input can fill; the error met is the one met in the
// decoder's own form of pixels.
TEST(PngSinkRequests, RowsAreAskedForOnlyWhenTheImageDataCanFillThem) {
    const Bytes z = zlib_compress(Bytes(3 * 5, 0));
    const struct {
        const char* name;
        Bytes file;
        int calls;
    } cases[] = {
        {"fault before the image data",
         PngBuilder().ihdr(4, 2, 8, 0).chunk("pHYs", Bytes{0, 0, 0, 1, 0, 0, 0, 1, 9}).bytes(), 0},
        {"no image data", PngBuilder().ihdr(4, 2, 8, 0).iend().bytes(), 0},
        {"indexed without a palette", PngBuilder().ihdr(4, 2, 8, 3).idat(z).iend().bytes(), 0},
        {"far larger than the data", PngBuilder().ihdr(60000, 60000, 8, 6).idat(z).iend().bytes(),
         0},
        {"image data cut short", PngBuilder().ihdr(4, 4, 8, 0).idat(z).iend().bytes(), 1},
    };
    for (const auto& c : cases) {
        for (PngInflate inflate : {PngInflate::Fastest, PngInflate::Streaming}) {
            RgbaBufferSink sink;
            auto image = decode_png_rgba(c.file, inflate, PngChecksums::Check, RowForm::Own);
            ASSERT_FALSE(image.has_value()) << c.name;
            EXPECT_EQ(text_of(decode_png_into(c.file, sink, inflate)), image.error().describe())
                << c.name;
            EXPECT_EQ(sink.calls, c.calls) << c.name;
        }
    }
}

TEST(PngSinkRequests, ImagesWithoutPixelsAskForEmptyRows) {
    const Bytes z = zlib_compress(Bytes(3, 0));  // three rows of filter bytes alone
    const Bytes file = PngBuilder().ihdr(0, 3, 8, 2).idat(z).iend().bytes();
    RgbaBufferSink sink;
    EXPECT_EQ(text_of(decode_png_into(file, sink)), "<decoded>");
    EXPECT_EQ(sink.calls, 1);
    EXPECT_EQ(sink.width(), 0u);
    EXPECT_EQ(sink.height(), 3u);
}

// Every prefix and every corrupted byte of the image data: RGBA rows, by
// either way of inflating, meet exactly the error that streamed rows in the
// decoder's own form meet, and on success hold their pixels.
TEST(PngSinkErrors, EveryPrefixAndCorruptionMeetsTheSameErrorEveryWay) {
    const Kind kinds[] = {{3, 2, Trns::Present, false},
                          {2, 8, Trns::None, false},
                          {0, 16, Trns::Present, true},
                          {6, 8, Trns::None, false}};
    for (const Kind& k : kinds) {
        const Bytes file = image_file(k, 7, 6, 3);
        std::vector<Bytes> variants;
        for (std::size_t n = 0; n < file.size(); ++n)
            variants.emplace_back(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        // Corrupt the zlib stream itself, with the chunk's CRC made right.
        const Bytes z = png_zlib_stream(file);
        for (std::size_t at = 0; at < z.size(); ++at) {
            Bytes bad = z;
            bad[at] ^= static_cast<std::uint8_t>(0x21 + at);
            PngBuilder b;
            for (const PngChunk& c : split_png_chunks(file))
                if (c.type == "IDAT")
                    b.idat(bad, 9);
                else
                    b.chunk(c.type, c.data);
            variants.push_back(b.bytes());
        }
        for (const Bytes& v : variants) {
            const auto image =
                decode_png_rgba(v, PngInflate::Streaming, PngChecksums::Check, RowForm::Own);
            for (PngInflate inflate : {PngInflate::Fastest, PngInflate::Streaming}) {
                RgbaBufferSink sink;
                auto r = decode_png_into(v, sink, inflate);
                ASSERT_EQ(text_of(r), image ? "<decoded>" : image.error().describe())
                    << kind_name(k) << " variant of " << v.size() << " bytes";
                if (image) {
                    EXPECT_TRUE(image->pixels == sink.rgba());
                }
            }
        }
    }
}

// Every row conversion at every processor level this machine has gives the
// portable loop's bytes, for rows of 0 to 300 pixels, reading no byte past
// the row (the row is a heap block of its own size) and writing none past
// its pixels.
TEST(PngRgbaLoops, EveryLevelMatchesThePortableLoop) {
    std::mt19937 rng(5);
    for (const Kind& k : every_kind()) {
        if (k.interlaced) continue;
        png::Header header;
        header.color_type = k.color_type;
        header.depth = k.depth;
        Bytes palette(600);
        for (auto& b : palette) b = static_cast<std::uint8_t>(rng());
        png::Transparency trns;
        trns.present = k.trns != Trns::None;
        trns.length = k.trns == Trns::TooLong ? 8 : k.color_type == 2 ? 6 : 2;
        trns.kept = k.color_type == 3 ? 3 : trns.length;
        for (std::size_t i = 0; i < trns.kept; ++i)
            trns.bytes[i] = static_cast<std::uint8_t>(rng());
        const unsigned bits = channels_of(k.color_type) * k.depth;
        const png::RgbaExpansion portable =
            png::plan_rgba(header, palette, trns, cpu::Level::Portable);
        for (cpu::Level level : cpu::LEVELS) {
            if (level > cpu::detected()) break;
            const png::RgbaExpansion e = png::plan_rgba(header, palette, trns, level);
            for (std::size_t n = 0; n <= 300; ++n) {
                std::vector<std::uint8_t> raw((n * bits + 7) / 8);
                for (auto& b : raw) b = static_cast<std::uint8_t>(rng());
                // Pixels equal to the key, now and then.
                if (k.color_type == 2 && k.depth == 8 && n > 2)
                    for (int c = 0; c < 3; ++c) raw[3 + c] = trns.bytes[2 * c + 1];
                std::vector<std::uint8_t> want(4 * n + 8, 0x5C), got(4 * n + 8, 0x5C);
                portable.row(portable.context, raw.data(), n, want.data());
                e.row(e.context, raw.data(), n, got.data());
                ASSERT_EQ(got, want) << kind_name(k) << " at " << cpu::level_name(level) << ", "
                                     << n << " pixels";
            }
        }
    }
}

}  // namespace
}  // namespace vantrel::test
