// SPDX-License-Identifier: MIT
#include "frames.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "base/checked.hpp"
#include "base/fatal.hpp"
#include "base/out_of_memory.hpp"
#include "codec/gif/gif_decoder.hpp"

namespace vantrel {

namespace {

constexpr std::uint64_t BYTES_PER_PIXEL = 4;

// Frames smaller than this share buffers of the frame store, SHARED_PIECE
// bytes each (address space: their pages come in as the frames are written);
// larger frames get a buffer of their own.
constexpr std::size_t SHARED_BELOW = std::size_t{8} << 20;
constexpr std::size_t SHARED_PIECE = std::size_t{64} << 20;
// Where a frame starts in a shared buffer: a cache line of its own.
constexpr std::size_t FRAME_ALIGNMENT = 64;
// How the frame store's pages come in: a frame's worth brought in at once
// where the frame's data is known to be coming, as huge pages where the
// system has them while the frames of a folder take no more than this in
// all; beyond it 4 KiB at a time: on a host that backs a guest's huge pages
// only as they are first used, many fresh huge pages cost more than
// recycled small ones.
constexpr std::uint64_t HUGE_PAGES_UP_TO = std::uint64_t{64} << 20;

// Where a frame's pixels go. Frame i owns the columns starting at
// i * frame_width (modulo 2^32); its pixel p sits at column
// first_column + p % frame_width and row p / frame_width.
struct FrameBand {
    std::uint32_t first_column = 0;
    std::uint64_t pixel_count = 0;
};

FrameBand band_of(std::size_t index, std::uint64_t pixel_count, std::uint32_t frame_width) {
    return FrameBand{static_cast<std::uint32_t>(index) * frame_width, pixel_count};
}

struct Placement {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
};

std::string pair_text(std::uint32_t a, std::uint32_t b) {
    std::string text = "(";
    text.append(std::to_string(a)).append(", ").append(std::to_string(b)).append(")");
    return text;
}

// The strip's byte length; none when it does not fit in the address space.
std::optional<std::size_t> strip_byte_length(std::uint32_t width, std::uint32_t height) {
    return checked::size_product(width, BYTES_PER_PIXEL, height);
}

// The strip's width (wrapping round 2^32 like every pixel coordinate; a
// wrapped width leaves too little room, which the bounds check reports), or
// the fatal error when its byte length overflows.
std::uint32_t checked_strip_width(std::uint32_t frame_width, std::uint32_t frame_count,
                                  std::uint32_t height) {
    const std::uint32_t width = frame_width * frame_count;
    if (!strip_byte_length(width, height)) {
        fatal_own("The strip image's byte length of " + std::to_string(width) + " x " +
                  std::to_string(height) + " pixels overflows the size of the address space");
    }
    return width;
}

// The first pixel of a frame that falls outside a strip_width x strip_height
// strip, in pixel order. Columns do not depend on the row, so the first bad
// pixel is either the first bad column of row 0 or the first pixel of the
// first row past the bottom, whichever comes first (with a height of 0 that
// row is row 0 itself).
std::optional<Placement> first_outside(const FrameBand& band, std::uint32_t frame_width,
                                       std::uint32_t strip_width, std::uint32_t strip_height) {
    if (band.pixel_count == 0) return std::nullopt;
    // Counting up from first_column, the column first reaches strip_width
    // (before it could wrap around 2^32, since strip_width < 2^32).
    std::uint64_t first_bad_column = 0;
    if (band.first_column < strip_width) first_bad_column = strip_width - band.first_column;
    if (first_bad_column < frame_width && first_bad_column < band.pixel_count) {
        return Placement{static_cast<std::uint32_t>(band.first_column + first_bad_column), 0};
    }
    // The first pixel of row strip_height, if the frame reaches it.
    const std::uint64_t rows_inside = std::uint64_t{strip_height} * frame_width;
    if (rows_inside < band.pixel_count) return Placement{band.first_column, strip_height};
    return std::nullopt;
}

// Bytewise a - b modulo 256, four bytes at once.
inline std::uint32_t sub_bytes(std::uint32_t a, std::uint32_t b) {
    constexpr std::uint32_t HIGH = 0x80808080u;
    return ((a | HIGH) - (b & ~HIGH)) ^ ((a ^ ~b) & HIGH);
}

}  // namespace

// ------------------------------------------------------------------ frames

StripFrame StripFrame::rgba(ByteBuffer pixels) {
    const void* data = pixels.data();
    const std::uint64_t count = pixels.size() / BYTES_PER_PIXEL;
    return StripFrame(std::move(pixels), Kind::Rgba, data, count, 0);
}
StripFrame StripFrame::rgba(FramePixels pixels) {
    const void* data = pixels.data();
    const std::uint64_t count = pixels.size() / BYTES_PER_PIXEL;
    return StripFrame(std::move(pixels), Kind::Rgba, data, count, 0);
}
StripFrame StripFrame::indexed(RawBuffer<std::uint8_t> indices, std::uint32_t palette) {
    const void* data = indices.data();
    const std::uint64_t count = indices.size();
    return StripFrame(std::move(indices), Kind::Index8, data, count, palette);
}
StripFrame StripFrame::indexed(RawBuffer<std::uint16_t> indices, std::uint32_t palette) {
    const void* data = indices.data();
    const std::uint64_t count = indices.size();
    return StripFrame(std::move(indices), Kind::Index16, data, count, palette);
}

StripFrame StripFrame::rgba(std::span<const std::uint8_t> pixels) {
    return StripFrame(std::monostate{}, Kind::Rgba, pixels.data(), pixels.size() / BYTES_PER_PIXEL, 0);
}
StripFrame StripFrame::raw(std::span<const std::uint8_t> pixels, RawPixels form) {
    const std::uint64_t count = form.bytes_per_pixel == 0 ? 0 : pixels.size() / form.bytes_per_pixel;
    StripFrame f(std::monostate{}, Kind::Raw, pixels.data(), count, 0);
    f.raw_ = std::move(form);
    return f;
}
StripFrame StripFrame::indexed(std::span<const std::uint8_t> indices, std::uint32_t palette) {
    return StripFrame(std::monostate{}, Kind::Index8, indices.data(), indices.size(), palette);
}
StripFrame StripFrame::indexed(std::span<const std::uint16_t> indices, std::uint32_t palette) {
    return StripFrame(std::monostate{}, Kind::Index16, indices.data(), indices.size(), palette);
}

void StripFrame::write_rgba(std::uint64_t p, std::size_t n, const std::vector<Palette>& palettes,
                            std::uint8_t* out) const {
    switch (kind_) {
        case Kind::Rgba:
            // A single pixel without a call into the library.
            if (n == 1) {
                std::memcpy(out, static_cast<const std::uint8_t*>(data_) + p * BYTES_PER_PIXEL, BYTES_PER_PIXEL);
                return;
            }
            std::memcpy(out, static_cast<const std::uint8_t*>(data_) + p * BYTES_PER_PIXEL, n * BYTES_PER_PIXEL);
            return;
        case Kind::Index8:
            write_indices_rgba(std::span(static_cast<const std::uint8_t*>(data_) + p, n),
                               palettes[palette_].data(), out, 0, static_cast<std::uint32_t>(n));
            return;
        case Kind::Index16:
            write_indices_rgba(std::span(static_cast<const std::uint16_t*>(data_) + p, n),
                               palettes[palette_].data(), out, 0, static_cast<std::uint32_t>(n));
            return;
        case Kind::Raw:
            raw_.convert(static_cast<const std::uint8_t*>(data_) + p * raw_.bytes_per_pixel, n, out);
            return;
    }
}

void StripFrame::write_sub(std::uint64_t p, std::size_t n, std::uint64_t ahead,
                           const std::vector<Palette>& palettes, std::uint32_t& left, std::uint8_t* out) const {
    std::array<std::uint8_t, 4> before{};
    std::memcpy(before.data(), &left, 4);
    if (kind_ == Kind::Rgba) {
        const std::uint8_t* cur = static_cast<const std::uint8_t*>(data_) + p * BYTES_PER_PIXEL;
        // The frame's next row comes after the other frames' pieces of this
        // one: it is asked for now, as no prefetcher would guess it.
        if (p + ahead + n <= count_) {
            const std::uint8_t* next = cur + ahead * BYTES_PER_PIXEL;
            for (std::size_t b = 0; b < n * BYTES_PER_PIXEL; b += 64) __builtin_prefetch(next + b);
        }
        sub_filter(cur, before.data(), n * BYTES_PER_PIXEL, out);
        std::memcpy(&left, cur + (n - 1) * BYTES_PER_PIXEL, 4);
        return;
    }
    // Other pixels are converted a piece at a time into a buffer that stays
    // in the first-level cache, and filtered from there.
    constexpr std::size_t PIECE = 1024;
    alignas(64) std::array<std::uint8_t, (PIECE + 1) * BYTES_PER_PIXEL> rgba;
    std::memcpy(rgba.data(), before.data(), 4);
    while (n > 0) {
        const std::size_t k = n < PIECE ? n : PIECE;
        write_rgba(p, k, palettes, rgba.data() + 4);
        sub_filter(rgba.data() + 4, rgba.data(), k * BYTES_PER_PIXEL, out);
        std::memcpy(rgba.data(), rgba.data() + k * BYTES_PER_PIXEL, 4);
        out += k * BYTES_PER_PIXEL;
        p += k;
        n -= k;
    }
    std::memcpy(&left, rgba.data(), 4);
}

// ------------------------------------------------------------------- strip

template <class Piece>
void StripImage::for_each_piece(std::uint32_t y, std::uint32_t x, std::uint32_t count, Piece&& piece) const {
    // The frames' columns follow one another from column 0 on.
    std::uint64_t i = x / frame_width;
    std::uint64_t column = x - static_cast<std::uint32_t>(i) * frame_width;
    for (std::uint64_t left_over = count; left_over > 0; ++i, column = 0) {
        const auto run = static_cast<std::size_t>(std::min<std::uint64_t>(left_over, frame_width - column));
        const StripFrame* frame = i < frames.size() ? &frames[i] : nullptr;
        const std::uint64_t p = std::uint64_t{y} * frame_width + column;
        std::size_t held = 0;
        if (frame != nullptr && p < frame->pixel_count()) {
            held = static_cast<std::size_t>(std::min<std::uint64_t>(run, frame->pixel_count() - p));
        }
        piece(frame, p, held, run);
        left_over -= run;
    }
}

void StripImage::gather(std::uint32_t y, std::uint32_t x, std::uint32_t count, std::uint8_t* out) const {
    if (frames_overlap) {
        paint(y, x, count, out);
        return;
    }
    if (count == 0) return;
    for_each_piece(y, x, count, [&](const StripFrame* f, std::uint64_t p, std::size_t held, std::size_t run) {
        if (held > 0) f->write_rgba(p, held, palettes, out);
        if (held < run) std::memset(out + held * BYTES_PER_PIXEL, 0, (run - held) * BYTES_PER_PIXEL);
        out += run * BYTES_PER_PIXEL;
    });
}

void StripImage::gather_sub(std::uint32_t y, std::uint32_t x, std::uint32_t count,
                            std::uint8_t* out) const {
    if (frames_overlap) {
        RowSource::gather_sub(y, x, count, out);
        return;
    }
    if (count == 0) return;
    std::uint32_t left = x > 0 ? pixel(y, x - 1) : 0;
    for_each_piece(y, x, count, [&](const StripFrame* f, std::uint64_t p, std::size_t held, std::size_t run) {
        if (held > 0) f->write_sub(p, held, frame_width, palettes, left, out);
        if (held < run) {
            // Transparent black: its first pixel differs from the one before.
            std::uint8_t* zeros = out + held * BYTES_PER_PIXEL;
            const std::uint32_t first = sub_bytes(0, left);
            std::memcpy(zeros, &first, 4);
            std::memset(zeros + 4, 0, (run - held - 1) * BYTES_PER_PIXEL);
            left = 0;
        }
        out += run * BYTES_PER_PIXEL;
    });
}

std::uint32_t StripImage::pixel(std::uint32_t y, std::uint32_t x) const {
    std::array<std::uint8_t, 4> px{};
    gather(y, x, 1, px.data());
    std::uint32_t v = 0;
    std::memcpy(&v, px.data(), 4);
    return v;
}

void StripImage::paint(std::uint32_t y, std::uint32_t x, std::uint32_t count, std::uint8_t* out) const {
    // Frame by frame, so that a later frame covers an earlier one where
    // their columns meet. Every pixel held lies inside the strip.
    std::memset(out, 0, std::size_t{count} * BYTES_PER_PIXEL);
    const std::uint64_t end = std::uint64_t{x} + count;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::uint64_t first_row_pixel = std::uint64_t{y} * frame_width;
        const std::uint64_t n = frames[i].pixel_count();
        if (first_row_pixel >= n) continue;
        const std::uint64_t first = static_cast<std::uint32_t>(i) * frame_width;
        const std::uint64_t last = first + std::min<std::uint64_t>(frame_width, n - first_row_pixel);
        const std::uint64_t from = std::max<std::uint64_t>(first, x);
        const std::uint64_t to = std::min(last, end);
        if (from >= to) continue;
        frames[i].write_rgba(first_row_pixel + (from - first), static_cast<std::size_t>(to - from), palettes,
                             out + (from - x) * BYTES_PER_PIXEL);
    }
}

// ----------------------------------------------------------------- builder

StripBuilder StripBuilder::for_frame_count(std::uint32_t frame_count) {
    StripBuilder b;
    b.counted_up_front_ = true;
    b.frame_count_ = frame_count;
    return b;
}

StripBuilder StripBuilder::for_frame_size(std::uint32_t frame_width, std::uint32_t frame_height,
                                          std::optional<std::uint32_t> frame_count) {
    StripBuilder b;
    b.strip_.frame_width = frame_width;
    b.strip_.height = frame_height;
    b.have_frame_size_ = true;
    b.frame_count_ = frame_count;
    return b;
}

ImageResult<RgbaRows> StripBuilder::rows(std::uint32_t width, std::uint32_t height) {
    return take_rows(width, height, nullptr);
}

std::optional<RgbaRows> StripBuilder::raw_rows(std::uint32_t width, std::uint32_t height,
                                               const RawPixels& form) {
    // Pixels of 4 bytes are RGBA already; fewer are kept as they come, and
    // converted as their rows are gathered.
    if (form.bytes_per_pixel == 0 || form.bytes_per_pixel >= BYTES_PER_PIXEL) return std::nullopt;
    return take_rows(width, height, &form);
}

RgbaRows StripBuilder::take_rows(std::uint32_t width, std::uint32_t height, const RawPixels* raw) {
    current_ = std::pair{width, height};
    current_pixels_.reset();
    current_raw_.reset();
    if (!have_frame_size_) {
        strip_.frame_width = width;
        strip_.height = height;
        have_frame_size_ = true;
        // Every frame must have this size, so unless composing frames of this
        // size would fail, each frame is kept as it comes. Frames whose strip
        // could not be had are still decoded and checked, so that their
        // errors come first.
        const std::optional<std::uint32_t> strip_width = checked::mul(width, *frame_count_);
        const std::optional<std::size_t> strip_bytes =
            strip_width ? strip_byte_length(*strip_width, height) : std::nullopt;
        keeping_ = strip_bytes.has_value();
        if (strip_bytes && *strip_bytes <= HUGE_PAGES_UP_TO) store_pages_ = Commit::AsWrittenHuge;
    }
    if (!keeping_ || width != strip_.frame_width || height != strip_.height ||
        strip_.frames.size() >= *frame_count_)
        return RgbaRows{};
    // At most the strip's byte length, which fits (raw pixels take fewer
    // bytes; their rows have a byte of slack each for the decoder). Once a
    // frame of this size has arrived in full, the next one's pages are
    // brought in at once (one batch costs far less than a fault per page as
    // the rows are written); the first one's come as its rows are written.
    const std::size_t pixel_bytes = raw ? raw->bytes_per_pixel : BYTES_PER_PIXEL;
    const std::size_t frame_bytes = std::size_t{width} * height * pixel_bytes;
    const std::size_t slack = raw ? height : 0;
    const std::size_t bytes = frame_bytes + slack;
    std::uint8_t* pixels = frame_room(bytes, !extents_.empty());
    if (pixels == nullptr && bytes > 0) {
        // The run ends once every frame has been checked; the frames kept
        // so far give their memory to the decoding of the others.
        bytes_refused_ = bytes;
        keeping_ = false;
        strip_.frames.clear();
        strip_.frame_store.clear();
        shared_piece_.reset();
        return RgbaRows{};
    }
    current_pixels_ = std::span<const std::uint8_t>(pixels, frame_bytes);
    if (raw) current_raw_ = *raw;
    return RgbaRows{pixels, std::size_t{width} * pixel_bytes, slack};
}

bool StripBuilder::frame_done() {
    if (!current_) fatal_absent_value();
    const auto [width, height] = *current_;
    current_.reset();
    extents_.push_back(std::uint64_t{width} * height);
    if (current_pixels_) {
        strip_.frames.push_back(current_raw_ ? StripFrame::raw(*current_pixels_, std::move(*current_raw_))
                                             : StripFrame::rgba(*current_pixels_));
        current_pixels_.reset();
        current_raw_.reset();
    }
    return width == strip_.frame_width && height == strip_.height;
}

void StripBuilder::add_frame(StripFrame frame, std::uint64_t pixel_count) {
    extents_.push_back(pixel_count);
    strip_.frames.push_back(std::move(frame));
}

std::uint8_t* StripBuilder::frame_room(std::size_t bytes, bool bring_in) {
    if (bytes == 0) return nullptr;
    if (bytes >= SHARED_BELOW) {
        std::optional<ByteBuffer> own = ByteBuffer::try_allocate(bytes, store_pages_);
        if (!own) return nullptr;
        if (bring_in) (void)own->bring_in(0, bytes, bytes, 1);
        // The shared buffer, if any, stays the last one that has room.
        auto at = shared_piece_ ? strip_.frame_store.begin() + static_cast<std::ptrdiff_t>(*shared_piece_)
                                : strip_.frame_store.end();
        at = strip_.frame_store.insert(at, std::move(*own));
        if (shared_piece_) ++*shared_piece_;
        return at->data();
    }
    std::size_t at = (shared_used_ + FRAME_ALIGNMENT - 1) & ~(FRAME_ALIGNMENT - 1);
    if (!shared_piece_ || at + bytes > SHARED_PIECE) {
        std::optional<ByteBuffer> piece = ByteBuffer::try_allocate(SHARED_PIECE, store_pages_);
        if (!piece) return nullptr;
        strip_.frame_store.push_back(std::move(*piece));
        shared_piece_ = strip_.frame_store.size() - 1;
        at = 0;
    }
    shared_used_ = at + bytes;
    ByteBuffer& piece = strip_.frame_store[*shared_piece_];
    // A request: when the system will not, the pages come as they are
    // written.
    if (bring_in) (void)piece.bring_in(at, bytes, bytes, 1);
    return piece.data() + at;
}

template <class Index>
void StripBuilder::add_indices(std::span<const Index> indices, std::uint32_t palette, std::uint64_t pixel_count) {
    std::uint8_t* room = frame_room(indices.size_bytes(), true);
    if (room == nullptr && !indices.empty()) out_of_memory(indices.size_bytes());
    if (room != nullptr) std::memcpy(room, indices.data(), indices.size_bytes());
    add_frame(StripFrame::indexed(std::span<const Index>(reinterpret_cast<const Index*>(room), indices.size()),
                                  palette),
              pixel_count);
}

void StripBuilder::add_indexed_frame(std::span<const std::uint8_t> indices, std::uint32_t palette,
                                     std::uint64_t pixel_count) {
    add_indices(indices, palette, pixel_count);
}

void StripBuilder::add_indexed_frame(std::span<const std::uint16_t> indices, std::uint32_t palette,
                                     std::uint64_t pixel_count) {
    add_indices(indices, palette, pixel_count);
}

void StripBuilder::add_palette(Palette palette) { strip_.palettes.push_back(std::move(palette)); }

void StripBuilder::strip_geometry() {
    const std::uint32_t frame_count =
        frame_count_.value_or(static_cast<std::uint32_t>(extents_.size()));
    strip_.width = checked_strip_width(strip_.frame_width, frame_count, strip_.height);
    // Two frames' columns can meet only where the width wrapped round.
    strip_.frames_overlap = !checked::mul(strip_.frame_width, frame_count).has_value();
}

void StripBuilder::check_frames() const {
    const std::uint32_t frame_width = strip_.frame_width;
    if (frame_width == 0) {
        for (const std::uint64_t pixels : extents_) {
            if (pixels != 0) fatal_remainder_by_zero();
        }
    }
    for (std::size_t i = 0; i < extents_.size(); ++i) {
        const FrameBand band = band_of(i, extents_[i], frame_width);
        if (auto bad = first_outside(band, frame_width, strip_.width, strip_.height)) {
            fatal_own("Image index " + pair_text(bad->x, bad->y) + " out of bounds " +
                      pair_text(strip_.width, strip_.height));
        }
    }
}

StripImage StripBuilder::finish() {
    strip_geometry();
    // No frame was kept when one's memory could not be had: that ends the
    // run as it would have at once.
    if (bytes_refused_) out_of_memory(*bytes_refused_);
    check_frames();
    if (counted_up_front_ && !keeping_) {
        // Nothing was kept because nothing can be placed (an empty folder,
        // or frames of no pixels): the strip is transparent black.
        strip_.frames.clear();
    }
    return std::move(strip_);
}

StripImage compose_strip(std::vector<FramePixels> frames, std::uint32_t frame_width,
                         std::uint32_t frame_height, std::uint32_t frame_count) {
    (void)checked_strip_width(frame_width, frame_count, frame_height);
    // What can be told from a frame's length alone comes before any pixel
    // outside the strip, in every frame: a trailing group of fewer than 4
    // bytes, and a zero frame width with any byte to place.
    for (const FramePixels& frame : frames) {
        const std::uint64_t pixels = frame.size() / BYTES_PER_PIXEL;
        const std::uint64_t tail = frame.size() % BYTES_PER_PIXEL;
        if (pixels == 0 && tail == 0) continue;
        if (frame_width == 0) {
            // The first group already fails: short, or its column needs a
            // remainder by zero.
            if (pixels == 0) fatal_index_out_of_bounds(tail, tail);
            fatal_remainder_by_zero();
        }
        if (tail != 0) fatal_index_out_of_bounds(tail, tail);
    }
    StripBuilder builder = StripBuilder::for_frame_size(frame_width, frame_height, frame_count);
    for (FramePixels& frame : frames) {
        const std::uint64_t pixels = frame.size() / BYTES_PER_PIXEL;
        builder.add_frame(StripFrame::rgba(std::move(frame)), pixels);
    }
    return builder.finish();
}

}  // namespace vantrel
