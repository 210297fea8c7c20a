// SPDX-License-Identifier: MIT
// Strip composition: frames laid side by side, left to right, into one image.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/memory.hpp"
#include "codec/rgba_sink.hpp"

namespace vantrel {

// One frame's pixels: 4 bytes per pixel (red, green, blue, alpha), rows top to
// bottom, pixels left to right, rows not padded.
using FramePixels = std::vector<std::uint8_t>;

// The strip: width x height pixels in the FramePixels layout. Pixel (x, y)
// starts at byte (y * width + x) * 4.
struct StripImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ByteBuffer pixels;
};

// Where one frame goes in the strip: its pixel p lands at byte
// (p % row_pixels) * 4 of row p / row_pixels, rows `stride` bytes apart from
// `first` on. row_pixels is the frame width, whatever the frame's own width.
struct FrameSlot {
    std::uint8_t* first = nullptr;
    std::size_t stride = 0;
    std::uint32_t row_pixels = 0;
};

// Builds the strip frame by frame, and alone decides where each frame's pixels
// go and when composing must refuse: frame i's pixel p goes to column
// i * frame_width + p % frame_width and row p / frame_width, and every failure
// is the fatal error that laying out all the frames at once would raise, in
// the same order. Memory for the strip is taken as the frames arrive, never
// from a frame count alone.
//
// It is fed in one of two ways:
// - frames that arrive with their own size, whose number is known up front
//   (a folder of files): each is decoded straight into its slot through the
//   RgbaSink interface, then frame_done() checks its size against the first;
// - frames whose number is known only once all have been read (the images of
//   a GIF): each is announced with add_frame(), and once all are in,
//   lay_out() makes the strip and slot(i) tells where frame i is written.
// finish() then hands the strip over.
class StripBuilder final : public RgbaSink {
public:
    // Frames of the first frame's size, frame_count of them.
    static StripBuilder for_frame_count(std::uint32_t frame_count);
    // Frames on a frame_width x frame_height grid, counted as they come.
    static StripBuilder for_frame_size(std::uint32_t frame_width, std::uint32_t frame_height);

    StripBuilder(StripBuilder&&) noexcept = default;
    StripBuilder& operator=(StripBuilder&&) noexcept = default;
    ~StripBuilder() = default;

    // The next frame's slot, for a decoder that writes `width` x `height`
    // pixels. The first frame sets the frame size and brings in the strip.
    // The rows are null (decode and check, keep nothing) for a frame that has
    // another size, and for every frame when the strip cannot be placed (it
    // would be refused, or its memory cannot be had: the error comes from
    // finish(), after every frame has decoded). Never fails.
    ImageResult<RgbaRows> rows(std::uint32_t width, std::uint32_t height) override;
    // After the frame given to rows() has decoded in full: whether it has the
    // first frame's size.
    bool frame_done();

    // A frame of `byte_length` bytes of RGBA, written later through slot().
    void add_frame(std::uint64_t byte_length);
    // Once every frame has been added: makes the strip for frame_count
    // frames, or raises the error that composing these frames gives.
    void lay_out(std::uint32_t frame_count);
    // Where frame i goes, after lay_out(). Frames are written in order; a
    // later one may overwrite an earlier one where their bands wrapped round.
    FrameSlot slot(std::uint32_t i);

    // The strip with every frame in place, or the error that composing these
    // frames gives.
    StripImage finish();

private:
    // What the rules need of one frame.
    struct FrameExtent {
        std::uint64_t pixels = 0;
        std::uint8_t tail = 0;  // bytes after the last whole pixel
    };

    StripBuilder() = default;
    // The strip's geometry from the frame size and count; the fatal error when
    // its byte length overflows.
    std::size_t strip_geometry();
    // The fatal error of the first frame that cannot be placed, if any.
    void check_frames() const;
    FrameSlot slot_of(std::uint32_t i);
    void bring_in_next_slots();

    bool counted_up_front_ = false;
    std::uint32_t frame_width_ = 0;
    std::uint32_t frame_height_ = 0;
    std::uint32_t frame_count_ = 0;
    bool have_frame_size_ = false;
    std::vector<FrameExtent> frames_;
    StripImage strip_;
    bool strip_made_ = false;
    // Frames arriving with their size: the one given to rows() and not yet
    // done, and the bytes of a strip whose memory could not be had.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> current_;
    std::optional<std::size_t> strip_bytes_refused_;
    bool placing_ = false;
    // Whether slots' pages are brought in ahead of their frames, and up to
    // which slot they have been (the first two slots never are).
    bool bring_in_ahead_ = false;
    std::uint64_t brought_in_ = 2;
};

// Lays frame i's pixel p at column i * frame_width + p % frame_width and row
// p / frame_width. Takes the frames over. Every failure is a fatal error.
StripImage compose_strip(std::vector<FramePixels> frames, std::uint32_t frame_width,
                         std::uint32_t frame_height, std::uint32_t frame_count);

}  // namespace vantrel
