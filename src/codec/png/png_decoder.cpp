// SPDX-License-Identifier: MIT
// The decoder's state machine: the signature and IHDR, the chunks before the
// image data, then the IDAT chunks, whose zlib stream the inflater turns into
// filtered rows, which are unfiltered here and placed in the rows of an
// RgbaSink: as RGBA, or in the sink's own form of the decoder's pixels.
#include "codec/png/png_decoder.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "base/checked.hpp"
#include "base/memory.hpp"
#include "base/allocator.hpp"
#include "codec/png/png_chunks.hpp"
#include "codec/png/png_errors.hpp"
#include "codec/png/png_header.hpp"
#include "codec/png/png_inflate.hpp"
#include "codec/png/png_passes.hpp"
#include "codec/png/png_rgba.hpp"
#include "codec/png/png_unfilter.hpp"

namespace vantrel {
namespace {

using namespace png;

constexpr std::size_t PHYS_BYTES = 9;
constexpr std::size_t ACTL_BYTES = 8;
constexpr std::size_t FCTL_BYTES = 26;

#if VANTREL_LIBDEFLATE
constexpr bool WHOLE_STREAM_INFLATE = true;
#else
constexpr bool WHOLE_STREAM_INFLATE = false;
#endif

// What the passes that hold rows need: their filter bytes and rows in all,
// the longest row and the most pixels in one row.
struct RowsPlan {
    std::size_t filtered = 0;
    std::size_t longest_row = 0;
    std::size_t widest_pass = 0;
};

class PngDecoder final : InflateTarget {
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
    ImageResult<void> start_rows(const RowsPlan& plan);
    std::optional<RowsPlan> plan_rows() const;
    ImageResult<void> read_image_data(ChunkHeader h);

    void start_pass(std::size_t index);
    ImageResult<void> check_filter() const;
    ImageResult<void> finish_row();
    void place_row();

    // Where the inflater puts the filtered rows.
    ImageResult<void> take_inflated(std::span<const std::uint8_t> bytes) override;
    std::span<std::uint8_t> whole_buffer(std::size_t size) override;
    ImageResult<void> take_whole(std::span<std::uint8_t> bytes) override;
    void drop_whole() override;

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

    // Image data.
    std::size_t unit_ = 1;              // bytes per filter unit
    unsigned raw_bits_ = 8;             // bits per stored pixel
    std::unique_ptr<Inflater> inflater_;
    // RGBA output: the sink's rows and the conversion into them. In place:
    // the filtered rows are inflated into the end of the sink's rows, which
    // lie back to back and have room for them; otherwise into whole_.
    RgbaRows rows_;
    RgbaExpansion rgba_;
    bool in_place_ = false;
    // Raw: the sink keeps the unfiltered rows as they are and converts them
    // itself; in place, the filtered rows are inflated into the start of the
    // sink's rows, whose slack has room for the filter bytes.
    bool raw_ = false;
    bool high_bytes_ = false;
    std::size_t raw_row_bytes() const;
    void place_raw_row(const std::uint8_t* row, std::uint8_t* dst);
    std::unique_ptr<std::uint8_t[]> whole_;
    // False for an image the rest of the file cannot fill, or whose sink
    // has no rows for it: its rows are followed (their filter bytes
    // checked) but not kept.
    bool keep_pixels_ = true;
    bool rows_done_ = false;

    // Row state.
    ByteBuffer row_a_, row_b_, row_zero_, scratch_;
    std::uint8_t* cur_ = nullptr;
    const std::uint8_t* prev_ = nullptr;
    std::size_t pass_index_ = 0;
    Pass pass_ = WHOLE_IMAGE;
    std::uint64_t pass_width_ = 0, pass_height_ = 0;
    std::uint64_t row_in_pass_ = 0;
    std::size_t row_bytes_ = 0;
    std::size_t row_filled_ = 0;  // filter byte included
    std::uint8_t filter_ = 0;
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
    raw_bits_ = raw_channels(h.color_type) * h.depth;
    unit_ = std::max<std::size_t>(1, raw_bits_ / 8);

    // Memory is committed only for an image that the rest of the file can
    // fill: the filtered rows are at most 1032 times the bytes left. Any
    // other image is still read to where its data fails, so that the error
    // it meets there is the one reported, but nothing of it is kept. (A
    // source that cannot tell its size, such as a pipe, is taken at its
    // header's word.)
    const auto rows = plan_rows();
    const auto left = chunks_.remaining();
    const auto fillable = left ? checked::mul<std::uint64_t>(*left, MAX_INFLATE_RATIO) : std::nullopt;
    keep_pixels_ = rows && (!left || (fillable && rows->filtered <= *fillable));
    if (!keep_pixels_) {
        start_pass(0);
        inflater_ = make_inflater(*this, 0, check_adler_);
        return {};
    }
    return start_rows(*rows);
}

// The image is one that the rest of the input can fill: the sink is asked
// for its rows now. The image data is inflated in one call, when the build
// can: a progressive image's into the end of the rows where it fits there,
// any other into a buffer of the decoder's own while that comes from the
// heap (where freed memory stays for the next frame), else as it arrives.
ImageResult<void> PngDecoder::start_rows(const RowsPlan& plan) {
    const Header& h = header_;
    rgba_ = plan_rgba(h, std::span(palette_).first(palette_size_), trns_);
    // Whole bytes per pixel and one row per image row: the rows can be
    // handed over as they are, the conversion with them; 16-bit samples as
    // their high bytes, unless a tRNS key needs the whole sample.
    std::optional<RgbaRows> raw;
    high_bytes_ = h.depth == 16 && !trns_.present;
    if (h.depth == 8 || high_bytes_) {
        Header narrow = h;
        narrow.depth = 8;
        RawPixels form;
        form.bytes_per_pixel = h.depth == 8 ? unit_ : unit_ / 2;
        form.to_rgba = [](const void* context, const std::uint8_t* pixels, std::size_t n, std::uint8_t* out) {
            const auto* expansion = static_cast<const RgbaExpansion*>(context);
            expansion->row(expansion->context, pixels, n, out);
        };
        form.context = std::make_shared<const RgbaExpansion>(
            h.depth == 8 ? rgba_ : plan_rgba(narrow, std::span(palette_).first(palette_size_), trns_));
        raw = sink_.raw_rows(h.width, h.height, form);
    }
    raw_ = raw.has_value();
    if (raw) {
        rows_ = *raw;
    } else {
        auto rows = sink_.rows(h.width, h.height);
        if (!rows) return std::unexpected(rows.error());
        rows_ = *rows;
    }
    // Without rows the image is followed to the end and checked, but kept
    // nowhere; it is inflated as a kept image would be, so that it meets the
    // same errors.
    keep_pixels_ = rows_.first != nullptr;
    const std::size_t row_room = std::max<std::size_t>(plan.longest_row, 1);
    row_a_ = ByteBuffer(row_room);
    row_b_ = ByteBuffer(row_room);
    row_zero_ = ByteBuffer(row_room);
    if (h.interlaced) scratch_ = ByteBuffer(plan.widest_pass * 4);
    start_pass(0);

    std::size_t whole_size = 0;
    if (WHOLE_STREAM_INFLATE && inflate_ == PngInflate::Fastest && !rows_done_ && row_bytes_ > 0) {
        // The sink holds these rows, so their size fits.
        const std::size_t row_out = raw_ ? raw_row_bytes() : std::size_t{h.width} * 4;
        in_place_ = keep_pixels_ && !h.interlaced && rows_.stride == row_out &&
                    plan.filtered <= row_out * h.height + (raw_ ? rows_.slack : 0);
        if (in_place_ || plan.filtered <= HEAP_BUFFER_MAX) whole_size = plan.filtered;
    }
    inflater_ = make_inflater(*this, whole_size, check_adler_);
    return {};
}

// Nothing when the total does not fit in a size_t.
std::optional<RowsPlan> PngDecoder::plan_rows() const {
    RowsPlan plan;
    for (const Pass& p : header_.interlaced ? std::span(ADAM7) : std::span(&WHOLE_IMAGE, 1)) {
        const std::uint64_t width = pass_extent(header_.width, p.x0, p.dx);
        const std::uint64_t height = pass_extent(header_.height, p.y0, p.dy);
        // Passes without columns have no rows, not even filter bytes.
        if (height == 0 || (header_.interlaced && width == 0)) continue;
        const std::uint64_t row = (width * raw_bits_ + 7) / 8;
        const auto bytes = checked::mul<std::uint64_t>(height, row + 1);
        const auto sum = bytes ? checked::add<std::uint64_t>(plan.filtered, *bytes) : std::nullopt;
        if (!sum) return std::nullopt;
        plan.filtered = *sum;
        plan.longest_row = std::max<std::size_t>(plan.longest_row, row);
        plan.widest_pass = std::max<std::size_t>(plan.widest_pass, width);
    }
    return plan;
}

// Moves to the first pass, from `index` on, that holds any pixels; marks the
// rows done when none is left.
void PngDecoder::start_pass(std::size_t index) {
    const std::size_t count = header_.interlaced ? ADAM7.size() : 1;
    for (; index < count; ++index) {
        pass_ = header_.interlaced ? ADAM7[index] : WHOLE_IMAGE;
        pass_width_ = pass_extent(header_.width, pass_.x0, pass_.dx);
        pass_height_ = pass_extent(header_.height, pass_.y0, pass_.dy);
        // A progressive image of width 0 still has one filter byte per row.
        if (pass_height_ > 0 && (pass_width_ > 0 || !header_.interlaced)) break;
    }
    pass_index_ = index;
    if (index == count) {
        rows_done_ = true;
        return;
    }
    row_in_pass_ = 0;
    row_bytes_ = static_cast<std::size_t>((pass_width_ * raw_bits_ + 7) / 8);
    row_filled_ = 0;
    cur_ = row_a_.data();
    prev_ = row_zero_.data();
}

ImageResult<void> PngDecoder::check_filter() const {
    if (filter_ >= FILTER_TYPES)
        return std::unexpected(numbered_error(text::INVALID_ROW_FILTER, filter_));
    if (row_bytes_ < unit_ && filter_ >= 3)
        return std::unexpected(
            decoding_error(text::PIXEL_WIDER_THAN_ROW));
    return {};
}

ImageResult<void> PngDecoder::finish_row() {
    if (auto r = check_filter(); !r) return r;
    if (keep_pixels_) place_row();
    prev_ = cur_;
    cur_ = (cur_ == row_a_.data() ? row_b_.data() : row_a_.data());
    row_filled_ = 0;
    if (++row_in_pass_ == pass_height_) start_pass(pass_index_ + 1);
    return {};
}

std::size_t PngDecoder::raw_row_bytes() const { return high_bytes_ ? row_bytes_ / 2 : row_bytes_; }

// An unfiltered row (of the current pass) as the sink keeps it: as it is,
// or its samples' high bytes; a pass row of an interlaced image at every
// dx-th pixel of `dst` from x0. The rows may overlap, `dst` not after `row`.
void PngDecoder::place_raw_row(const std::uint8_t* row, std::uint8_t* dst) {
    const std::uint8_t* pixels = row;
    if (high_bytes_) {
        std::uint8_t* narrow = header_.interlaced ? scratch_.data() : dst;
        const std::size_t samples = row_bytes_ / 2;
        for (std::size_t i = 0; i < samples; ++i) narrow[i] = row[2 * i];
        pixels = narrow;
    } else if (!header_.interlaced) {
        std::memmove(dst, row, row_bytes_);
    }
    if (header_.interlaced) {
        const std::size_t pixel_bytes = high_bytes_ ? unit_ / 2 : unit_;
        scatter(pixel_bytes, pixels, static_cast<std::size_t>(pass_width_), dst, pass_.x0, pass_.dx);
    }
}

// Unfilters the row just completed and puts its pixels in their sink row,
// as the sink keeps them or as RGBA; a pass row of an interlaced image at
// every dx-th pixel from x0.
void PngDecoder::place_row() {
    unfilter_for(unit_, filter_)(cur_, prev_, row_bytes_);
    const std::size_t n = static_cast<std::size_t>(pass_width_);
    const std::uint64_t y = pass_.y0 + row_in_pass_ * pass_.dy;
    std::uint8_t* line = rows_.first + static_cast<std::size_t>(y) * rows_.stride;
    if (raw_) {
        place_raw_row(cur_, line);
        return;
    }
    if (!header_.interlaced) return rgba_.row(rgba_.context, cur_, n, line);
    rgba_.row(rgba_.context, cur_, n, scratch_.data());
    scatter(4, scratch_.data(), n, line, pass_.x0, pass_.dx);
}

ImageResult<void> PngDecoder::take_inflated(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    while (n > 0 && !rows_done_) {
        if (row_filled_ == 0) {
            filter_ = *p++;
            --n;
            row_filled_ = 1;
        }
        std::size_t take = std::min(n, row_bytes_ + 1 - row_filled_);
        if (keep_pixels_) std::memcpy(cur_ + (row_filled_ - 1), p, take);
        p += take;
        n -= take;
        row_filled_ += take;
        if (row_filled_ == row_bytes_ + 1) {
            if (auto r = finish_row(); !r) return r;
        }
    }
    return {};
}

std::span<std::uint8_t> PngDecoder::whole_buffer(std::size_t size) {
    if (in_place_ && raw_) return {rows_.first, size};
    if (in_place_) {
        std::uint8_t* end = rows_.first + rows_.stride * header_.height;
        return {end - size, size};
    }
    whole_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    return {whole_.get(), size};
}

void PngDecoder::drop_whole() { whole_.reset(); }

// The whole image's filtered rows, pass after pass, each unfiltered where it
// lies and converted into its sink row (an interlaced image's pass rows at
// every dx-th pixel). In place, row y's pixels end before row y+1's filtered
// bytes begin, so converting a row never overwrites a row not yet
// unfiltered; only the last few rows' pixels reach into their own filtered
// bytes, and those rows are converted from a copy, which the next row
// unfilters against.
ImageResult<void> PngDecoder::take_whole(std::span<std::uint8_t> bytes) {
    std::uint8_t* line = bytes.data();
    while (!rows_done_) {
        const std::size_t n = row_bytes_;
        const auto pixels = static_cast<std::size_t>(pass_width_);
        const std::uint8_t* prev = row_zero_.data();
        for (std::uint64_t y = 0; y < pass_height_; ++y, line += n + 1) {
            filter_ = line[0];
            if (auto r = check_filter(); !r) return r;
            if (!keep_pixels_) continue;
            std::uint8_t* row = line + 1;
            unfilter_for(unit_, filter_)(row, prev, n);
            const auto at = static_cast<std::size_t>(pass_.y0 + y * pass_.dy);
            std::uint8_t* dst = rows_.first + at * rows_.stride;
            if (raw_) {
                // In place (8-bit samples, not interlaced), a row moves down
                // by its filter byte and those of the rows above it, never
                // onto a row not yet unfiltered.
                place_raw_row(row, dst);
                // In place the row has moved; otherwise it is where it was,
                // whole samples and all, for the next row to unfilter against.
                prev = in_place_ ? dst : row;
                continue;
            }
            if (header_.interlaced) {
                rgba_.row(rgba_.context, row, pixels, scratch_.data());
                scatter(4, scratch_.data(), pixels, dst, pass_.x0, pass_.dx);
            } else {
                if (in_place_ && dst + 4 * pixels > row) {
                    std::uint8_t* copy = (y & 1) != 0 ? row_b_.data() : row_a_.data();
                    std::memcpy(copy, row, n);
                    row = copy;
                }
                rgba_.row(rgba_.context, row, pixels, dst);
            }
            prev = row;
        }
        start_pass(pass_index_ + 1);
    }
    whole_.reset();
    return {};
}

// ---------------------------------------------------------------------------
// The file

// The consecutive IDAT chunks, up to the header of the chunk after them.
ImageResult<void> PngDecoder::read_image_data(ChunkHeader h) {
    for (;;) {
        auto body = chunks_.read_body_pieces(
            h, [&](std::span<const std::uint8_t> piece) { return inflater_->take(piece); });
        if (!body) return body;
        auto next = chunks_.read_header();
        if (!next) return std::unexpected(next.error());
        if (next->type != IDAT) return {};
        if (next->length > MAX_CHUNK_LENGTH) return std::unexpected(too_long_error(type_name(next->type), next->length));
        h = *next;
    }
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
    if (auto r = inflater_->finish(data.has_value()); !r) return std::unexpected(r.error());
    if (!data) {
        // An input that ends inside a chunk once every row is in says so.
        if (rows_done_ && chunks_.ended_inside_chunk())
            return std::unexpected(decoding_error(text::UNEXPECTED_EOF_AFTER_IMAGE));
        return std::unexpected(data.error());
    }
    if (!rows_done_) return std::unexpected(decoding_error(text::NOT_ENOUGH_DATA));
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
