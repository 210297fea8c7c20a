// SPDX-License-Identifier: MIT
#include "codec/gif/gif_decoder.hpp"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "support/gif_builder.hpp"
#include "support/gif_rgba.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Images decoded before an error stay in the list, so a damaged file can yield both images and an
// error. The screen size stays 0 x 0 when the decoder could not even be started.
struct Decoded {
    std::uint16_t screen_width = 0, screen_height = 0;
    std::vector<GifImage> images;
    std::optional<ImageError> error;  // the error that ended decoding, if any
};

// Runs the decoder over the bytes until it reports an error or the end of the file, and collects
// what came out. The reader is declared before the decoder that reads through it, so it is
// destroyed after it.
Decoded decode_all(std::span<const std::uint8_t> bytes) {
    Decoded d;
    MemoryReader reader(bytes);
    auto decoder = GifDecoder::start(reader);
    if (!decoder) {
        d.error = decoder.error();
        return d;
    }
    d.screen_width = decoder->screen_width();
    d.screen_height = decoder->screen_height();
    // next_image has three outcomes: an error, an empty optional at the end of the file, or an
    // image. The error has to be tested first, because the optional can only be looked at when
    // there is none.
    for (;;) {
        auto image = decoder->next_image();
        if (!image) {
            d.error = image.error();
            return d;
        }
        if (!*image) return d;
        d.images.push_back(std::move(**image));
    }
}

// Errors are compared as text. A success becomes "no error", so a test expecting an error and one
// expecting success use the same comparison, and a mismatch shows the message that came instead.
std::string describe(const std::optional<ImageError>& e) { return e ? e->describe() : "no error"; }
// The refusals expect two families of error: this one for faults in the GIF's structure and for
// images with too few pixels, and invalid_data below for faults in the LZW code stream, which come
// as I/O errors of kind InvalidData.
std::string format_error(const char* text) { return ImageError::decoding("GIF", text).describe(); }
std::string invalid_data(const char* text) { return ImageError::io(IoKind::InvalidData, text).describe(); }

// The base value i / 7 gives runs of seven, and about one position in five gets a random number
// added before the modulo. With modulo 4, positions 0 to 6 are 0 and 7 to 13 are 1, apart from the
// noise. The same seed gives the same indices, and modulo 1 gives all zeros.
std::vector<std::uint16_t> pattern(std::size_t n, unsigned modulo, unsigned seed = 1) {
    std::vector<std::uint16_t> v(n);
    std::minstd_rand rng(seed);
    for (std::size_t i = 0; i < n; ++i) {
        // Runs of repeated indices mixed with noise, so strings of all lengths occur.
        v[i] = static_cast<std::uint16_t>((i / 7 + (rng() % 5 == 0 ? rng() : 0)) % modulo);
    }
    return v;
}

// A small valid file: a comment, a GCE, an interlaced image on the global
// table and a second image with a local table.
Bytes small_valid_file() {
    // The first image is covered by the control extension and uses the global table. The second
    // has only indices 0 and 1, which its two-entry local table covers.
    GifBuilder b(4, 3, FOUR_COLOURS);
    b.comment("hi");
    b.gce(2);
    GifFrame first = gif_frame(4, 3, pattern(12, 4));
    first.interlaced = true;
    b.image(first);
    GifFrame second = gif_frame(2, 2, {0, 1, 1, 0});
    second.local_table = Palette{{9, 9, 9}, {7, 7, 7}};
    b.image(second);
    return b.trailer().take();
}

// ---------------------------------------------------------------- refusals

struct Refusal {
    // The name only labels the case in a failure trace. The error is the whole describe() text, so
    // a change of wording in the decoder shows up here.
    const char* name;
    Bytes bytes;
    std::string error;
};

// Wraps one frame in a file with an 8 x 8 screen, whatever the size of the frame, since the
// decoder does not check the one against the other. Passing nullopt for global leaves the file
// without a global table, and trailer = false ends it right after the image data.
Bytes with_image(GifFrame f, std::optional<Palette> global = FOUR_COLOURS, bool trailer = true) {
    GifBuilder b(8, 8, std::move(global));
    b.image(f);
    if (trailer) b.trailer();
    return b.take();
}

// Builds a frame from codes written by hand, so a case can hold a stream that no encoder would
// produce. With min_size 2 the clear code is 4, the end code is 5 and the first free entry is 6;
// the cases below rely on these numbers.
GifFrame codes_frame(std::uint16_t w, std::uint16_t h, unsigned min_size, std::vector<std::uint16_t> codes) {
    GifFrame f = gif_frame(w, h, {});
    f.min_code_size = min_size;
    f.code_stream = lzw_pack_codes(codes, min_size);
    return f;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::vector<Refusal> refusals() {
    std::vector<Refusal> r;
    const std::string eof = format_error("unexpected EOF");
    r.push_back({"empty file", {}, eof});
    r.push_back({"five header bytes", text("GIF89"), eof});
    r.push_back({"six valid header bytes", text("GIF89a"), eof});
    // Six wrong bytes still count as a short file: the signature is judged only once more input
    // follows. The next case has a seventh byte and gets the header error instead.
    r.push_back({"six bytes of anything", text("PNG\r\n\x1a"), eof});
    r.push_back({"bad signature", text("PNG89a\x01"), format_error("malformed GIF header")});
    r.push_back({"bad version", text("GIF90a\x01"), format_error("unsupported GIF version")});
    r.push_back({"lower-case version", text("GIF89A\x01"), format_error("unsupported GIF version")});
    r.push_back({"cut screen descriptor", text("GIF87a\x01\x00\x01\x00\x00"), eof});
    {
        // The header and screen descriptor take 13 bytes and the four colours 12, so the file has
        // 25 bytes and is cut to 24.
        Bytes b = GifBuilder(1, 1, FOUR_COLOURS).bytes();
        b.resize(b.size() - 1);  // last byte of the global table missing
        r.push_back({"cut global table", b, eof});
    }
    // The global table is complete here, so the input ends exactly where the next block should
    // begin.
    r.push_back({"no trailer, no image", GifBuilder(1, 1, FOUR_COLOURS).take(), eof});
    // A block has to begin with 0x21 for an extension, 0x2C for an image or 0x3B for the trailer;
    // 0x00 is none of these.
    r.push_back({"unknown block", GifBuilder(1, 1, FOUR_COLOURS).raw({0x00}).take(),
                 format_error("unknown block type encountered")});
    r.push_back({"unknown extension", GifBuilder(1, 1, FOUR_COLOURS).raw({0x21, 0x02, 0x00}).trailer().take(),
                 format_error("unknown extention block encountered")});
    // The block is well formed apart from its length: a size byte of 5, five data bytes and a
    // terminator. A graphic control extension must have a size byte of 4.
    r.push_back({"control extension of 5 bytes",
                 GifBuilder(1, 1, FOUR_COLOURS).raw({0x21, 0xF9, 0x05, 0, 0, 0, 0, 0, 0}).trailer().take(),
                 format_error("control extension has wrong length")});
    r.push_back({"control extension of 0 bytes", GifBuilder(1, 1, FOUR_COLOURS).raw({0x21, 0xF9, 0x00}).trailer().take(),
                 format_error("control extension has wrong length")});
    // The sub-block announces five bytes and the file ends after two.
    r.push_back({"cut comment", GifBuilder(1, 1, FOUR_COLOURS).raw({0x21, 0xFE, 0x05, 'a', 'b'}).take(), eof});
    {
        GifFrame f = gif_frame(2, 2, {0, 1, 2, 3});
        // One more than 11, the largest size that CodeStreamsRoundTrip decodes. GIF codes are at
        // most 12 bits wide, and a minimum size of 12 would need 13 bits for its first code.
        f.min_code_size_byte = 12;
        r.push_back({"min code size 12", with_image(f), format_error("invalid minimal code size")});
        // This file has two faults, and the expected error fixes which check comes first.
        r.push_back({"min code size checked before the colour table", with_image(f, std::nullopt),
                     format_error("invalid minimal code size")});
    }
    r.push_back({"no colour table", with_image(gif_frame(2, 2, {0, 1, 2, 3}), std::nullopt),
                 format_error("no color table available for current frame")});
    {
        // One row more than LargestImageIsAccepted uses: 12,505,000 pixels against 12,500,000,
        // which at four bytes each is 50,020,000 against 50,000,000.
        GifFrame big = gif_frame(5000, 2501, {});
        // Only a block terminator follows. The size must therefore be refused before the code
        // stream is read, or the error would be the missing end code.
        big.data_blocks = Bytes{0};
        r.push_back({"5000 x 2501", with_image(big), format_error("image is too large to decode")});
        r.push_back({"colour table checked before size", with_image(big, std::nullopt),
                     format_error("no color table available for current frame")});
        // 65535 x 65535 is 4,294,836,225 pixels, which still fits 32 bits, but four bytes for each
        // do not. A size check done in 32 bits could wrap and let this image through.
        GifFrame wide = gif_frame(65535, 65535, {});
        wide.data_blocks = Bytes{0};
        r.push_back({"65535 x 65535", with_image(wide), format_error("image is too large to decode")});
    }
    // After the clear, codes 0, 1 and 2 give three pixels, and the end code comes where the fourth
    // is due. The next case has no pixel at all.
    r.push_back({"end code before the last pixel", with_image(codes_frame(2, 2, 2, {4, 0, 1, 2, 5})),
                 format_error("image truncated")});
    r.push_back({"end code first", with_image(codes_frame(1, 1, 2, {4, 5})), format_error("image truncated")});
    // After the clear and code 0, the next code may be at most 6, the entry it would itself
    // define. Code 7 lies one past that.
    r.push_back({"code past the next free entry", with_image(codes_frame(2, 2, 2, {4, 0, 7, 5})),
                 invalid_data("InvalidCode")});
    // The first code after a clear has no string before it to extend, so even 6, the next free
    // entry, cannot be resolved here.
    r.push_back({"next free entry right after a clear", with_image(codes_frame(2, 2, 2, {4, 6, 5})),
                 invalid_data("InvalidCode")});
    // Codes 0 and 1 define entry 6 as the string 0 1. The second clear drops it, so the later 6
    // must not find the old string.
    r.push_back({"entry dropped by a clear", with_image(codes_frame(4, 1, 2, {4, 0, 1, 4, 6, 5})),
                 invalid_data("InvalidCode")});
    {
        GifFrame f = gif_frame(2, 2, {0, 1, 2, 3});
        // All four pixels are present, and the stream is refused even so: a full image does not
        // excuse a missing end code.
        f.lzw.end_code = false;
        r.push_back({"no end code", with_image(f), invalid_data("No end code in lzw stream")});
        f.indices = {0, 1, 2};  // and too few pixels: the missing end code is what is reported
        f.height = 2;
        r.push_back({"no end code, too few pixels", with_image(f), invalid_data("No end code in lzw stream")});
        GifFrame empty = gif_frame(2, 2, {});
        empty.data_blocks = Bytes{0};
        r.push_back({"no data at all", with_image(empty), invalid_data("No end code in lzw stream")});
    }
    {
        GifFrame f = gif_frame(2, 2, {0, 1, 2, 3});
        r.push_back({"complete image, no trailer", with_image(f, FOUR_COLOURS, false), eof});
        Bytes b = with_image(f, FOUR_COLOURS, false);
        b.pop_back();  // the block terminator
        r.push_back({"no block terminator", b, eof});
        // These bytes replace the encoded data: a length byte of 10 followed by only two bytes.
        f.data_blocks = Bytes{10, 1, 2};
        r.push_back({"cut sub-block", with_image(f, FOUR_COLOURS, false), eof});
        // The override has to go before the frame is used again, or the raw bytes above would
        // still stand in for its data.
        f.data_blocks.reset();
        f.local_table = FOUR_COLOURS;
        b = with_image(f, FOUR_COLOURS, false);
        // This keeps 40 bytes. The local table has four entries in 12 bytes, and the cut leaves
        // five of them.
        b.resize(13 + 12 + 10 + 5);  // header, global table, descriptor, 5 table bytes
        r.push_back({"cut local table", b, eof});
    }
    return r;
}

TEST(GifDecoderRefusals, EachEndsInItsError) {
    for (const auto& c : refusals()) {
        SCOPED_TRACE(c.name);
        Decoded d = decode_all(c.bytes);
        EXPECT_EQ(describe(d.error), c.error);
    }
}

// Once decoding has failed, the decoder must not go on from where it stopped. A second call that
// read further would meet the rest of the stream and give some other result.
TEST(GifDecoderRefusals, ErrorIsRepeatedOnLaterCalls) {
    Bytes bytes = with_image(codes_frame(2, 2, 2, {4, 0, 7, 5}));
    MemoryReader reader(bytes);
    auto decoder = GifDecoder::start(reader);
    ASSERT_TRUE(decoder);
    for (int i = 0; i < 2; ++i) {
        auto image = decoder->next_image();
        ASSERT_FALSE(image);
        EXPECT_EQ(image.error().describe(), invalid_data("InvalidCode"));
    }
}

// A read error is an OS error: a directory opens but cannot be read.
TEST(GifDecoderRefusals, ReadErrorIsTheOsError) {
    TempDir dir;
    auto reader = FileReader::open(dir.mkdir("x.gif"));
    ASSERT_TRUE(reader);
    auto decoder = GifDecoder::start(*reader);
    ASSERT_FALSE(decoder);
    // The error already comes from start, which reads the header, and it keeps its errno value
    // instead of turning into an unexpected EOF.
    EXPECT_EQ(decoder.error().describe(), ImageError::io(OsError{EISDIR}).describe());
}

// Every prefix of a valid file is cut short somewhere before its Trailer.
TEST(GifDecoderRefusals, EveryTruncationIsUnexpectedEof) {
    const Bytes full = small_valid_file();
    // The whole file has to decode first; otherwise an error at some prefix length would say
    // nothing about the cut. The loop stops one byte short of the full length.
    ASSERT_FALSE(decode_all(full).error);
    for (std::size_t n = 0; n < full.size(); ++n) {
        SCOPED_TRACE(n);
        Decoded d = decode_all(std::span(full).first(n));
        EXPECT_EQ(describe(d.error), format_error("unexpected EOF"));
    }
}

// Damaged files end in an error or decode, but never crash or overrun; run
// under the sanitizer build to catch overruns.
TEST(GifDecoderRefusals, CorruptedFilesNeverCrash) {
    const Bytes base = small_valid_file();
    // The fixed seed gives the same damage on every run, so a failing round can be repeated.
    std::minstd_rand rng(7);
    for (int round = 0; round < 3000; ++round) {
        Bytes b = base;
        const int flips = 1 + static_cast<int>(rng() % 4);
        // Two changes may hit the same position, and a new byte may equal the old one, so a round
        // can leave the file less damaged than the count suggests, or intact.
        for (int k = 0; k < flips; ++k) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
        Decoded d = decode_all(b);
        for (const auto& image : d.images) {
            // Images returned before an error are checked as well. Each must hold exactly four
            // bytes per pixel for the size it reports, even where the damage changed that size.
            EXPECT_EQ(rgba_of(image).size(), std::size_t{image.width} * image.height * 4);
        }
    }
}

// ---------------------------------------------------------------- header and screen

TEST(GifDecoder, ReadsScreenSizeAndBothVersions) {
    for (const char* version : {"87a", "89a"}) {
        // Both sizes have two different bytes, so reading them in the wrong byte order or swapping
        // width and height would show.
        Bytes b = GifBuilder(0x1234, 0x0506, FOUR_COLOURS, version).trailer().take();
        Decoded d = decode_all(b);
        EXPECT_EQ(describe(d.error), "no error") << version;
        EXPECT_EQ(d.screen_width, 0x1234);
        EXPECT_EQ(d.screen_height, 0x0506);
        EXPECT_TRUE(d.images.empty());
    }
}

TEST(GifDecoder, BytesAfterTrailerAreIgnored) {
    Bytes b = small_valid_file();
    // The junk begins with an image separator, so a decoder that read on past the trailer would
    // try to parse a third image.
    const Bytes junk = {0x2C, 0xFF, 0x00, 0x21, 0x99, 0x3B, 0x00};
    b.insert(b.end(), junk.begin(), junk.end());
    MemoryReader reader(b);
    auto decoder = GifDecoder::start(reader);
    ASSERT_TRUE(decoder);
    ASSERT_TRUE(decoder->next_image().value());
    ASSERT_TRUE(decoder->next_image().value());
    EXPECT_FALSE(decoder->next_image().value());
    // Asking again after the end gives the same empty result, and neither call may report an
    // error.
    EXPECT_FALSE(decoder->next_image().value());
}

// ---------------------------------------------------------------- colours

TEST(GifDecoder, TransparentIndexKeepsItsColourForTheNextImageOnly) {
    const std::vector<std::uint16_t> idx = {0, 1, 2, 3};
    GifBuilder b(2, 2, FOUR_COLOURS);
    // The alpha of index 2 becomes 0 in this image while its colour bytes stay: in the first
    // expected value, blue comes out as 0, 0, 255, 0.
    b.gce(2).image(gif_frame(2, 2, idx));
    b.image(gif_frame(2, 2, idx));                 // no GCE of its own
    b.gce(1).gce(std::nullopt).image(gif_frame(2, 2, idx));  // the later GCE counts
    // A comment between the control extension and the image does not use the extension up, so
    // index 0 is transparent here.
    b.gce(0).comment("between").image(gif_frame(2, 2, idx));
    b.gce(3).trailer();                        // a GCE with no image after it
    Decoded d = decode_all(b.bytes());
    ASSERT_EQ(describe(d.error), "no error");
    ASSERT_EQ(d.images.size(), 4u);
    // Written out byte by byte instead of through expected_rgba, so the result does not rest on
    // the helper alone.
    EXPECT_EQ(rgba_of(d.images[0]), (Bytes{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 0, 255, 255, 255, 255}));
    EXPECT_EQ(rgba_of(d.images[1]), expected_rgba(idx, FOUR_COLOURS));
    EXPECT_EQ(rgba_of(d.images[2]), expected_rgba(idx, FOUR_COLOURS));
    EXPECT_EQ(rgba_of(d.images[3]), expected_rgba(idx, FOUR_COLOURS, 0));
}

TEST(GifDecoder, TableChoiceAndIndicesPastTheTable) {
    const Palette two = {{10, 20, 30}, {40, 50, 60}};
    // Indices 2 and 7 lie past a table of two colours and must come out as transparent black, four
    // zero bytes. Against the four-entry table only 7 does.
    const std::vector<std::uint16_t> idx = {0, 1, 2, 7, 1, 0};
    struct Case {
        const char* name;
        std::optional<Palette> global;
        std::optional<Palette> local;
        Bytes expected;
    };
    const Case cases[] = {
        {"global only", two, std::nullopt,
         {10, 20, 30, 255, 40, 50, 60, 255, 0, 0, 0, 0, 0, 0, 0, 0, 40, 50, 60, 255, 10, 20, 30, 255}},
        {"local only", std::nullopt, two, expected_rgba(idx, two)},
        {"local wins", FOUR_COLOURS, two, expected_rgba(idx, two)},
        {"four-entry global", FOUR_COLOURS, std::nullopt, expected_rgba(idx, FOUR_COLOURS)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GifFrame f = gif_frame(3, 2, idx);
        f.local_table = c.local;
        // Index 7 needs three bits, so the stream has to be coded with a minimum size of at least
        // 3, although the tables are smaller.
        f.min_code_size = 3;
        Decoded d = decode_all(with_image(f, c.global));
        ASSERT_EQ(describe(d.error), "no error");
        ASSERT_EQ(d.images.size(), 1u);
        EXPECT_EQ(rgba_of(d.images[0]), c.expected);
    }
}

// ---------------------------------------------------------------- image data

TEST(GifDecoder, InterlacedEqualsPlainForEveryHeight) {
    // Interlaced rows come in four passes starting at rows 0, 4, 2 and 1, in steps of 8, 8, 4 and
    // 2. Small heights leave some passes without rows: the second has none until the height is 5,
    // and at height 1 only the first has any.
    for (std::uint16_t h = 1; h <= 20; ++h) {
        SCOPED_TRACE(h);
        auto idx = pattern(std::size_t{3} * h, 4, h);
        GifFrame plain = gif_frame(3, h, idx);
        GifFrame inter = plain;
        inter.interlaced = true;
        Decoded a = decode_all(with_image(plain));
        Decoded b = decode_all(with_image(inter));
        ASSERT_EQ(describe(a.error), "no error");
        ASSERT_EQ(describe(b.error), "no error");
        // The plain image is checked against the indices too; comparing only the two decodings
        // would miss a mistake common to both.
        EXPECT_EQ(rgba_of(a.images[0]), expected_rgba(idx, FOUR_COLOURS));
        EXPECT_EQ(rgba_of(b.images[0]), rgba_of(a.images[0]));
        EXPECT_TRUE(b.images[0].interlaced);
    }
}

// Code streams of all shapes decode to what was encoded: every minimum code
// size, a full table kept without a clear, codes split across sub-blocks of
// one byte, streams without a leading clear.
TEST(GifDecoder, CodeStreamsRoundTrip) {
    struct Case {
        const char* name;
        unsigned min_size;
        unsigned colors;
        std::size_t pixels;
        LzwOptions lzw;
        // 255 is the most that one sub-block can hold, because its length is a single byte.
        std::size_t block_size = 255;
    };
    const Case cases[] = {
        {"min size 0", 0, 1, 500, {}},
        {"min size 1", 1, 2, 3000, {}},
        {"min size 2", 2, 4, 20000, {}},
        {"min size 8, table fills and clears", 8, 256, 200000, {}},
        {"min size 8, full table kept", 8, 256, 200000, {.clear_when_full = false}},
        {"min size 2, full table kept", 2, 4, 100000, {.clear_when_full = false}},
        {"min size 11", 11, 2048, 30000, {}},
        {"min size 11, full table kept", 11, 2048, 30000, {.clear_when_full = false}},
        {"min size 11, buffer grows several times", 11, 2048, 300000, {}},
        {"no leading clear", 3, 8, 5000, {.leading_clear = false}},
        {"one-byte sub-blocks", 5, 32, 5000, {}, 1},
    };
    // The size 11 cases use indices up to 2047, well beyond these 256 colours. The higher ones
    // test the code stream and are expected as entries past the table.
    Palette palette(256);
    for (unsigned i = 0; i < 256; ++i) palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7), 1};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto idx = pattern(c.pixels, c.colors);
        // The pixels are laid out in rows of 100, since a single row could not hold 200000 of them
        // in a 16-bit width. 500 pixels become 100 x 5. Counts that are not multiples of 100 would
        // lose their remainder, so new cases should keep to multiples.
        GifFrame f = gif_frame(static_cast<std::uint16_t>(c.pixels / 100 ? 100 : c.pixels),
                           static_cast<std::uint16_t>(c.pixels / 100 ? c.pixels / 100 : 1), idx);
        f.min_code_size = c.min_size;
        f.lzw = c.lzw;
        f.block_size = c.block_size;
        Decoded d = decode_all(with_image(f, palette));
        ASSERT_EQ(describe(d.error), "no error");
        ASSERT_EQ(d.images.size(), 1u);
        EXPECT_TRUE(rgba_of(d.images[0]) == expected_rgba(idx, palette));
    }
}

// Runs of one index make strings that name the entry being defined; every
// run length puts the end of such a string at every distance from the end
// of the buffer.
TEST(GifDecoder, RunsOfOneIndexOfEveryLength) {
    // Six pixels of index 2, for example, can be coded as 2, 6, 7, strings of one, two and three
    // pixels. Codes 6 and 7 each name the entry that is defined only as they are read.
    for (std::uint16_t n = 1; n <= 80; ++n) {
        SCOPED_TRACE(n);
        std::vector<std::uint16_t> idx(n, 2);
        // The different last index ends the run and makes a misplaced or missing final pixel
        // visible. For n = 1 it is the only pixel.
        idx.back() = 1;
        Decoded d = decode_all(with_image(gif_frame(n, 1, idx)));
        ASSERT_EQ(describe(d.error), "no error");
        EXPECT_EQ(rgba_of(d.images[0]), expected_rgba(idx, FOUR_COLOURS));
        // The same stream on an image one pixel smaller: the last string is cut.
        if (n > 1) {
            // n is at least 2 here, so the shorter image still has a pixel. The stream holds one
            // more than fits, which must not count as an error.
            GifFrame shorter = gif_frame(static_cast<std::uint16_t>(n - 1), 1, {});
            shorter.code_stream = lzw_encode(idx, 2);
            Decoded e = decode_all(with_image(shorter));
            ASSERT_EQ(describe(e.error), "no error");
            EXPECT_EQ(rgba_of(e.images[0]), expected_rgba(std::span(idx).first(n - 1), FOUR_COLOURS));
        }
    }
}

// Pixels past width x height are dropped and the next image starts clean;
// codes after the end code are never looked at.
TEST(GifDecoder, ExcessPixelsAndCodesAfterEndAreDropped) {
    const auto many = pattern(50, 4);
    // Fifty pixels for an image of four: the other 46 must be thrown away without spilling into
    // the next image.
    auto long_stream = lzw_encode(many, 2);
    // The end code is 5. By then only entries 6 to 8 have been defined, so the 15s after it would
    // be invalid codes if they were read.
    auto after_end = lzw_pack_codes(std::vector<std::uint16_t>{4, 1, 2, 3, 0, 5, 15, 15, 15}, 2);
    GifBuilder b(2, 2, FOUR_COLOURS);
    GifFrame first = gif_frame(2, 2, {});
    first.code_stream = long_stream;
    b.image(first);
    GifFrame second = gif_frame(2, 2, {});
    second.code_stream = after_end;
    b.image(second);
    // An ordinary image comes last to show that the reader stands at the right block after both
    // odd streams and that no pixels were carried over.
    b.image(gif_frame(2, 2, {3, 2, 1, 0}));
    Decoded d = decode_all(b.trailer().bytes());
    ASSERT_EQ(describe(d.error), "no error");
    ASSERT_EQ(d.images.size(), 3u);
    EXPECT_EQ(rgba_of(d.images[0]), expected_rgba(std::span(many).first(4), FOUR_COLOURS));
    EXPECT_EQ(rgba_of(d.images[1]), expected_rgba(std::vector<std::uint16_t>{1, 2, 3, 0}, FOUR_COLOURS));
    EXPECT_EQ(rgba_of(d.images[2]), expected_rgba(std::vector<std::uint16_t>{3, 2, 1, 0}, FOUR_COLOURS));
}

TEST(GifDecoder, ExtensionsAreSkippedWhole) {
    const Bytes app = {1, 0, 0, 0xFE, 0x00, 0x21};  // bytes that look like blocks inside the data
    GifBuilder b(2, 1, FOUR_COLOURS);
    // 600 bytes do not fit one sub-block, so the skipping has to follow a chain of them. Each byte
    // is 0x2C, an image separator, and stopping too early would start a false image.
    b.application("NETSCAPE2.0", app).plain_text("text").comment(std::string(600, '\x2C'));
    // A GCE whose four bytes are followed by more sub-blocks before its terminator.
    b.raw({0x21, 0xF9, 0x04, 0x01, 0, 0, 1, 0x02, 0xAA, 0xBB, 0x00});
    b.image(gif_frame(2, 1, {1, 0}));
    Decoded d = decode_all(b.trailer().bytes());
    ASSERT_EQ(describe(d.error), "no error");
    ASSERT_EQ(d.images.size(), 1u);
    // The raw control extension sets index 1 transparent. That has to survive the skipping of its
    // extra sub-blocks, so the first pixel has alpha 0.
    EXPECT_EQ(rgba_of(d.images[0]), expected_rgba(std::vector<std::uint16_t>{1, 0}, FOUR_COLOURS, 1));
}

TEST(GifDecoder, ImagePlacementIsReportedButNotChecked) {
    GifFrame f = gif_frame(6, 5, pattern(30, 4));
    f.left = 5;
    f.top = 7;
    // The image covers columns 5 to 10 and rows 7 to 11 and so lies wholly outside the 4 x 4
    // screen. Its position and size are still passed on as they stand, and it is decoded in full.
    GifBuilder b(4, 4, FOUR_COLOURS);  // the image reaches past the logical screen
    Decoded d = decode_all(b.image(f).trailer().bytes());
    ASSERT_EQ(describe(d.error), "no error");
    ASSERT_EQ(d.images.size(), 1u);
    EXPECT_EQ(d.images[0].left, 5);
    EXPECT_EQ(d.images[0].top, 7);
    EXPECT_EQ(d.images[0].width, 6);
    EXPECT_EQ(d.images[0].height, 5);
    EXPECT_EQ(rgba_of(d.images[0]), expected_rgba(f.indices, FOUR_COLOURS));
}

// An image without columns or rows still counts as an image, and its end code is not reported as a
// truncation, since no pixel is due.
TEST(GifDecoder, EmptyImagesDecodeToNoPixels) {
    GifBuilder b(2, 2, FOUR_COLOURS);
    for (bool interlaced : {false, true}) {
        GifFrame no_columns = gif_frame(0, 5, {}), no_rows = gif_frame(7, 0, {});
        no_columns.interlaced = no_rows.interlaced = interlaced;
        b.image(no_columns).image(no_rows);
    }
    Decoded d = decode_all(b.trailer().bytes());
    ASSERT_EQ(describe(d.error), "no error");
    ASSERT_EQ(d.images.size(), 4u);
    for (const auto& image : d.images) EXPECT_TRUE(rgba_of(image).empty());
}

TEST(GifDecoder, LargestImageIsAccepted) {
    GifFrame f = gif_frame(5000, 2500, std::vector<std::uint16_t>(std::size_t{5000} * 2500, 1));
    Decoded d = decode_all(with_image(f));
    ASSERT_EQ(describe(d.error), "no error");
    ASSERT_EQ(d.images.size(), 1u);
    const auto& px = rgba_of(d.images[0]);
    // 5000 x 2500 pixels at four bytes each. Together with the refusal of 5000 x 2501 this fixes
    // the size limit from both sides.
    ASSERT_EQ(px.size(), std::size_t{50'000'000});
    EXPECT_EQ(Bytes(px.end() - 4, px.end()), (Bytes{0, 255, 0, 255}));
    EXPECT_EQ(Bytes(px.begin(), px.begin() + 4), (Bytes{0, 255, 0, 255}));
}

// ---------------------------------------------------------------- against giflib

struct GiflibFile {
    // Owns the giflib handle, so each return from giflib_rgb closes the file. It stays null when
    // the file cannot be opened, and the destructor then has nothing to close.
    GifFileType* gif = nullptr;
    explicit GiflibFile(const std::string& path) {
        int err = 0;
        gif = DGifOpenFileName(path.c_str(), &err);
    }
    ~GiflibFile() {
        int err = 0;
        if (gif) DGifCloseFile(gif, &err);
    }
};

// Colours (not alpha) that giflib gives for the images of a file.
std::vector<Bytes> giflib_rgb(const std::string& path) {
    GiflibFile f(path);
    // A file that giflib cannot open or read gives an empty list. The callers compare the number
    // of images before anything else, so this fails the test and cannot pass as a match.
    if (!f.gif || DGifSlurp(f.gif) != GIF_OK) return {};
    std::vector<Bytes> out;
    for (int i = 0; i < f.gif->ImageCount; ++i) {
        const SavedImage& img = f.gif->SavedImages[i];
        // A local table takes precedence over the global one, the same choice that the decoder is
        // expected to make.
        const ColorMapObject* map = img.ImageDesc.ColorMap ? img.ImageDesc.ColorMap : f.gif->SColorMap;
        Bytes rgb;
        const std::size_t n = std::size_t(img.ImageDesc.Width) * img.ImageDesc.Height;
        for (std::size_t p = 0; p < n; ++p) {
            const int idx = img.RasterBits[p];
            if (map && idx < map->ColorCount) {
                rgb.insert(rgb.end(), {map->Colors[idx].Red, map->Colors[idx].Green, map->Colors[idx].Blue});
            } else {
                // Black for an index past the table matches the colour bytes the decoder gives
                // there. Only its alpha differs, and alpha is not compared.
                rgb.insert(rgb.end(), {0, 0, 0});
            }
        }
        out.push_back(std::move(rgb));
    }
    return out;
}

TEST(GifDecoderOracle, ColoursMatchGiflib) {
    Palette palette(256);
    for (unsigned i = 0; i < 256; ++i) palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 3)};
    std::vector<Bytes> files;
    {
        GifBuilder b(40, 30, palette);
        b.image(gif_frame(40, 30, pattern(1200, 256, 3)));
        GifFrame inter = gif_frame(40, 30, pattern(1200, 16, 4));
        inter.interlaced = true;
        inter.local_table = Palette(palette.begin(), palette.begin() + 16);
        // Index 5 is transparent in this image. The comparison still holds because a transparent
        // pixel keeps its colour.
        b.gce(5).image(inter);
        b.image(gif_frame(13, 7, pattern(91, 2, 5)));
        files.push_back(b.trailer().take());
    }
    {
        GifBuilder b(300, 200, palette, "87a");
        b.image(gif_frame(300, 200, pattern(60000, 256, 6)));  // fills and clears the table
        GifFrame small = gif_frame(300, 200, pattern(60000, 4, 8));
        small.local_table = FOUR_COLOURS;
        // Sub-blocks of 17 bytes make codes run across the boundaries between blocks.
        small.block_size = 17;
        b.image(small);
        GifFrame kept = gif_frame(300, 200, pattern(60000, 256, 9));  // a full table used without a clear
        kept.lzw.clear_when_full = false;
        b.image(kept);
        files.push_back(b.trailer().take());
    }
    TempDir dir;
    for (std::size_t k = 0; k < files.size(); ++k) {
        SCOPED_TRACE(k);
        std::string name = "f";
        name += std::to_string(k);
        name += ".gif";
        const std::string path = dir.write(name, files[k]);
        auto reference = giflib_rgb(path);
        Decoded d = decode_all(files[k]);
        ASSERT_EQ(describe(d.error), "no error");
        ASSERT_EQ(d.images.size(), reference.size());
        for (std::size_t i = 0; i < reference.size(); ++i) {
            const Bytes px = rgba_of(d.images[i]);
            ASSERT_EQ(px.size() / 4 * 3, reference[i].size());
            Bytes rgb;
            // Drops every fourth byte, the alpha, which giflib's colours do not have.
            for (std::size_t p = 0; p < px.size(); p += 4) rgb.insert(rgb.end(), {px[p], px[p + 1], px[p + 2]});
            EXPECT_TRUE(rgb == reference[i]) << "image " << i;
        }
    }
}

// Streams at the narrow code sizes, written by hand: codes start at
// min_code_size + 1 bits (a single 2-bit Clear, 0, End byte at size 1, as a
// real one-pixel file has it), and at sizes 0 and 1 they widen right after
// the first code. giflib reads each to the same pixels.
TEST(GifDecoderOracle, NarrowCodeSizesMatchGiflib) {
    struct Case {
        const char* name;
        unsigned min_size;
        std::uint16_t width, height;
        Bytes data;  // the packed codes
        std::vector<std::uint16_t> indices;
    };
    // In the third case, 0x46 read from the low bits gives 2 (clear) and 1 at two bits, then 4 at
    // three bits; the last bit of 0x46 and the low bits of 0x0C give 0, then 3 (end). Code 4 is
    // the entry just being defined, 1 1, so the pixels are 1, 1, 1, 0.
    const Case cases[] = {
        {"size 0: clear, 0, a string of two, end", 0, 3, 1, lzw_pack_codes(std::vector<std::uint16_t>{1, 0, 3, 2}, 0),
         {0, 0, 0}},
        {"size 1: one byte, clear 0 end at 2 bits", 1, 1, 1, {0x32}, {0}},
        {"size 1: 2, 1 at 2 bits, then 4, 0, 3 at 3", 1, 2, 2, {0x46, 0x0C}, {1, 1, 1, 0}},
        {"size 2: widens before the end code", 2, 4, 1, lzw_pack_codes(std::vector<std::uint16_t>{4, 0, 6, 0, 5}, 2),
         {0, 0, 0, 0}},
        {"size 8", 8, 5, 1, lzw_pack_codes(std::vector<std::uint16_t>{256, 65, 66, 258, 65, 257}, 8),
         {65, 66, 65, 66, 65}},
    };
    // The writer of the packed cases follows the same widths as the bytes
    // written out by hand.
    ASSERT_EQ(lzw_pack_codes(std::vector<std::uint16_t>{2, 1, 4, 0, 3}, 1), (Bytes{0x46, 0x0C}));
    // 0x32 is 00110010 in binary. Taken two bits at a time from the low end it reads 2, 0, 3:
    // clear, index 0, end.
    ASSERT_EQ(lzw_pack_codes(std::vector<std::uint16_t>{2, 0, 3}, 1), (Bytes{0x32}));
    Palette palette(256);
    for (unsigned i = 0; i < 256; ++i) palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i ^ 0x55), 9};
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GifFrame f = gif_frame(c.width, c.height, {});
        f.min_code_size = c.min_size;
        f.code_stream = c.data;
        // The shifts come to 1 << max(min_size, 1): two colours for sizes 0 and 1, four for size 2
        // and 256 for size 8. The lower bound of 1 is there because a GIF colour table has at
        // least two entries.
        const Palette table(palette.begin(), palette.begin() + (std::size_t{2} << std::max(c.min_size, 1u) >> 1));
        GifBuilder b(c.width, c.height, table);
        const Bytes file = b.image(f).trailer().take();
        Decoded d = decode_all(file);
        ASSERT_EQ(describe(d.error), "no error");
        ASSERT_EQ(d.images.size(), 1u);
        // The expected pixels come from the indices written in the case, so the decoder and giflib
        // are each held to them and not merely to one another.
        const Bytes expected = expected_rgba(c.indices, table);
        EXPECT_TRUE(rgba_of(d.images[0]) == expected);
        const auto reference = giflib_rgb(dir.write("narrow.gif", file));
        ASSERT_EQ(reference.size(), 1u) << "giflib refuses the stream";
        Bytes rgb;
        for (std::size_t p = 0; p < expected.size(); p += 4) rgb.insert(rgb.end(), {expected[p], expected[p + 1], expected[p + 2]});
        EXPECT_TRUE(reference[0] == rgb);
    }
}

}  // namespace
}  // namespace vantrel::test
