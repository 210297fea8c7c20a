// SPDX-License-Identifier: MIT
#include "frames.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "base/checked.hpp"
#include "base/fatal.hpp"
#include "base/out_of_memory.hpp"

namespace vantrel {

namespace {

constexpr std::uint64_t BYTES_PER_PIXEL = 4;

// A strip of frames arriving one by one is committed in one go up to this
// size: its memory then runs ahead of the frames by no more than this.
constexpr std::size_t COMMITTED_AT_ONCE = std::size_t{64} << 20;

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

// Checks what can be told from a frame's length alone (`pixels` whole pixels
// and `tail` bytes after them): a trailing group of fewer than 4 bytes, and a
// zero frame width with any byte to place. These faults take precedence over
// any pixel outside the strip, in every frame.
void check_frame_length(std::uint64_t pixels, std::uint64_t tail, std::uint32_t frame_width) {
    if (pixels == 0 && tail == 0) return;
    if (frame_width == 0) {
        // The first group already fails: short, or its column needs a
        // remainder by zero.
        if (pixels == 0) fatal_index_out_of_bounds(tail, tail);
        fatal_remainder_by_zero();
    }
    if (tail != 0) fatal_index_out_of_bounds(tail, tail);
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

// Copies a frame whose every pixel lies inside the strip into its slot, one
// row run at a time.
void copy_frame(const FramePixels& frame, const FrameSlot& slot) {
    const std::size_t row_bytes = std::size_t{slot.row_pixels} * BYTES_PER_PIXEL;
    const std::uint8_t* src = frame.data();
    std::size_t remaining = frame.size() - frame.size() % BYTES_PER_PIXEL;
    std::uint8_t* dst = slot.first;
    while (remaining > 0) {
        const std::size_t run = remaining < row_bytes ? remaining : row_bytes;
        std::memcpy(dst, src, run);
        src += run;
        remaining -= run;
        dst += slot.stride;
    }
}

}  // namespace

StripBuilder StripBuilder::for_frame_count(std::uint32_t frame_count) {
    StripBuilder b;
    b.counted_up_front_ = true;
    b.frame_count_ = frame_count;
    return b;
}

StripBuilder StripBuilder::for_frame_size(std::uint32_t frame_width, std::uint32_t frame_height) {
    StripBuilder b;
    b.frame_width_ = frame_width;
    b.frame_height_ = frame_height;
    b.have_frame_size_ = true;
    return b;
}

ImageResult<RgbaRows> StripBuilder::rows(std::uint32_t width, std::uint32_t height) {
    current_ = std::pair{width, height};
    if (!have_frame_size_) {
        frame_width_ = width;
        frame_height_ = height;
        have_frame_size_ = true;
        // Every frame must have this size, so unless composing frames of this
        // size would fail, each frame can go straight into its slot. The strip
        // is one mapping whose pages come in as the slots are written, so its
        // memory follows the frames that have arrived (see frame_done()); a
        // lone frame fills the strip from its start on and takes huge pages,
        // and a small strip is committed in one go.
        const std::optional<std::uint32_t> strip_width = checked::mul(width, frame_count_);
        const std::optional<std::size_t> byte_length =
            strip_width ? strip_byte_length(*strip_width, height) : std::nullopt;
        if (byte_length) {
            Commit commit = Commit::AsWritten;
            if (*byte_length <= COMMITTED_AT_ONCE) {
                commit = Commit::AtOnce;
            } else if (frame_count_ == 1) {
                commit = Commit::AsWrittenHuge;
            } else {
                bring_in_ahead_ = true;
            }
            std::optional<ByteBuffer> pixels = ByteBuffer::try_allocate(*byte_length, commit);
            if (pixels) {
                strip_.width = *strip_width;
                strip_.height = height;
                strip_.pixels = std::move(*pixels);
                strip_made_ = true;
                placing_ = true;
            } else {
                // The later frames are still decoded and checked, so that
                // their errors come first.
                strip_bytes_refused_ = *byte_length;
            }
        }
    }
    const std::uint64_t index = frames_.size();
    if (!placing_ || width != frame_width_ || height != frame_height_ || index >= frame_count_)
        return RgbaRows{};
    const FrameSlot slot = slot_of(static_cast<std::uint32_t>(index));
    return RgbaRows{slot.first, slot.stride};
}

bool StripBuilder::frame_done() {
    if (!current_) fatal_absent_value();
    const auto [width, height] = *current_;
    current_.reset();
    frames_.push_back(FrameExtent{std::uint64_t{width} * height, 0});
    const bool same_size = width == frame_width_ && height == frame_height_;
    if (same_size && placing_ && bring_in_ahead_) bring_in_next_slots();
    return same_size;
}

void StripBuilder::bring_in_next_slots() {
    // Once the frames that have arrived reach the slots already brought in,
    // as many slots again are brought in, one batch per row, which costs far
    // less than a fault per page as the rows are written. Nothing is brought
    // in before a second frame has matched the first, and the memory taken
    // ahead never exceeds what the frames that have arrived take.
    const std::uint64_t arrived = frames_.size();
    if (arrived < brought_in_ || arrived >= frame_count_) return;
    const auto from = static_cast<std::uint32_t>(arrived);
    const auto to = static_cast<std::uint32_t>(std::min<std::uint64_t>(frame_count_, 2 * arrived));
    const std::size_t stride = std::size_t{strip_.width} * BYTES_PER_PIXEL;
    const std::size_t first = std::size_t{from} * frame_width_ * BYTES_PER_PIXEL;
    const std::size_t length = std::size_t{to - from} * frame_width_ * BYTES_PER_PIXEL;
    brought_in_ = to;
    // When the system will not, the pages come as they are written.
    if (!strip_.pixels.bring_in(first, length, stride, frame_height_)) bring_in_ahead_ = false;
}

void StripBuilder::add_frame(std::uint64_t byte_length) {
    frames_.push_back(FrameExtent{byte_length / BYTES_PER_PIXEL,
                                  static_cast<std::uint8_t>(byte_length % BYTES_PER_PIXEL)});
}

std::size_t StripBuilder::strip_geometry() {
    // The width wraps around 2^32 like every pixel coordinate; a wrapped width
    // leaves too little room, which check_frames() reports.
    strip_.width = frame_width_ * frame_count_;
    strip_.height = frame_height_;
    const std::optional<std::size_t> byte_length = strip_byte_length(strip_.width, strip_.height);
    if (!byte_length) {
        fatal_own("The strip image's byte length of " + std::to_string(strip_.width) + " x " +
                  std::to_string(strip_.height) + " pixels overflows the size of the address space");
    }
    return *byte_length;
}

void StripBuilder::check_frames() const {
    for (const FrameExtent& f : frames_) check_frame_length(f.pixels, f.tail, frame_width_);
    for (std::size_t i = 0; i < frames_.size(); ++i) {
        const FrameBand band = band_of(i, frames_[i].pixels, frame_width_);
        if (auto bad = first_outside(band, frame_width_, strip_.width, strip_.height)) {
            fatal_own("Image index " + pair_text(bad->x, bad->y) + " out of bounds " +
                      pair_text(strip_.width, strip_.height));
        }
    }
}

void StripBuilder::lay_out(std::uint32_t frame_count) {
    frame_count_ = frame_count;
    const std::size_t byte_length = strip_geometry();
    // Frames that cover half the strip or more write into most of its pages
    // anyway: the strip is then committed in one go (huge pages, one fault per
    // 2 MiB), which costs far less than a fault per 4 KiB page as the rows are
    // written. Smaller frames on a large grid leave most of the strip as zero
    // pages that are never written, and so never take memory.
    const std::uint64_t slot_pixels = std::uint64_t{frame_width_} * frame_height_;
    // When every frame fits its slot and the width does not wrap, the sums
    // below stay within the strip's byte length.
    bool fits = checked::mul(frame_width_, frame_count_).has_value() && frames_.size() <= frame_count_;
    std::uint64_t covered = 0;
    for (const FrameExtent& f : frames_) {
        fits = fits && f.pixels <= slot_pixels;
        if (fits) covered += f.pixels;
    }
    const bool mostly_written = fits && covered >= slot_pixels * frame_count_ / 2;
    // Zero-filled: every pixel no frame covers stays transparent black.
    strip_.pixels = ByteBuffer(byte_length, mostly_written ? Commit::AtOnce : Commit::AsWritten);
    strip_made_ = true;
    check_frames();
    placing_ = true;
}

FrameSlot StripBuilder::slot(std::uint32_t i) {
    if (!placing_) fatal_absent_value();
    return slot_of(i);
}

FrameSlot StripBuilder::slot_of(std::uint32_t i) {
    // Where no pixel can go, there is no slot to point into.
    if (strip_.pixels.empty()) return FrameSlot{nullptr, 0, frame_width_};
    const std::uint32_t first_column = i * frame_width_;
    return FrameSlot{strip_.pixels.data() + std::size_t{first_column} * BYTES_PER_PIXEL,
                     std::size_t{strip_.width} * BYTES_PER_PIXEL, frame_width_};
}

StripImage StripBuilder::finish() {
    if (!counted_up_front_) {
        if (!strip_made_) lay_out(static_cast<std::uint32_t>(frames_.size()));
        return std::move(strip_);
    }
    if (!strip_made_) {
        // No frame was placed: composing fails, or the strip's memory could
        // not be had, which then ends the run as it would have at once.
        const std::size_t byte_length = strip_geometry();
        if (strip_bytes_refused_) out_of_memory(*strip_bytes_refused_);
        strip_.pixels = ByteBuffer(byte_length);
        strip_made_ = true;
    }
    check_frames();
    return std::move(strip_);
}

StripImage compose_strip(std::vector<FramePixels> frames, std::uint32_t frame_width,
                         std::uint32_t frame_height, std::uint32_t frame_count) {
    StripBuilder builder = StripBuilder::for_frame_size(frame_width, frame_height);
    for (const FramePixels& frame : frames) builder.add_frame(frame.size());
    builder.lay_out(frame_count);
    // In list order, so that a frame whose band wrapped onto another's
    // columns overwrites the earlier one. Each frame's memory goes as soon as
    // it has been copied.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].size() >= BYTES_PER_PIXEL)
            copy_frame(frames[i], builder.slot(static_cast<std::uint32_t>(i)));
        FramePixels().swap(frames[i]);
    }
    return builder.finish();
}

}  // namespace vantrel
