// SPDX-License-Identifier: MIT
#include "codec/png/png_decoder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "png_frame_decoding.hpp"
#include "support/decoded_rgba.hpp"
#include "support/png_builder.hpp"
#include "support/png_oracle.hpp"
#include "support/rgba_buffer_sink.hpp"

namespace vantrel::test {
namespace {

// Builds small PNG files chunk by chunk and checks what the decoder makes of them, be it an error
// or RGBA bytes. Pixel data goes through encode_scanlines and zlib_compress into a PngBuilder, and
// the finished file goes to decode_png_rgba for a whole image or to decode_png_into for rows in a
// sink. decoding_text and rgba_of turn the results into plain values that can be compared. The
// tests go from refused and truncated files, through unusual but accepted ones and image data
// gathered before inflating, to the conversion of samples.
Bytes bytes_of(std::initializer_list<int> values) {
    Bytes b;
    for (int v : values) b.push_back(static_cast<std::uint8_t>(v));
    return b;
}

// Writes each value as two bytes, high byte first, the way PNG stores 16-bit samples and tRNS
// keys: 0x1234 becomes 0x12, 0x34.
Bytes be16_values(std::initializer_list<int> values) {
    Bytes b;
    for (int v : values) put_be16(b, static_cast<std::uint16_t>(v));
    return b;
}

// n must not exceed the size of b, because resize would then append zero bytes instead of cutting.
// b is a copy, so the caller's bytes stay whole.
Bytes prefix(Bytes b, std::size_t n) {
    b.resize(n);
    return b;
}

// Sets just the image, depth and colour type. Extra chunks, row filters and interlacing keep their
// defaults until the caller changes them on the returned description.
SimplePng png_of(RawImage image, std::uint8_t depth, std::uint8_t color_type) {
    SimplePng desc;
    desc.image = std::move(image);
    desc.depth = depth;
    desc.color_type = color_type;
    return desc;
}

// Folds a result into one string, so a test can compare it with the expected error text in a
// single line. Success and errors of another kind give a marker in angle brackets, which then
// shows up in the failure message. On a decoding error it also checks that the format is named as
// PNG.
template <class T>
std::string decoding_text(const ImageResult<T>& r) {
    if (r) return "<decoded>";
    if (r.error().kind != ImageErrorKind::Decoding)
        return "<not a decoding error: " + r.error().describe() + ">";
    EXPECT_EQ(r.error().format, "PNG");
    return r.error().text;
}

// The same file decoded into RGBA rows.
std::string rows_text(const Bytes& png, PngInflate inflate = PngInflate::Fastest) {
    RgbaBufferSink sink;
    return decoding_text(decode_png_into(png, sink, inflate));
}

// A failed decode is recorded without ending the test, and the empty vector returned then usually
// makes the caller's comparison fail as well.
std::vector<std::uint8_t> rgba_of(const Bytes& png) {
    auto r = decode_png_rgba(png);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().describe());
    if (!r) return {};
    return r->pixels;
}

// Compressed scanlines of a grey image whose samples are all 0x40. For 2 x 2 the data before
// compression is 6 bytes: two rows of one filter byte and two samples.
Bytes gray8_zdata(std::uint32_t width, std::uint32_t height) {
    RawImage im{width, height, 8, Bytes(std::size_t{width} * height, 0x40)};
    return zlib_compress(encode_scanlines(im));
}

// A 2 x 2 8-bit greyscale image with the given chunks between IHDR and IDAT.
Bytes gray_with(std::initializer_list<std::pair<std::string_view, Bytes>> chunks) {
    PngBuilder b;
    b.ihdr(2, 2, 8, 0);
    for (const auto& [type, data] : chunks) b.chunk(type, data);
    b.idat(gray8_zdata(2, 2)).iend();
    return b.bytes();
}

// Lays out the 26 data bytes of an fcTL chunk: five 32-bit fields in bytes 0 to 19, a delay of
// 1/10 second in bytes 20 to 23, the dispose operation in byte 24 and the blend operation in byte
// 25. The tests with shortened chunks count on these offsets: cutting to 25 bytes keeps the
// dispose operation and drops the blend operation.
Bytes fctl(std::uint32_t sequence, std::uint32_t w, std::uint32_t h, std::uint32_t x,
           std::uint32_t y, std::uint8_t dispose = 0, std::uint8_t blend = 0) {
    Bytes d;
    for (std::uint32_t v : {sequence, w, h, x, y}) put_be32(d, v);
    put_be16(d, 1);
    put_be16(d, 10);
    d.push_back(dispose);
    d.push_back(blend);
    return d;
}

// ---------------------------------------------------------------------------
// Refused files, one per condition, with the decoder's exact text.

struct RefusalCase {
    const char* name;
    Bytes file;
    // Owns its characters, since the CRC text is formatted into a local buffer that no longer
    // exists once the list is returned.
    std::string text;
};

// Many of these files stop right after the chunk at fault. Their expected text therefore also
// shows that the fault is reported when that chunk is read, before the decoder asks for more data
// and meets the end of the file.
std::vector<RefusalCase> refusal_cases() {
    std::vector<RefusalCase> cases;
    auto add = [&](const char* name, Bytes file, std::string text) {
        cases.push_back({name, std::move(file), std::move(text)});
    };
    // Two complete rows of two grey samples. Cases below pair it with other headers or cut it to
    // make one particular thing wrong.
    const Bytes z = gray8_zdata(2, 2);

    add("EmptyFile", {}, "unexpected EOF");
    add("GifContent", bytes_of({'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}),
        "invalid signature");
    // A builder without chunks holds just the signature, so this file is valid up to the point
    // where the first chunk should begin.
    add("SignatureOnly", PngBuilder().bytes(), "unexpected EOF");
    add("FirstChunkNotIhdr", PngBuilder().chunk("gAMA", bytes_of({0, 0, 0xB1, 0x8F})).bytes(),
        "gAMA chunk appeared before IHDR chunk");
    // These IHDR cases each hold one value that is wrong by itself. From Rgb4 to Rgba1 the depth
    // and the colour type are both valid, and it is their combination that is refused.
    add("BitDepth3", PngBuilder().chunk("IHDR", ihdr_data(1, 1, 3, 0)).bytes(),
        "invalid bit depth (3)");
    add("ColorType5", PngBuilder().chunk("IHDR", ihdr_data(1, 1, 8, 5)).bytes(),
        "invalid color type (5)");
    add("CompressionMethod1", PngBuilder().chunk("IHDR", ihdr_data(1, 1, 8, 0, 0, 1)).bytes(),
        "unknown compression method (1)");
    add("FilterMethod1", PngBuilder().chunk("IHDR", ihdr_data(1, 1, 8, 0, 0, 0, 1)).bytes(),
        "unknown filter method (1)");
    add("InterlaceMethod2", PngBuilder().chunk("IHDR", ihdr_data(1, 1, 8, 0, 2)).bytes(),
        "unknown interlace method (2)");
    add("Rgb4", PngBuilder().ihdr(1, 1, 4, 2).bytes(),
        "Invalid color/depth combination in header: RGB/Four");
    add("Indexed16", PngBuilder().ihdr(1, 1, 16, 3).bytes(),
        "Invalid color/depth combination in header: Indexed/Sixteen");
    add("GrayAlpha2", PngBuilder().ihdr(1, 1, 2, 4).bytes(),
        "Invalid color/depth combination in header: GrayscaleAlpha/Two");
    add("Rgba1", PngBuilder().ihdr(1, 1, 1, 6).bytes(),
        "Invalid color/depth combination in header: RGBA/One");
    // Colour types 4 and 6 already carry an alpha channel, so a tRNS chunk is refused for them
    // whatever its length.
    add("TrnsGrayAlpha", PngBuilder().ihdr(1, 1, 8, 4).chunk("tRNS", bytes_of({0, 0})).bytes(),
        "tRNS chunk found for color type (4)");
    add("TrnsRgba",
        PngBuilder().ihdr(1, 1, 8, 6).chunk("tRNS", bytes_of({0, 0, 0, 0, 0, 0})).bytes(),
        "tRNS chunk found for color type (6)");
    // The text speaks of palette entries although these images have no palette. A grey key takes
    // two bytes and a truecolour key six; here there are one and five.
    add("TrnsGrayShort", gray_with({{"tRNS", bytes_of({0})}}), "not enough palette entries");
    add("TrnsRgbShort",
        PngBuilder().ihdr(1, 1, 8, 2).chunk("tRNS", bytes_of({0, 1, 0, 2, 0})).bytes(),
        "not enough palette entries");
    add("PhysUnit2", gray_with({{"pHYs", bytes_of({0, 0, 0, 1, 0, 0, 0, 1, 2})}}),
        "invalid unit (2)");
    add("FctlDispose3",
        gray_with({{"acTL", bytes_of({0, 0, 0, 1, 0, 0, 0, 0})}, {"fcTL", fctl(0, 2, 2, 0, 0, 3)}}),
        "invalid dispose operation");
    add("FctlBlend2", gray_with({{"fcTL", fctl(0, 2, 2, 0, 0, 0, 2)}}), "invalid blend operation");
    // The frame starts at x = 1 and is 2 wide, so it would end at column 3 of an image that has 2.
    add("FctlOutside", gray_with({{"fcTL", fctl(0, 2, 2, 1, 0)}}), "Sub frame is out-of-bounds");
    // Offset 2 plus height 0xFFFFFFFF is 1 in 32-bit arithmetic, which would look like a fit in a
    // height of 2. The case holds the bounds check to a comparison that cannot wrap.
    add("FctlOffsetWraps", gray_with({{"fcTL", fctl(0, 2, 0xFFFFFFFF, 0, 2)}}),
        "Sub frame is out-of-bounds");
    // The first fcTL carries number 0, so the next one must carry 1; this one carries 2.
    add("FctlSequence", gray_with({{"fcTL", fctl(0, 2, 2, 0, 0)}, {"fcTL", fctl(2, 1, 1, 0, 0)}}),
        "Sequence is not in order, expected #1 got #2.");
    add("IendBeforeIdat", PngBuilder().ihdr(2, 2, 8, 0).iend().bytes(), "IDAT chunk missing");
    {
        // Ends after the type of the second chunk, with no data or CRC. The name IEND alone
        // settles the error, even with a length that ChunkLengthBeyondTheStandardLimit shows to be
        // refused on a tEXt chunk.
        Bytes file = PngBuilder().ihdr(2, 2, 8, 0).bytes();
        put_be32(file, 0xFFFFFFFF);  // never read
        file.insert(file.end(), {'I', 'E', 'N', 'D'});
        add("IendBeforeIdatAnyLength", file, "IDAT chunk missing");
    }
    // The palette is needed only when the image data begins.
    add("IndexedIendBeforeIdat", PngBuilder().ihdr(2, 2, 8, 3).iend().bytes(),
        "IDAT chunk missing");
    add("IndexedNoPalette", PngBuilder().ihdr(2, 2, 8, 3).idat(z).iend().bytes(),
        "missing palette");
    add("EofBeforeIdat",
        PngBuilder().ihdr(2, 2, 8, 0).chunk("tEXt", bytes_of({'a', 0, 'b'})).bytes(),
        "unexpected EOF");
    // One row of one sample: filter byte 5, just past the last defined type 4, then the sample 9.
    add("FilterType5",
        PngBuilder().ihdr(1, 1, 8, 0).idat(zlib_compress(bytes_of({5, 9}))).iend().bytes(),
        "invalid filter method (5)");
    // With width 0 a row is nothing but its filter byte, so {0, 3} is an unfiltered row followed
    // by an Average row. Average and Paeth fail on such rows, while types 0, 1 and 2 are accepted
    // in WidthOrHeightZeroGivesAnImageWithoutPixels.
    add("WidthZeroAverage",
        PngBuilder().ihdr(0, 2, 8, 0).idat(zlib_compress(bytes_of({0, 3}))).iend().bytes(),
        "Filtering failed: bytes per pixel is greater than length of row");
    add("WidthZeroPaeth",
        PngBuilder().ihdr(0, 1, 8, 2).idat(zlib_compress(bytes_of({4}))).iend().bytes(),
        "Filtering failed: bytes per pixel is greater than length of row");
    // The bytes 1, 2 cannot open a zlib stream: the low four bits of the first are not 8, the
    // number for deflate, and 0x0102 = 258 is not a multiple of 31.
    add("ZlibGarbage",
        PngBuilder().ihdr(2, 2, 8, 0).idat(bytes_of({1, 2, 3, 4, 5, 6, 7, 8})).iend().bytes(),
        "compressed data stream corrupted");
    {
        Bytes bad = z;
        bad.back() ^= 1;  // Adler-32
        add("WrongAdler", PngBuilder().ihdr(2, 2, 8, 0).idat(bad).iend().bytes(),
            "compressed data stream corrupted");
        // Drops the whole four-byte checksum. Both rows can still be inflated, yet the stream has
        // not ended when IEND arrives, and that counts as corruption, not as missing rows.
        Bytes cut(z.begin(), z.end() - 4);
        add("AdlerMissing", PngBuilder().ihdr(2, 2, 8, 0).idat(cut).iend().bytes(),
            "compressed data stream corrupted");
    }
    // The stream is complete and valid but holds two rows, while the header asks for three.
    add("RowsMissing", PngBuilder().ihdr(2, 3, 8, 0).idat(z).iend().bytes(),
        "not enough data for image");
    // Interlaced, a 2 x 2 image has three non-empty passes, of 2, 2 and 3 bytes with their filter
    // bytes. The data {0, 1, 0} fills the first pass and gives just the filter byte of the next.
    add("RowsMissingInterlaced",
        PngBuilder().ihdr(2, 2, 8, 0, 1).idat(zlib_compress(bytes_of({0, 1, 0}))).iend().bytes(),
        "not enough data for image");
    {
        // Keeps the two-byte zlib header and one byte of deflate data, too little to yield both
        // rows.
        Bytes half(z.begin(), z.begin() + 3);
        add("StreamCutRowsMissing", PngBuilder().ihdr(2, 2, 8, 0).idat(half).iend().bytes(),
            "not enough data for image");
    }
    add("EndsAfterLastIdat", PngBuilder().ihdr(2, 2, 8, 0).idat(z).bytes(), "unexpected EOF");
    {
        PngBuilder b;
        b.ihdr(2, 2, 8, 0);
        // In the decoder's text "expected" is the value stored in the file and "have" the one
        // computed over the chunk. The flipped bit 16 has to match what PngBuilder does when its
        // last argument asks for a wrong CRC.
        const std::uint32_t stored = chunk_crc("IHDR", ihdr_data(2, 2, 8, 0)) ^ 0x00010000u;
        const std::uint32_t computed = chunk_crc("IHDR", ihdr_data(2, 2, 8, 0));
        char text[128];
        std::snprintf(text, sizeof text,
                      "CRC error: expected 0x%08x have 0x%08x while decoding IHDR chunk", stored,
                      computed);
        add("IhdrCrc",
            PngBuilder().chunk("IHDR", ihdr_data(2, 2, 8, 0), true).idat(z).iend().bytes(), text);
    }
    return cases;
}

// Both ways of inflating meet the same error first.
TEST(PngDecoderRefuses, EachConditionWithItsText) {
    // Each file is decoded four times, with both ways of inflating and both as a whole image and
    // into rows, and the text must be the same every time.
    for (const RefusalCase& c : refusal_cases()) {
        for (PngInflate inflate : {PngInflate::Fastest, PngInflate::Streaming}) {
            EXPECT_EQ(decoding_text(decode_png_rgba(c.file, inflate)), c.text)
                << c.name << (inflate == PngInflate::Streaming ? " (streaming)" : "");
            EXPECT_EQ(rows_text(c.file, inflate), c.text)
                << c.name << " into rows" << (inflate == PngInflate::Streaming ? " (streaming)" : "");
        }
    }
}

// Covers chunks the decoder has no use for as well as those it needs: an unknown type, a palette
// in a grey image, and a second IDAT whose predecessor is intact. The last one shows that the CRC
// is checked per chunk and not just on the first piece of image data.
TEST(PngDecoderRefuses, WrongCrcOnAnyChunkBeforeTheImageEnd) {
    const Bytes z = gray8_zdata(2, 2);
    struct Case {
        const char* name;
        Bytes file;
        const char* type;
    };
    const Case cases[] = {
        {"unknown ancillary",
         PngBuilder().ihdr(2, 2, 8, 0).chunk("zzZz", bytes_of({1}), true).idat(z).iend().bytes(),
         "zzZz"},
        {"gAMA",
         PngBuilder()
             .ihdr(2, 2, 8, 0)
             .chunk("gAMA", bytes_of({0, 0, 0xB1, 0x8F}), true)
             .idat(z)
             .iend()
             .bytes(),
         "gAMA"},
        {"PLTE of a grey image",
         PngBuilder()
             .ihdr(2, 2, 8, 0)
             .chunk("PLTE", bytes_of({1, 2, 3}), true)
             .idat(z)
             .iend()
             .bytes(),
         "PLTE"},
        {"IDAT", PngBuilder().ihdr(2, 2, 8, 0).chunk("IDAT", z, true).iend().bytes(), "IDAT"},
        {"second IDAT",
         PngBuilder()
             .ihdr(2, 2, 8, 0)
             .chunk("IDAT", std::span(z).first(5))
             .chunk("IDAT", std::span(z).subspan(5), true)
             .iend()
             .bytes(),
         "IDAT"},
    };
    for (const Case& c : cases) {
        // The two CRC values differ from case to case, so just the start of the text and the chunk
        // type at its end are compared.
        std::string text = decoding_text(decode_png_rgba(c.file));
        EXPECT_TRUE(text.starts_with("CRC error")) << c.name << ": " << text;
        EXPECT_TRUE(text.ends_with(std::string("while decoding ") + c.type + " chunk"))
            << c.name << ": " << text;
    }
}

// Told to skip checksums (as the fuzz harnesses are), the decoder takes a
// wrong CRC-32 or Adler-32 and gives the image the right ones give, by
// either way of inflating and into rows; every other fault it still meets.
TEST(PngDecoderChecksums, SkippedOnlyWhenAsked) {
    const Bytes z = gray8_zdata(2, 2);
    // The last four bytes of a zlib stream are its Adler-32, so changing the final byte leaves the
    // compressed rows as they were.
    Bytes wrong_adler = z;
    wrong_adler.back() ^= 1;
    const Bytes good = PngBuilder().ihdr(2, 2, 8, 0).idat(z).iend().bytes();
    const auto expected = decode_png_rgba(good);
    ASSERT_TRUE(expected.has_value());
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"IHDR CRC", PngBuilder().chunk("IHDR", ihdr_data(2, 2, 8, 0), true).idat(z).iend().bytes()},
        {"IDAT CRC", PngBuilder().ihdr(2, 2, 8, 0).chunk("IDAT", z, true).iend().bytes()},
        {"Adler-32", PngBuilder().ihdr(2, 2, 8, 0).idat(wrong_adler).iend().bytes()},
    };
    for (const Case& c : cases) {
        for (PngInflate inflate : {PngInflate::Fastest, PngInflate::Streaming}) {
            const char* how = inflate == PngInflate::Streaming ? " (streaming)" : "";
            // The same file must first fail with checksums on; otherwise the success below would
            // say nothing about skipping them.
            EXPECT_NE(decoding_text(decode_png_rgba(c.file, inflate)), "<decoded>") << c.name << how;
            auto r = decode_png_rgba(c.file, inflate, PngChecksums::Skip);
            ASSERT_TRUE(r.has_value()) << c.name << how << ": " << r.error().describe();
            EXPECT_EQ(r->pixels, expected->pixels) << c.name << how;
            // The row path is asked here just to succeed; the pixels are compared on the whole
            // image above.
            RgbaBufferSink sink;
            EXPECT_TRUE(decode_png_into(c.file, sink, inflate, PngChecksums::Skip).has_value())
                << c.name << " into rows" << how;
        }
    }
    const Bytes garbage =
        PngBuilder().ihdr(2, 2, 8, 0).idat(bytes_of({1, 2, 3, 4, 5, 6, 7, 8})).iend().bytes();
    EXPECT_EQ(decoding_text(decode_png_rgba(garbage, PngInflate::Fastest, PngChecksums::Skip)),
              "compressed data stream corrupted");
}

// A chunk that ends before its fields do is reported as an input error of kind UnexpectedEof, not
// as a decoding error, although the file itself may go on after it.
TEST(PngDecoderRefuses, ChunkTooShortForItsFields) {
    const Bytes z = gray8_zdata(2, 2);
    // The cuts fall at different fields: IHDR inside its height and then just before its last
    // byte, pHYs and acTL after their first number, and fcTL inside the sequence number, before
    // the dispose operation and before the blend operation.
    const Bytes files[] = {
        PngBuilder().chunk("IHDR", bytes_of({0, 0, 0, 2, 0})).bytes(),
        PngBuilder().chunk("IHDR", prefix(ihdr_data(2, 2, 8, 0), 12)).idat(z).iend().bytes(),
        gray_with({{"pHYs", bytes_of({0, 0, 0, 1})}}),
        gray_with({{"acTL", bytes_of({0, 0, 0, 1})}}),
        gray_with({{"fcTL", prefix(fctl(0, 2, 2, 0, 0), 3)}}),
        gray_with({{"fcTL", prefix(fctl(0, 2, 2, 0, 0), 24)}}),
        gray_with({{"fcTL", prefix(fctl(0, 2, 2, 0, 0), 25)}}),
    };
    for (const Bytes& f : files) {
        auto r = decode_png_rgba(f);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, ImageErrorKind::Io);
        // An empty os tells this error from a failed read of the system, which
        // ReadErrorOfTheSystem expects to carry a code.
        EXPECT_FALSE(r.error().os.has_value());
        EXPECT_EQ(r.error().io_kind, IoKind::UnexpectedEof);
        EXPECT_EQ(r.error().text, "failed to fill whole buffer");
    }
}

// Fields are checked as they are read, so the first fault in byte order wins over the missing
// bytes. Nine bytes of IHDR hold the width, the height and the depth, and four bytes of fcTL hold
// just the sequence number.
TEST(PngDecoderRefuses, FieldBeforeTheMissingBytesIsCheckedFirst) {
    // Bit depth 3 is stored before the bytes that are missing.
    EXPECT_EQ(decoding_text(
                  decode_png_rgba(PngBuilder().chunk("IHDR", prefix(ihdr_data(1, 1, 3, 0), 9)).bytes())),
              "invalid bit depth (3)");
    // A second fcTL's sequence number, then its dispose operation.
    EXPECT_EQ(decoding_text(decode_png_rgba(gray_with(
                  {{"fcTL", fctl(0, 2, 2, 0, 0)}, {"fcTL", prefix(fctl(2, 1, 1, 0, 0), 4)}}))),
              "Sequence is not in order, expected #1 got #2.");
    // Byte 24, the dispose operation, is the last one present. Its value 3 is reported although
    // the blend operation after it is missing.
    EXPECT_EQ(decoding_text(decode_png_rgba(gray_with({{"fcTL", prefix(fctl(0, 2, 2, 0, 0, 3), 25)}}))),
              "invalid dispose operation");
}

TEST(PngDecoderRefuses, ChunkLengthBeyondTheStandardLimit) {
    Bytes file = PngBuilder().ihdr(2, 2, 8, 0).bytes();
    // 0x80000000 is 2147483648, one more than the largest length PNG allows. Only two data bytes
    // follow, so finding this number in the text shows that the length was refused and not simply
    // run past the end of the file.
    put_be32(file, 0x80000000u);
    file.insert(file.end(), {'t', 'E', 'X', 't', 0, 0});
    auto r = decode_png_rgba(file);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ImageErrorKind::Decoding);
    EXPECT_NE(r.error().text.find("2147483648"), std::string::npos) << r.error().text;
}

// At 8 bytes per pixel the image would take about 2^67 bytes, more than 64 bits can count. The
// image data is tiny, so the refusal has to come from the size in the header.
TEST(PngDecoderRefuses, ImageTooLargeToAddress) {
    auto r = decode_png_rgba(
        PngBuilder().ihdr(0xFFFFFFFF, 0xFFFFFFFF, 16, 6).idat(gray8_zdata(1, 1)).iend().bytes());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().describe(), "Limits error: the image needs more memory than can be addressed");
}

// Hands out the given bytes and then fails with system error 5, where ByteByByteReader would
// return 0 for the end. It keeps a view and not a copy, so the bytes must outlive the reader.
class FailingReader final : public Reader {
public:
    explicit FailingReader(std::span<const std::uint8_t> data) : data_(data) {}
    std::expected<std::size_t, OsError> read_some(std::span<std::uint8_t> dst) override {
        if (pos_ == data_.size()) return std::unexpected(OsError{5});
        // Gives no more than the room in dst or the bytes left, whichever is smaller. The error is
        // therefore raised on the call after the last byte, not together with data.
        std::size_t n = std::min(dst.size(), data_.size() - pos_);
        std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(pos_), n, dst.begin());
        pos_ += n;
        return n;
    }

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

TEST(PngDecoderRefuses, ReadErrorOfTheSystem) {
    // The file has no IEND, so the decoder must read past the last byte to learn what follows the
    // image, and that read is the one that fails.
    Bytes file = PngBuilder().ihdr(2, 2, 8, 0).idat(gray8_zdata(2, 2)).bytes();
    FailingReader reader(file);
    auto r = decode_png_rgba(reader);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ImageErrorKind::Io);
    ASSERT_TRUE(r.error().os.has_value());
    EXPECT_EQ(r.error().os->code, 5);
}

// ---------------------------------------------------------------------------
// Truncation: every prefix of a valid file ends in an end-of-file error,
// except those that still hold the length and type of IEND.

TEST(PngDecoderTruncation, EveryBytePosition) {
    RawImage im{5, 4, 24, {}};
    for (int i = 0; i < 5 * 4 * 3; ++i) im.data.push_back(static_cast<std::uint8_t>(i * 37));
    const Bytes z = zlib_compress(encode_scanlines(im));
    PngBuilder b;
    b.ihdr(5, 4, 8, 2).chunk("tEXt", bytes_of({'k', 0, 'v'}));
    // The position of the first byte of image data: the chunk's length and type take 8 bytes. It
    // has to be taken before idat() adds the chunk.
    const std::size_t idat_data = b.size() + 8;
    b.idat(z);
    const std::size_t iend_at = b.size();
    b.iend();
    const Bytes file = b.bytes();
    const auto whole = rgba_of(file);

    std::size_t after_image = 0;
    for (std::size_t n = 0; n < file.size(); ++n) {
        auto r = decode_png_rgba(std::span(file).first(n));
        // Once the length and type of IEND are there the image is accepted, so the last four cuts,
        // which lose some or all of its CRC, still decode to the full pixels.
        if (n >= iend_at + 8) {
            ASSERT_TRUE(r.has_value()) << n;
            EXPECT_EQ(r->pixels, whole);
            continue;
        }
        std::string text = decoding_text(r);
        // The streaming way must report the same text at every cut, including those where the
        // gathered data stops in the middle of the stream.
        EXPECT_EQ(decoding_text(decode_png_rgba(std::span(file).first(n), PngInflate::Streaming)), text)
            << n;
        if (n >= iend_at - 4 && n < iend_at) {
            EXPECT_EQ(text, "unexpected EOF after image") << n;  // inside the CRC of the last IDAT
        } else if (n < idat_data || n == iend_at) {
            // At n == iend_at the last IDAT is complete with its CRC and the next chunk is missing
            // altogether, which gives the plain text again and not the one for the image's own
            // chunk.
            EXPECT_EQ(text, "unexpected EOF") << n;
        } else {
            // Inside the compressed data the text depends on whether all rows have come out by
            // then, and that depends on how the compressor packed them, so either text is
            // accepted.
            EXPECT_TRUE(text == "unexpected EOF" || text == "unexpected EOF after image")
                << n << ": " << text;
        }
        // Adds 1 for each such cut. Eight are certain: four from the end of the image data up to
        // the last CRC byte, and four within the Adler-32, when all rows are already out.
        after_image += text == "unexpected EOF after image";
    }
    // The Adler-32 follows the last row.
    EXPECT_GE(after_image, 8u);
}

// ---------------------------------------------------------------------------
// Accepted files.

class ByteByByteReader final : public Reader {
public:
    explicit ByteByByteReader(std::span<const std::uint8_t> data) : data_(data) {}
    std::expected<std::size_t, OsError> read_some(std::span<std::uint8_t> dst) override {
        // Zero marks the end of the data. An empty dst also gets 0, because there is no dst[0] to
        // write to.
        if (pos_ == data_.size() || dst.empty()) return 0;
        dst[0] = data_[pos_++];
        return 1;
    }

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

TEST(PngDecoderAccepts, WhatFollowsTheImageDataIsNeverExamined) {
    const Bytes z = gray8_zdata(3, 2);
    const Bytes plain = PngBuilder().ihdr(3, 2, 8, 0).idat(z).iend().bytes();
    const auto expected = rgba_of(plain);
    Bytes iend_crc_cut(plain.begin(), plain.end() - 4);
    Bytes trailing = plain;
    trailing.insert(trailing.end(), {'j', 'u', 'n', 'k'});
    // The fourth file has no IEND: a tEXt chunk after the image data is enough to finish, and its
    // wrong CRC goes unnoticed. Some further chunk is needed, though, as EndsAfterLastIdat shows
    // by refusing a file that stops right after IDAT.
    const Bytes files[] = {
        PngBuilder().ihdr(3, 2, 8, 0).idat(z).chunk("IEND", {}, true).bytes(),
        iend_crc_cut,
        trailing,
        PngBuilder().ihdr(3, 2, 8, 0).idat(z).chunk("tEXt", bytes_of({'a', 0}), true).bytes(),
        // Image data after the end of the zlib stream is read but not used.
        PngBuilder().ihdr(3, 2, 8, 0).idat(z).idat(bytes_of({9, 9, 9})).iend().bytes(),
    };
    for (const Bytes& f : files) EXPECT_EQ(rgba_of(f), expected);
}

TEST(PngDecoderAccepts, ColourManagementChunksChangeNothing) {
    RawImage im{3, 1, 24, bytes_of({10, 20, 30, 200, 100, 50, 0, 255, 128})};
    SimplePng desc = png_of(im, 8, 2);
    const auto expected = rgba_of(build_png(desc));
    EXPECT_EQ(expected, bytes_of({10, 20, 30, 255, 200, 100, 50, 255, 0, 255, 128, 255}));
    // The gAMA value 0x2710 is 10000, a gamma of 0.1, which would change the middle samples
    // plainly if it were applied. The expected bytes are the stored ones with alpha 255 added.
    desc.before_idat = {{"gAMA", bytes_of({0, 0, 0x27, 0x10})},
                        {"sRGB", bytes_of({1})},
                        {"iCCP", bytes_of({'p', 0, 0, 0x78, 0x9C, 0x03, 0, 0, 0, 0, 1})},
                        {"cHRM", Bytes(32, 7)},
                        {"sBIT", bytes_of({2, 2, 2})},
                        {"bKGD", bytes_of({0, 1, 0, 2, 0, 3})}};
    EXPECT_EQ(rgba_of(build_png(desc)), expected);
}

TEST(PngDecoderAccepts, AnimatedFileGivesItsDefaultImage) {
    RawImage im{2, 2, 32, bytes_of({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})};
    const Bytes z = zlib_compress(encode_scanlines(im));
    Bytes fdat;
    // An fdAT chunk starts with its sequence number, here 2 after the two fcTL chunks numbered 0
    // and 1. The two bytes after it are no valid frame data, so reading them as a frame would
    // fail.
    put_be32(fdat, 2);
    fdat.insert(fdat.end(), {0xDE, 0xAD});
    const Bytes file = PngBuilder()
                           .ihdr(2, 2, 8, 6)
                           .chunk("acTL", bytes_of({0, 0, 0, 2, 0, 0, 0, 0}))
                           .chunk("fcTL", fctl(0, 2, 2, 0, 0))
                           .idat(z)
                           .chunk("fcTL", fctl(1, 9, 9, 9, 9, 7, 7))  // never examined
                           .chunk("fdAT", fdat, true)
                           .iend()
                           .bytes();
    EXPECT_EQ(rgba_of(file), im.data);
}

TEST(PngDecoderAccepts, WidthOrHeightZeroGivesAnImageWithoutPixels) {
    // A progressive image of width 0 still stores a filter byte for each of its rows, hence {0, 1,
    // 2} for three rows. With height 0 there are no rows, and interlaced passes without pixels
    // store nothing, so the other two streams are empty.
    const Bytes files[] = {
        PngBuilder().ihdr(0, 3, 8, 0).idat(zlib_compress(bytes_of({0, 1, 2}))).iend().bytes(),
        PngBuilder().ihdr(4, 0, 8, 6).idat(zlib_compress({})).iend().bytes(),
        PngBuilder().ihdr(0, 5, 16, 2, 1).idat(zlib_compress({})).iend().bytes(),
    };
    for (const Bytes& f : files) {
        auto r = decode_png_rgba(f);
        ASSERT_TRUE(r.has_value()) << r.error().describe();
        EXPECT_TRUE(r->pixels.empty());
    }
}

TEST(PngDecoderAccepts, InputArrivingOneByteAtATime) {
    RawImage im{7, 5, 48, {}};
    for (int i = 0; i < 7 * 5 * 6; ++i) im.data.push_back(static_cast<std::uint8_t>(i * 11 + 3));
    const std::uint8_t filters[] = {0, 1, 2, 3, 4};
    Bytes z = zlib_compress(encode_scanlines(im, true, filters));
    // Splits the stream into IDAT chunks of 7 bytes, so the slow reader crosses many chunk borders
    // as well as delivering each header in pieces.
    const Bytes file = PngBuilder().ihdr(7, 5, 16, 2, 1).idat(z, 7).iend().bytes();
    for (RowForm form : {RowForm::Rgba, RowForm::Own}) {
        ByteByByteReader reader(file);
        auto slow = decode_png_rgba(reader, PngInflate::Fastest, PngChecksums::Check, form);
        auto fast = decode_png_rgba(file, PngInflate::Fastest, PngChecksums::Check, form);
        ASSERT_TRUE(slow.has_value()) << slow.error().describe();
        ASSERT_TRUE(fast.has_value());
        EXPECT_EQ(slow->pixels, fast->pixels);
        ASSERT_EQ(fast->pixels.size(), 7u * 5 * 4);
        EXPECT_EQ(fast->pixels[0], im.data[0]);
        // A stored pixel is three samples of two bytes, so blue begins at byte 4, and its high
        // byte is the one kept in the RGBA result.
        EXPECT_EQ(fast->pixels[2], im.data[4]);
        EXPECT_EQ(fast->pixels[3], 255);
    }
}

// ---------------------------------------------------------------------------
// Image data gathered before inflating. Progressive files whose rows fit in
// the sink's have their IDAT data collected and inflated in one call;
// whatever that call does not take (a stream too long, cut short, corrupt,
// or more data than the image needs) is inflated again as it arrived, so
// each file below decodes or fails exactly as when streamed.

struct LayoutCase {
    std::uint8_t depth, color_type;
    unsigned bits;
};
// The third number is bits per pixel, depth times channels: colour types 0, 4, 2 and 6 have 1, 2,
// 3 and 4 channels, so 16-bit RGB gives 48.
constexpr LayoutCase GATHERED_LAYOUTS[] = {{8, 0, 8},   {8, 4, 16},  {8, 2, 24},  {8, 6, 32},
                                           {16, 0, 16}, {16, 4, 32}, {16, 2, 48}, {16, 6, 64}};

// bits must be a multiple of 8 here, since the loop fills whole bytes: 13 x 9 at 24 bits makes
// 351. The same seed gives the same image on every run.
RawImage random_image(std::uint32_t w, std::uint32_t h, unsigned bits, unsigned seed) {
    std::mt19937 rng(seed);
    RawImage im{w, h, bits, {}};
    for (std::size_t i = 0; i < std::size_t{w} * h * bits / 8; ++i)
        im.data.push_back(static_cast<std::uint8_t>(rng()));
    return im;
}

TEST(PngDecoderGathered, EveryWayOfStoringTheStreamGivesTheSameImage) {
    const std::uint8_t filters[] = {0, 1, 2, 3, 4, 4, 3, 1};
    for (const LayoutCase& k : GATHERED_LAYOUTS) {
        const RawImage im = random_image(13, 9, k.bits, k.bits);
        const Bytes lines = encode_scanlines(im, false, filters);
        const Bytes z = zlib_compress(lines);
        const Bytes plain = PngBuilder().ihdr(13, 9, k.depth, k.color_type).idat(z).iend().bytes();
        auto expected = decode_png_rgba(plain);
        ASSERT_TRUE(expected.has_value()) << expected.error().describe();
        // The pixels that all variants below are compared with are themselves checked against
        // libpng first, so the variants cannot merely agree on a wrong image.
        EXPECT_EQ(decode_png_rgba(plain).value().pixels, read_png_rgba8(plain).rgba);

        Bytes longer = lines;  // rows beyond the last one are not used
        longer.insert(longer.end(), 300, 0x5A);
        Bytes garbage_after = z;  // neither are bytes after the end of the stream
        garbage_after.insert(garbage_after.end(), {1, 2, 3, 4, 5});
        Bytes far_too_much = z;  // more than is ever gathered before inflating
        far_too_much.resize(z.size() + 200000, 0xEE);
        const std::pair<const char*, Bytes> files[] = {
            {"one-byte chunks",
             PngBuilder().ihdr(13, 9, k.depth, k.color_type).idat(z, 1).iend().bytes()},
            {"longer stream", PngBuilder()
                                  .ihdr(13, 9, k.depth, k.color_type)
                                  .idat(zlib_compress(longer))
                                  .iend()
                                  .bytes()},
            {"garbage after stream",
             PngBuilder().ihdr(13, 9, k.depth, k.color_type).idat(garbage_after).iend().bytes()},
            {"far too much data", PngBuilder()
                                      .ihdr(13, 9, k.depth, k.color_type)
                                      .idat(far_too_much, 65536)
                                      .iend()
                                      .bytes()},
        };
        const auto& expected_rgba = expected->pixels;
        for (const auto& [name, file] : files) {
            for (std::size_t padding : {0, 4}) {
                auto sink = RgbaBufferSink::with_padding(padding);
                auto rows = decode_png_into(file, sink);
                ASSERT_TRUE(rows.has_value()) << name << " into rows: " << rows.error().describe();
                EXPECT_TRUE(expected_rgba == sink.rgba()) << name << " into rows, bits " << k.bits;
            }
            for (PngInflate inflate : {PngInflate::Fastest, PngInflate::Streaming}) {
                auto r = decode_png_rgba(file, inflate, PngChecksums::Check, RowForm::Own);
                ASSERT_TRUE(r.has_value()) << name << ": " << r.error().describe();
                EXPECT_EQ(r->pixels, expected->pixels) << name << " own form, bits " << k.bits;
            }
        }
        // Here the input of the ordinary file comes in single bytes, so its image data cannot be
        // gathered in one read.
        ByteByByteReader reader(plain);
        auto slow = decode_png_rgba(reader);
        ASSERT_TRUE(slow.has_value());
        EXPECT_EQ(slow->pixels, expected->pixels);
    }
}

// The text of a wrong CRC as PngBuilder writes it on an IDAT chunk.
std::string idat_crc_text(const Bytes& data) {
    const std::uint32_t computed = chunk_crc("IDAT", data);
    char text[128];
    std::snprintf(text, sizeof text,
                  "CRC error: expected 0x%08x have 0x%08x while decoding IDAT chunk",
                  computed ^ 0x00010000u, computed);
    return text;
}

// When several faults are present, the first one met in the file's order is
// reported, as a decoder inflating each chunk on arrival would meet it.
TEST(PngDecoderGathered, FirstFaultInFileOrderIsReported) {
    const RawImage im = random_image(6, 4, 24, 3);
    const std::uint8_t filters[] = {1, 4, 3, 2};
    const Bytes lines = encode_scanlines(im, false, filters);
    const Bytes z = zlib_compress(lines);
    Bytes bad_filter_lines = lines;
    bad_filter_lines[1 * (1 + 18)] = 7;  // the filter byte of row 1
    const Bytes bad_filter = zlib_compress(bad_filter_lines);
    // Built on the stream with the bad filter byte, so it holds two faults: one in row 1 and one
    // in the checksum that follows all rows.
    Bytes bad_adler = bad_filter;
    bad_adler.back() ^= 0x40;
    // This piece and the next make up z again. Putting them in separate chunks lets a file have
    // all its rows before the chunk with the checksum begins.
    const Bytes no_adler(z.begin(), z.end() - 4);
    const Bytes adler(z.end() - 4, z.end());
    const Bytes first_half(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(z.size() / 2));
    const Bytes second_half(z.begin() + static_cast<std::ptrdiff_t>(z.size() / 2), z.end());
    const Bytes garbage = bytes_of({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    auto rgb = [] { return PngBuilder().ihdr(6, 4, 8, 2); };
    // Ends `into` bytes into the data of the last IDAT chunk.
    auto cut_inside_last = [](PngBuilder before, const Bytes& last, std::size_t into) {
        // Has to be computed before idat() lengthens the builder. The 8 bytes are the length and
        // type of the chunk about to be added, so with into = 2 the file keeps two bytes of its
        // data.
        const std::size_t at = before.size() + 8 + into;
        return prefix(before.idat(last).bytes(), at);
    };

    struct Case {
        const char* name;
        Bytes file;
        std::string text;
    };
    // A chunk's CRC comes after its data, so a fault inside the data is reported before a wrong
    // CRC on the same chunk, while a wrong CRC is reported before anything in the next chunk.
    // Where the stream is cut short, the text depends on the rows: if all are there the stream
    // counts as corrupt, if some are missing the data is not enough.
    const Case cases[] = {
        {"filter fault in a valid stream", rgb().idat(bad_filter).iend().bytes(),
         "invalid filter method (7)"},
        {"filter fault, then a wrong CRC on the same chunk",
         rgb().chunk("IDAT", bad_filter, true).iend().bytes(), "invalid filter method (7)"},
        {"filter fault, then a wrong Adler-32", rgb().idat(bad_adler).iend().bytes(),
         "invalid filter method (7)"},
        {"filter fault, then the file ends", rgb().idat(bad_filter).bytes(),
         "invalid filter method (7)"},
        {"stream fault, then a wrong CRC on the same chunk",
         rgb().chunk("IDAT", garbage, true).iend().bytes(), "compressed data stream corrupted"},
        {"wrong CRC, then a stream fault in the next chunk",
         rgb().chunk("IDAT", first_half, true).idat(garbage).iend().bytes(),
         idat_crc_text(first_half)},
        {"rows complete, Adler-32 missing", rgb().idat(no_adler).iend().bytes(),
         "compressed data stream corrupted"},
        {"rows complete, then the file ends inside the next IDAT",
         cut_inside_last(rgb().idat(no_adler), adler, 2), "unexpected EOF after image"},
        {"rows complete, then the file ends inside the CRC",
         prefix(rgb().idat(z).bytes(), rgb().idat(z).size() - 1), "unexpected EOF after image"},
        {"stream cut short by a chunk that is not IDAT", rgb().idat(first_half).iend().bytes(),
         "not enough data for image"},
        {"stream cut short, then the file ends", rgb().idat(first_half).bytes(),
         "unexpected EOF"},
        {"file ends inside the chunk of the second half",
         cut_inside_last(rgb().idat(first_half), second_half, 2), "unexpected EOF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decoding_text(decode_png_rgba(c.file)), c.text) << c.name;
        EXPECT_EQ(rows_text(c.file), c.text) << c.name << " into rows";
    }
}

// ---------------------------------------------------------------------------
// Samples.

TEST(PngDecoderSamples, LowBitGreyScaling) {
    struct Case {
        std::uint8_t depth;
        Bytes values;
        Bytes grey;
    };
    // Samples are spread over 0 to 255 by multiplying with 255, 85 or 17 at depths 1, 2 and 4: at
    // depth 2 the sample 2 gives 170, at depth 4 the sample 9 gives 153.
    const Case cases[] = {
        {1, bytes_of({0, 1, 1, 0, 1}), bytes_of({0, 255, 255, 0, 255})},
        {2, bytes_of({0, 1, 2, 3, 2}), bytes_of({0, 85, 170, 255, 170})},
        {4, bytes_of({0, 7, 15, 1, 9}), bytes_of({0, 119, 255, 17, 153})},
    };
    for (const Case& c : cases) {
        // Below 8 bits RawImage holds one sample per byte, so five values describe five pixels
        // whatever the depth.
        SimplePng desc = png_of(RawImage{5, 1, c.depth, c.values}, c.depth, 0);
        Bytes rgba;
        for (std::uint8_t g : c.grey) rgba.insert(rgba.end(), {g, g, g, 255});
        for (RowForm form : {RowForm::Rgba, RowForm::Own}) {
            auto r = decode_png_rgba(build_png(desc), PngInflate::Fastest, PngChecksums::Check, form);
            ASSERT_TRUE(r.has_value());
            EXPECT_EQ(r->pixels, rgba) << int(c.depth);
        }
    }
}

TEST(PngDecoderSamples, OneBitGreyWithTransparentWhite) {
    SimplePng desc = png_of(RawImage{3, 1, 1, bytes_of({0, 1, 0})}, 1, 0);
    desc.before_idat = {{"tRNS", bytes_of({0, 1})}};
    // A pixel that matches the key keeps its colour and loses just its alpha: white becomes 255,
    // 255, 255, 0.
    EXPECT_EQ(rgba_of(build_png(desc)), bytes_of({0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255}));
    // Only the low byte counts below 16 bits.
    desc.before_idat = {{"tRNS", bytes_of({7, 1})}};
    EXPECT_EQ(rgba_of(build_png(desc)), bytes_of({0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255}));
}

TEST(PngDecoderSamples, FourBitPaletteWithThreeEntriesAndOneAlpha) {
    // The palette below has entries 0 to 2, so the indices 3 and 15 point past its end. They
    // decode to opaque black instead of failing.
    SimplePng desc = png_of(RawImage{6, 1, 4, bytes_of({0, 1, 2, 3, 15, 2})}, 4, 3);
    desc.before_idat = {{"PLTE", bytes_of({10, 11, 12, 20, 21, 22, 30, 31, 32})}};
    EXPECT_EQ(rgba_of(build_png(desc)),
              bytes_of({10, 11, 12, 255, 20, 21, 22, 255, 30, 31, 32, 255,
                        0,  0,  0,  255, 0,  0,  0,  255, 30, 31, 32, 255}));
    // One alpha byte covers entry 0 alone: 0x80 gives it alpha 128, while the entries after it,
    // and the indices beyond the palette, stay at 255.
    desc.before_idat.push_back({"tRNS", bytes_of({0x80})});
    EXPECT_EQ(rgba_of(build_png(desc)),
              bytes_of({10, 11, 12, 128, 20, 21, 22, 255, 30, 31, 32, 255,
                        0,  0,  0,  255, 0,  0,  0,  255, 30, 31, 32, 255}));
}

TEST(PngDecoderSamples, PaletteEntryCutShortIsBlack) {
    SimplePng desc = png_of(RawImage{2, 1, 8, bytes_of({0, 1})}, 8, 3);
    // Five bytes make one full entry and two thirds of another. The incomplete entry is dropped as
    // a whole: index 1 gives 0, 0, 0 and not 4, 5, 0.
    desc.before_idat = {{"PLTE", bytes_of({1, 2, 3, 4, 5})}};
    EXPECT_EQ(rgba_of(build_png(desc)), bytes_of({1, 2, 3, 255, 0, 0, 0, 255}));
}

TEST(PngDecoderSamples, TruecolourKeyColour) {
    SimplePng desc =
        png_of(RawImage{3, 1, 24, bytes_of({255, 0, 255, 255, 0, 254, 0, 0, 0})}, 8, 2);
    // Key samples take 16 bits even in an 8-bit image. The second pixel differs from the key by 1
    // in blue, which is enough to keep it opaque.
    desc.before_idat = {{"tRNS", be16_values({255, 0, 255})}};
    EXPECT_EQ(rgba_of(build_png(desc)), bytes_of({255, 0, 255, 0, 255, 0, 254, 255, 0, 0, 0, 255}));
}

// 16-bit samples give their high byte, after a tRNS key has been compared
// with the whole sample.
TEST(PngDecoderSamples, SixteenBitHighBytesAndKeysComparedExactly) {
    // Grey: 0x1234, 0x00FF, and the key 0xABCD.
    SimplePng grey = png_of(RawImage{3, 1, 16, be16_values({0x1234, 0x00FF, 0xABCD})}, 16, 0);
    EXPECT_EQ(rgba_of(build_png(grey)),
              bytes_of({0x12, 0x12, 0x12, 255, 0, 0, 0, 255, 0xAB, 0xAB, 0xAB, 255}));
    grey.before_idat = {{"tRNS", be16_values({0xABCD})}};
    EXPECT_EQ(rgba_of(build_png(grey)),
              bytes_of({0x12, 0x12, 0x12, 255, 0, 0, 0, 255, 0xAB, 0xAB, 0xAB, 0}));
    // A key that shares only a byte with a sample matches nothing; one equal
    // to the whole sample does, whatever its high byte.
    grey.before_idat = {{"tRNS", be16_values({0x1200})}};
    EXPECT_EQ(rgba_of(build_png(grey)),
              bytes_of({0x12, 0x12, 0x12, 255, 0, 0, 0, 255, 0xAB, 0xAB, 0xAB, 255}));
    grey.before_idat = {{"tRNS", be16_values({0x00FF})}};
    EXPECT_EQ(rgba_of(build_png(grey)),
              bytes_of({0x12, 0x12, 0x12, 255, 0, 0, 0, 0, 0xAB, 0xAB, 0xAB, 255}));
    grey.before_idat = {{"tRNS", be16_values({0xFF})}};
    // The sample 0xFF00 has the bytes of the key 0x00FF in the opposite order, so a comparison
    // that mixed up the byte order would wrongly make it transparent.
    grey.image.data = be16_values({0x1234, 0xFF00, 0xABCD});
    EXPECT_EQ(rgba_of(build_png(grey)),
              bytes_of({0x12, 0x12, 0x12, 255, 0xFF, 0xFF, 0xFF, 255, 0xAB, 0xAB, 0xAB, 255}));

    // Truecolour: the second pixel differs from the key in a low byte only.
    SimplePng rgb = png_of(
        RawImage{2, 1, 48, be16_values({0x1111, 0x2222, 0x3333, 0x1111, 0x2222, 0x3334})}, 16, 2);
    rgb.before_idat = {{"tRNS", be16_values({0x1111, 0x2222, 0x3333})}};
    EXPECT_EQ(rgba_of(build_png(rgb)), bytes_of({0x11, 0x22, 0x33, 0, 0x11, 0x22, 0x33, 255}));

    // A longer tRNS matches nothing.
    rgb.before_idat = {{"tRNS", be16_values({0x1111, 0x2222, 0x3333, 0})}};
    EXPECT_EQ(rgba_of(build_png(rgb)), bytes_of({0x11, 0x22, 0x33, 255, 0x11, 0x22, 0x33, 255}));
}

// Each colour type without palette or key at 8 and 16 bits, as RGBA: grey
// spread over red, green and blue, 16-bit samples cut to their high byte,
// alpha 255 where the image has none; in rows, or in the decoder's own form
// converted afterwards.
TEST(PngDecoderSamples, EveryColourTypeAsRgba) {
    struct Case {
        std::uint8_t depth, color_type;
        Bytes stored;  // two pixels
        Bytes rgba;
    };
    const Case cases[] = {
        {8, 0, bytes_of({7, 200}), bytes_of({7, 7, 7, 255, 200, 200, 200, 255})},
        {8, 4, bytes_of({7, 1, 200, 0}), bytes_of({7, 7, 7, 1, 200, 200, 200, 0})},
        {8, 2, bytes_of({1, 2, 3, 4, 5, 6}), bytes_of({1, 2, 3, 255, 4, 5, 6, 255})},
        {8, 6, bytes_of({1, 2, 3, 4, 5, 6, 7, 8}), bytes_of({1, 2, 3, 4, 5, 6, 7, 8})},
        {16, 0, be16_values({0x00FF, 0x80FF}), bytes_of({0, 0, 0, 255, 0x80, 0x80, 0x80, 255})},
        {16, 4, be16_values({0xFFFF, 0x01FF, 0x1234, 0}),
         bytes_of({0xFF, 0xFF, 0xFF, 0x01, 0x12, 0x12, 0x12, 0})},
        {16, 2, be16_values({0x0102, 0x0304, 0x0506, 0xFFFF, 0x00FF, 0x80FF}),
         bytes_of({1, 3, 5, 255, 0xFF, 0, 0x80, 255})},
        {16, 6, be16_values({0x0102, 0x0304, 0x0506, 0x0708, 0xFFFF, 0x00FF, 0x80FF, 0xFF00}),
         bytes_of({1, 3, 5, 7, 0xFF, 0, 0x80, 0xFF})},
    };
    for (const Case& c : cases) {
        // The bytes stored cover two pixels, so halving their bits gives bits per pixel: 16 bytes
        // for 16-bit RGBA make 64.
        const unsigned bits = static_cast<unsigned>(c.stored.size() * 8 / 2);
        SimplePng desc = png_of(RawImage{2, 1, bits, c.stored}, c.depth, c.color_type);
        for (bool interlaced : {false, true}) {
            // Interlaced, the two pixels fall into different passes, the first and the sixth, so
            // the decoder has to put a row together from two passes.
            desc.interlaced = interlaced;
            for (RowForm form : {RowForm::Rgba, RowForm::Own}) {
                auto r = decode_png_rgba(build_png(desc), PngInflate::Fastest, PngChecksums::Check,
                                         form);
                ASSERT_TRUE(r.has_value()) << r.error().describe();
                EXPECT_EQ(r->width, 2u);
                EXPECT_EQ(r->height, 1u);
                EXPECT_EQ(r->pixels, c.rgba) << "type " << int(c.color_type) << " depth "
                                             << int(c.depth) << (interlaced ? " interlaced" : "");
            }
        }
    }
}

// Rows keep their order; RGB of every size, with one pixel, one column, no
// pixels at all.
TEST(PngDecoderSamples, RgbOfEverySize) {
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {1, 4}, {5, 3},
                                                             {0, 3}, {3, 0}, {0, 0}};
    for (const auto& [w, h] : sizes) {
        Bytes rgb, rgba;
        for (std::uint32_t i = 0; i < w * h; ++i) {
            // Counts up from 1, to 45 at most for 5 x 3. No value wraps or repeats, so a row or
            // pixel in the wrong place cannot go unnoticed.
            for (int c = 0; c < 3; ++c) rgb.push_back(static_cast<std::uint8_t>(i * 3 + c + 1));
            rgba.insert(rgba.end(), rgb.end() - 3, rgb.end());
            rgba.push_back(255);
        }
        const Bytes file = PngBuilder()
                               .ihdr(w, h, 8, 2)
                               .idat(zlib_compress(encode_scanlines(RawImage{w, h, 24, rgb})))
                               .iend()
                               .bytes();
        for (RowForm form : {RowForm::Rgba, RowForm::Own}) {
            auto r = decode_png_rgba(file, PngInflate::Fastest, PngChecksums::Check, form);
            ASSERT_TRUE(r.has_value()) << w << "x" << h << ": " << r.error().describe();
            EXPECT_EQ(r->pixels, rgba) << w << "x" << h;
        }
    }
}

// Every filter type on every filter unit size, on random bytes.
TEST(PngDecoderSamples, EveryFilterOnEveryPixelSize) {
    struct Kind {
        std::uint8_t depth, color_type;
        unsigned bits;
    };
    // Filters work on whole bytes, so the distance to the pixel on the left is the pixel size
    // rounded up: 1 to 4, 6 and 8 bytes here. The 2-bit kind packs four pixels into a byte and
    // uses a distance of 1.
    const Kind kinds[] = {{8, 0, 8},   {8, 4, 16},  {8, 2, 24},  {8, 6, 32},
                          {16, 4, 32}, {16, 2, 48}, {16, 6, 64}, {2, 0, 2}};
    std::mt19937 rng(7);
    for (const Kind& k : kinds) {
        for (std::uint8_t f = 0; f <= 4; ++f) {
            RawImage im{9, 4, k.bits, {}};
            // From 8 bits up this is the number of bytes, for example 9 * 4 * 24 / 8 = 108. Below
            // that it is one byte per pixel, which the mask in the loop keeps within 0 to 3.
            const std::size_t count = k.bits >= 8 ? 9 * 4 * k.bits / 8 : 9 * 4;
            for (std::size_t i = 0; i < count; ++i)
                im.data.push_back(static_cast<std::uint8_t>(rng() & (k.bits >= 8 ? 0xFF : 3)));
            SimplePng desc = png_of(im, k.depth, k.color_type);
            desc.filters = {f};
            const auto ours = rgba_of(build_png(desc));
            EXPECT_EQ(ours, read_png_rgba8(build_png(desc)).rgba)
                << "bits " << k.bits << " filter " << int(f);
        }
    }
}

TEST(PngDecoderSamples, InterlacedEqualsProgressive) {
    struct Kind {
        std::uint8_t depth, color_type;
        unsigned bits;
    };
    const Kind kinds[] = {{1, 0, 1}, {4, 3, 4}, {8, 2, 24}, {16, 6, 64}, {16, 0, 16}};
    const std::uint8_t filters[] = {0, 1, 2, 3, 4, 2, 4};
    std::mt19937 rng(11);
    for (const Kind& k : kinds) {
        // The small sizes leave some of the seven passes empty: the second starts at column 4, the
        // fourth at column 2 and the sixth at column 1, so width 1 has none of them. Width 17 runs
        // past two full blocks of 8 columns.
        for (std::uint32_t w : {1u, 2u, 3u, 5u, 8u, 9u, 17u}) {
            for (std::uint32_t h : {1u, 4u, 7u, 13u}) {
                RawImage im{w, h, k.bits, {}};
                const std::size_t count = std::size_t{w} * h * (k.bits >= 8 ? k.bits / 8 : 1);
                for (std::size_t i = 0; i < count; ++i)
                    im.data.push_back(static_cast<std::uint8_t>(rng()));
                SimplePng desc = png_of(im, k.depth, k.color_type);
                desc.filters.assign(std::begin(filters), std::end(filters));
                // 48 bytes are 16 entries, one for each index 4 bits can hold, so no random index
                // falls outside the palette.
                if (k.color_type == 3) desc.before_idat = {{"PLTE", Bytes(48, 0)}};
                // The values rise in steps of 5 up to 235 without wrapping, so no two palette
                // entries are alike and a wrong index shows up in the pixels.
                for (std::size_t i = 0; k.color_type == 3 && i < 48; ++i)
                    desc.before_idat[0].second[i] = std::uint8_t(i * 5);
                // Encoded and decoded before the interlaced flag is set on the same description,
                // so the two files differ in how the rows are stored and not in the image they
                // hold.
                auto progressive = decode_png_rgba(build_png(desc));
                desc.interlaced = true;
                for (RowForm form : {RowForm::Rgba, RowForm::Own}) {
                    auto interlaced = decode_png_rgba(build_png(desc), PngInflate::Fastest,
                                                      PngChecksums::Check, form);
                    ASSERT_TRUE(progressive.has_value() && interlaced.has_value()) << w << "x" << h;
                    EXPECT_EQ(progressive->pixels, interlaced->pixels)
                        << w << "x" << h << " bits " << k.bits;
                }
            }
        }
    }
}

}  // namespace
}  // namespace vantrel::test
