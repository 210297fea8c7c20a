// SPDX-License-Identifier: MIT
// Writes the hand-made seeds of the fuzz harnesses with the tests' builders:
//   write_fuzz_seeds [corpus directory]
// into fuzz/corpus/<harness>/ of the source tree unless told another
// directory. Run it when the seeds need remaking; it is built with the tests
// but is not one.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "codec/png/png_encoder.hpp"
#include "support/gif_builder.hpp"
#include "support/packed_rgba_rows.hpp"
#include "support/png_builder.hpp"

namespace vantrel::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes seeds below one directory, a folder per harness, and remembers
// whether every write worked.
class SeedWriter {
public:
    explicit SeedWriter(std::string base) : base_(std::move(base)) {}

    void write(const std::string& harness, const std::string& name, const Bytes& bytes) {
        const std::string dir = base_ + "/" + harness;
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) return fail(dir + ": " + ec.message());
        if (bytes.empty()) return fail(dir + "/" + name + ": no bytes made");
        std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) fail(dir + "/" + name + ": not written");
    }

    bool all_written() const { return failures_ == 0; }

private:
    void fail(const std::string& what) {
        std::cerr << "write_fuzz_seeds: " << what << "\n";
        ++failures_;
    }

    std::string base_;
    int failures_ = 0;
};

// A 136 x 136 RGBA image of noise written by our encoder: a file longer than
// the decoder's 64 KiB input buffer.
Bytes longer_than_a_buffer_png() {
    const std::uint32_t side = 136;
    Bytes pixels(std::size_t{side} * side * 4);
    std::uint32_t state = 11;
    for (auto& p : pixels) {
        state = state * 1103515245u + 12345u;
        p = static_cast<std::uint8_t>(state >> 16);
    }
    auto png = encode_png_to_memory(EncoderInput{PackedRgbaRows(pixels, side), side, side});
    return png ? std::move(*png) : Bytes{};
}

std::vector<std::uint16_t> indices(std::size_t n, unsigned modulo, unsigned step) {
    std::vector<std::uint16_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint16_t>((i / step + i % 3) % modulo);
    return v;
}

GifFrame frame(std::uint16_t width, std::uint16_t height, unsigned modulo, unsigned step) {
    GifFrame f;
    f.width = width;
    f.height = height;
    f.indices = indices(std::size_t{width} * height, modulo, step);
    return f;
}

void write_gif_decoder_seeds(SeedWriter& seeds) {
    const std::string dir = "fuzz_gif_decoder";
    const Palette four = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    const Palette two = {{0, 0, 0}, {255, 255, 255}};

    // Two frames with a global table, a transparent index and a looping block.
    const std::uint8_t loop[] = {1, 0, 0};
    GifBuilder animated(6, 4, four);
    animated.application("NETSCAPE2.0", loop).gce(1, 10).image(frame(6, 4, 4, 2));
    GifFrame placed = frame(3, 2, 4, 1);
    placed.left = 1;
    placed.top = 1;
    animated.gce(std::nullopt, 10, 2).image(placed);
    seeds.write(dir, "animated", animated.trailer().bytes());

    // GIF87a, an interlaced image with a local table.
    GifBuilder interlaced(5, 9, std::nullopt, "87a");
    GifFrame rows = frame(5, 9, 2, 5);
    rows.local_table = two;
    rows.interlaced = true;
    interlaced.image(rows);
    seeds.write(dir, "interlaced87a", interlaced.trailer().bytes());

    // Comment and plain text extensions, codes of one bit, short sub-blocks.
    GifBuilder extensions(4, 4, two);
    GifFrame small = frame(4, 4, 2, 3);
    small.min_code_size = 1;
    small.block_size = 5;
    extensions.comment("seed").plain_text("hi").image(small);
    seeds.write(dir, "extensions", extensions.trailer().bytes());

    // A table that fills up and is kept full without a clear code.
    GifBuilder full(48, 40, four);
    GifFrame kept = frame(48, 40, 4, 1);
    kept.lzw.clear_when_full = false;
    full.image(kept);
    seeds.write(dir, "full_table", full.trailer().bytes());

    // Code data past the decoder's 16 KiB chunks of sub-blocks.
    Palette many;
    for (unsigned i = 0; i < 256; ++i)
        many.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(~i)});
    GifFrame noise;
    noise.width = 160;
    noise.height = 120;
    std::uint32_t state = 7;
    for (unsigned i = 0; i < 160u * 120u; ++i) {
        state = state * 1103515245u + 12345u;
        noise.indices.push_back(static_cast<std::uint16_t>((state >> 16) & 0xFF));
    }
    seeds.write(dir, "long_code_stream", GifBuilder(160, 120, many).image(noise).trailer().bytes());
}

void write_png_decoder_seeds(SeedWriter& seeds) {
    seeds.write("fuzz_png_decoder", "longer_than_a_buffer.png", longer_than_a_buffer_png());
}

void write_png_decoder_paths_seeds(SeedWriter& seeds) {
    // Input of fuzz_png_decoder_paths: an options byte (bit 0 streaming
    // inflate, bits 1-3 the read size, bit 4 a source of unknown size), then
    // the file.
    const std::string dir = "fuzz_png_decoder_paths";
    auto with = [](std::uint8_t options, const Bytes& file) {
        if (file.empty()) return Bytes{};  // the file could not be made
        Bytes seed(file.size() + 1);
        seed[0] = options;
        std::copy(file.begin(), file.end(), seed.begin() + 1);
        return seed;
    };
    auto pixels = [](std::size_t n, unsigned modulo) {
        Bytes b(n);
        for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 37 + i / 5) % modulo);
        return b;
    };
    const std::vector<std::uint8_t> all_filters = {0, 1, 2, 3, 4};

    SimplePng gray1;
    gray1.image = RawImage{9, 7, 1, pixels(9 * 7, 2)};
    gray1.depth = 1;
    gray1.interlaced = true;
    gray1.filters = all_filters;
    seeds.write(dir, "gray1_interlaced_streaming_bytewise", with(0x01, build_png(gray1)));

    SimplePng indexed;
    indexed.image = RawImage{11, 5, 4, pixels(11 * 5, 16)};
    indexed.depth = 4;
    indexed.color_type = 3;
    indexed.before_idat = {{"PLTE", pixels(16 * 3, 256)}, {"tRNS", pixels(9, 256)}};
    seeds.write(dir, "palette4_trns_pieces7", with(0x06, build_png(indexed)));

    SimplePng rgb16;
    rgb16.image = RawImage{6, 6, 48, pixels(6 * 6 * 6, 251)};
    rgb16.depth = 16;
    rgb16.color_type = 2;
    rgb16.filters = all_filters;
    rgb16.before_idat = {{"tRNS", pixels(6, 251)}};
    seeds.write(dir, "rgb16_key_whole_reads", with(0x0E, build_png(rgb16)));

    const RawImage rgba{16, 16, 32, pixels(16 * 16 * 4, 200)};
    const Bytes split = PngBuilder()
                            .ihdr(16, 16, 8, 6)
                            .idat(zlib_compress(encode_scanlines(rgba, false, all_filters)), 10)
                            .iend()
                            .bytes();
    seeds.write(dir, "rgba8_split_idat_unsized", with(0x18, split));

    seeds.write(dir, "longer_than_a_buffer", with(0x0C, longer_than_a_buffer_png()));

    // Headers that declare far more than their data holds.
    const Bytes row = zlib_compress(Bytes(1 + 100000 * 4, 0));
    seeds.write(dir, "lying_header", with(0x00, PngBuilder().ihdr(100000, 100000, 8, 6).idat(row).iend().bytes()));
    seeds.write(dir, "lying_header_interlaced_streaming",
               with(0x03, PngBuilder().ihdr(30000, 30000, 1, 3, 1).chunk("PLTE", Bytes(6, 9)).idat(row).bytes()));
}

void write_encoder_seeds(SeedWriter& seeds) {
    // Input of fuzz_encoders: the encoders' bits (0: all), width, height,
    // then pixel bytes.
    const std::string dir = "fuzz_encoders";
    struct Seed {
        const char* name;
        std::uint8_t encoders, width, height;
        unsigned modulo;
    };
    for (const Seed& s : {Seed{"one_pixel", 0, 1, 1, 256}, Seed{"flat", 0, 9, 3, 2},
                          Seed{"gradient", 0xFB, 17, 8, 256}, Seed{"gif_only", 0x04, 13, 5, 7},
                          Seed{"zero_width", 0, 0, 4, 256}}) {
        Bytes bytes = {s.encoders, s.width, s.height};
        const std::size_t n = std::size_t{s.width} * s.height * 4;
        for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>((i * 37 + i / 4) % s.modulo));
        seeds.write(dir, s.name, bytes);
    }
}

}  // namespace
}  // namespace vantrel::test

int main(int argc, char** argv) {
    if (argc > 2) {
        std::cerr << "usage: write_fuzz_seeds [corpus directory]\n";
        return 2;
    }
    vantrel::test::SeedWriter seeds(argc == 2 ? argv[1] : std::string(VANTREL_SOURCE_DIR) + "/fuzz/corpus");
    vantrel::test::write_gif_decoder_seeds(seeds);
    vantrel::test::write_png_decoder_seeds(seeds);
    vantrel::test::write_png_decoder_paths_seeds(seeds);
    vantrel::test::write_encoder_seeds(seeds);
    return seeds.all_written() ? 0 : 1;
}
