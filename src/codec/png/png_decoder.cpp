// SPDX-License-Identifier: MIT
// The decoder's state machine: the signature and IHDR, the chunks before the
// image data, then the IDAT chunks, whose pieces go to the inflater; what it
// yields goes on to the image's rows, which unfilter it and place it in the
// rows of an RgbaSink.
#include "codec/png/png_decoder.hpp"

#include <array>
#include <limits>
#include <optional>

#include "base/allocator.hpp"
#include "base/checked.hpp"
#include "codec/png/png_chunks.hpp"
#include "codec/png/png_errors.hpp"
#include "codec/png/png_header.hpp"
#include "codec/png/png_image_rows.hpp"
#include "codec/png/png_inflate.hpp"

namespace vantrel {
namespace {

using namespace png;

constexpr std::size_t PHYS_BYTES = 9;
constexpr std::size_t ACTL_BYTES = 8;
constexpr std::size_t FCTL_BYTES = 26;

class PngDecoder {
public:
    PngDecoder(Reader& source, PngInflate inflate, PngChecksums checksums, RgbaSink& sink)
        : chunks_(source, checksums == PngChecksums::Check),
          inflate_(inflate),
          check_adler_(checksums == PngChecksums::Check),
          sink_(sink) {}
    ImageResult<void> run();

private:
    ImageResult<void> read_chunk_before_image(const ChunkHeader& h);
    ImageResult<void> accept_trns(std::span<const std::uint8_t> data, std::size_t length);
    ImageResult<void> accept_fctl(std::span<const std::uint8_t> data);
    ImageResult<void> start_image();
    ImageResult<void> read_image_data(ChunkHeader h);
    ImageResult<void> inflate_piece(std::span<const std::uint8_t> piece);
    ImageResult<void> drain();
    ImageResult<void> finish_image_data(bool complete);

    ChunkReader chunks_;
    PngInflate inflate_;
    bool check_adler_;
    RgbaSink& sink_;
    Header header_;
    // Chunks seen before the image data.
    bool has_palette_ = false;
    std::array<std::uint8_t, PALETTE_BYTES> palette_{};
    std::size_t palette_size_ = 0;
    Transparency trns_;
    bool has_fctl_ = false;
    std::uint32_t fctl_sequence_ = 0;

    // Image data: the inflater it goes through, the rows it ends in, and
    // the size of the room for the whole inflated stream where it is
    // inflated in one call.
    std::optional<ImageRows> rows_;
    std::optional<Inflater> inflater_;
    std::size_t whole_size_ = 0;
};

// ---------------------------------------------------------------------------
// Chunks before the image data

// Keeps the transparency of a colour type that has it, long enough for the
// colour type.
ImageResult<void> PngDecoder::accept_trns(std::span<const std::uint8_t> d, std::size_t length) {
    switch (header_.color_type) {
        case GRAY_ALPHA:
        case RGBA:
            return std::unexpected(
                numbered_error(text::TRNS_FOR_COLOR_TYPE, header_.color_type));
        case GRAY:
            if (length < 2) return std::unexpected(decoding_error(text::NOT_ENOUGH_PALETTE_ENTRIES));
            break;
        case RGB:
            if (length < 6) return std::unexpected(decoding_error(text::NOT_ENOUGH_PALETTE_ENTRIES));
            break;
        default: break;
    }
    trns_.present = true;
    trns_.kept = d.size();
    trns_.length = length;
    std::copy(d.begin(), d.end(), trns_.bytes.begin());
    return {};
}

// Checks an animation frame's control fields and keeps its sequence number,
// which the next one must follow.
ImageResult<void> PngDecoder::accept_fctl(std::span<const std::uint8_t> d) {
    if (d.size() < 4) return std::unexpected(short_chunk_error());
    std::uint32_t sequence = be32(d.data());
    if (has_fctl_ && std::uint64_t{sequence} != std::uint64_t{fctl_sequence_} + 1) {
        return std::unexpected(sequence_error(std::uint64_t{fctl_sequence_} + 1, sequence));
    }
    if (d.size() < FCTL_BYTES - 1) return std::unexpected(short_chunk_error());
    if (d[24] > 2) return std::unexpected(decoding_error(text::INVALID_DISPOSE));
    if (d.size() < FCTL_BYTES) return std::unexpected(short_chunk_error());
    if (d[25] > 1) return std::unexpected(decoding_error(text::INVALID_BLEND));
    std::uint64_t width = be32(d.data() + 4), height = be32(d.data() + 8);
    std::uint64_t x = be32(d.data() + 12), y = be32(d.data() + 16);
    if (x + width > header_.width || y + height > header_.height)
        return std::unexpected(decoding_error(text::SUB_FRAME_OUT_OF_BOUNDS));
    has_fctl_ = true;
    fctl_sequence_ = sequence;
    return {};
}

// PLTE and tRNS are kept; pHYs, acTL and fcTL are checked; anything else is
// read past (its CRC still checked).
ImageResult<void> PngDecoder::read_chunk_before_image(const ChunkHeader& h) {
    if (h.type == PLTE) {
        auto kept = chunks_.read_body(h, palette_);
        if (!kept) return std::unexpected(kept.error());
        has_palette_ = true;
        palette_size_ = *kept;
        return {};
    }
    if (h.type == TRNS) {
        std::array<std::uint8_t, TRNS_BYTES> buf{};
        auto kept = chunks_.read_body(h, buf);
        if (!kept) return std::unexpected(kept.error());
        return accept_trns(std::span(buf).first(*kept), h.length);
    }
    if (h.type == PHYS) {
        std::array<std::uint8_t, PHYS_BYTES> buf{};
        auto kept = chunks_.read_body(h, buf);
        if (!kept) return std::unexpected(kept.error());
        if (*kept < PHYS_BYTES) return std::unexpected(short_chunk_error());
        if (buf[8] > 1) return std::unexpected(numbered_error(text::INVALID_UNIT, buf[8]));
        return {};
    }
    if (h.type == ACTL) {
        std::array<std::uint8_t, ACTL_BYTES> buf{};
        auto kept = chunks_.read_body(h, buf);
        if (!kept) return std::unexpected(kept.error());
        if (*kept < ACTL_BYTES) return std::unexpected(short_chunk_error());
        return {};
    }
    if (h.type == FCTL) {
        std::array<std::uint8_t, FCTL_BYTES> buf{};
        auto kept = chunks_.read_body(h, buf);
        if (!kept) return std::unexpected(kept.error());
        return accept_fctl(std::span(buf).first(*kept));
    }
    auto kept = chunks_.read_body(h, {});
    if (!kept) return std::unexpected(kept.error());
    return {};
}

// ---------------------------------------------------------------------------
// The image and its rows

ImageResult<void> PngDecoder::start_image() {
    const Header& h = header_;
    // The largest image taken is one whose samples an address can span,
    // with palette entries looked up and a tRNS key made an alpha sample,
    // every product checked. (tRNS comes only with grey, RGB and palettes.)
    const unsigned channels =
        (h.color_type == INDEXED ? 3 : raw_channels(h.color_type)) + (trns_.present ? 1 : 0);
    const auto bytes =
        checked::size_product(h.width, h.height, channels * (h.depth == 16 ? 2u : 1u));
    if (!bytes || *bytes > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()))
        return std::unexpected(ImageError::limits());

    // Memory is committed only for an image that the rest of the file can
    // fill: the filtered rows are at most 1032 times the bytes left. Any
    // other image is still read to where its data fails, so that the error
    // it meets there is the one reported, but nothing of it is kept. (A
    // source that cannot tell its size, such as a pipe, is taken at its
    // header's word.)
    rows_.emplace(h);
    const auto plan = rows_->plan();
    const auto left = chunks_.remaining();
    const auto fillable = left ? checked::mul<std::uint64_t>(*left, MAX_INFLATE_RATIO) : std::nullopt;
    if (!plan || (left && !(fillable && plan->filtered <= *fillable))) {
        rows_->follow();
        inflater_.emplace(0, check_adler_);
        return {};
    }
    // The sink is asked for its rows now. The image data is inflated in one
    // call, when the build can: a progressive image's into the end of the
    // rows where it fits there, any other into a buffer of the rows' own
    // while that comes from the heap (where freed memory stays for the next
    // frame), else as it arrives.
    if (auto r = rows_->open(sink_, std::span(palette_).first(palette_size_), trns_, *plan); !r)
        return r;
    if (WHOLE_STREAM_INFLATE && inflate_ == PngInflate::Fastest)
        whole_size_ = rows_->whole_size(*plan, HEAP_BUFFER_MAX);
    inflater_.emplace(whole_size_, check_adler_);
    return {};
}

// ---------------------------------------------------------------------------
// The file

// The consecutive IDAT chunks, up to the header of the chunk after them.
ImageResult<void> PngDecoder::read_image_data(ChunkHeader h) {
    for (;;) {
        auto body = chunks_.read_body_pieces(
            h, [&](std::span<const std::uint8_t> piece) { return inflate_piece(piece); });
        if (!body) return body;
        auto next = chunks_.read_header();
        if (!next) return std::unexpected(next.error());
        if (next->type != IDAT) return {};
        if (next->length > MAX_CHUNK_LENGTH) return std::unexpected(too_long_error(type_name(next->type), next->length));
        h = *next;
    }
}

ImageResult<void> PngDecoder::inflate_piece(std::span<const std::uint8_t> piece) {
    inflater_->give(piece);
    return drain();
}

// Everything the inflater yields from the data given so far, into the rows.
ImageResult<void> PngDecoder::drain() {
    for (;;) {
        const auto bytes = inflater_->pull();
        if (!bytes) return std::unexpected(bytes.error());
        if (bytes->empty()) return {};
        if (auto r = rows_->take(*bytes); !r) return r;
    }
}

// The image data ends here: `complete`, or cut short by an error (the
// file's, or one met in the data). Data still held is inflated now: in one
// call where it is complete and that can be done, else as it arrived,
// giving the first error in it, which comes before the one that cut the
// data short.
ImageResult<void> PngDecoder::finish_image_data(bool complete) {
    if (!inflater_->holding()) return {};
    if (complete && inflater_->may_be_whole()) {
        const std::span<std::uint8_t> room = rows_->whole_room(whole_size_);
        if (inflater_->inflate_held(room)) return rows_->take_whole(room);
        rows_->drop_whole_room();
    }
    inflater_->stream_held();
    return drain();
}

ImageResult<void> PngDecoder::run() {
    if (auto r = chunks_.read_signature(); !r) return std::unexpected(r.error());
    auto h = chunks_.read_header();
    if (!h) return std::unexpected(h.error());
    if (h->type != IHDR)
        return std::unexpected(
            before_ihdr_error(type_name(h->type)));
    if (h->length > MAX_CHUNK_LENGTH) return std::unexpected(too_long_error(type_name(h->type), h->length));
    std::array<std::uint8_t, IHDR_BYTES> ihdr{};
    auto kept = chunks_.read_body(*h, ihdr);
    if (!kept) return std::unexpected(kept.error());
    auto header = parse_ihdr(std::span(ihdr).first(*kept));
    if (!header) return std::unexpected(header.error());
    header_ = *header;

    for (;;) {
        h = chunks_.read_header();
        if (!h) return std::unexpected(h.error());
        // Nothing of IEND is read, so its length does not matter.
        if (h->type == IEND) return std::unexpected(decoding_error(text::IDAT_MISSING));
        if (h->length > MAX_CHUNK_LENGTH) return std::unexpected(too_long_error(type_name(h->type), h->length));
        if (h->type == IDAT) break;
        if (auto r = read_chunk_before_image(*h); !r) return std::unexpected(r.error());
    }

    if (header_.color_type == INDEXED && !has_palette_)
        return std::unexpected(decoding_error(text::MISSING_PALETTE));
    if (auto r = start_image(); !r) return std::unexpected(r.error());

    const auto data = read_image_data(*h);
    if (auto r = finish_image_data(data.has_value()); !r) return std::unexpected(r.error());
    if (!data) {
        // An input that ends inside a chunk once every row is in says so.
        if (rows_->done() && chunks_.ended_inside_chunk())
            return std::unexpected(decoding_error(text::UNEXPECTED_EOF_AFTER_IMAGE));
        return std::unexpected(data.error());
    }
    if (!rows_->done()) return std::unexpected(decoding_error(text::NOT_ENOUGH_DATA));
    if (!inflater_->stream_ended()) return std::unexpected(corrupted_stream_error());
    return {};
}

}  // namespace

ImageResult<void> decode_png_into(Reader& source, RgbaSink& sink, PngInflate inflate,
                                  PngChecksums checksums) {
    return PngDecoder(source, inflate, checksums, sink).run();
}

ImageResult<void> decode_png_into(std::span<const std::uint8_t> bytes, RgbaSink& sink,
                                  PngInflate inflate, PngChecksums checksums) {
    MemoryReader reader(bytes);
    return decode_png_into(reader, sink, inflate, checksums);
}

}  // namespace vantrel
