// SPDX-License-Identifier: MIT
// Strip composition: frames laid side by side, left to right, into one image.
// The strip itself is never laid out in memory: each frame is kept whole in
// the form its decoder gave it, and the strip's rows are made as an encoder
// asks for them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "base/memory.hpp"
#include "codec/encoder.hpp"
#include "codec/rgba_sink.hpp"

namespace vantrel {

// One frame's pixels: 4 bytes per pixel (red, green, blue, alpha), rows top to
// bottom, pixels left to right, rows not padded.
using FramePixels = std::vector<std::uint8_t>;

// The RGBA colour of every index value of an indexed frame, 4 bytes each in
// memory order.
using Palette = std::vector<std::uint32_t>;

// One frame as it is kept: its pixels in pixel order, either as 8-bit RGBA
// or as colour indices into a palette of the strip. Pixel p of frame i lies
// at column i * frame_width + p % frame_width and row p / frame_width of the
// strip; pixels past those held read as transparent black.
class StripFrame {
public:
    static StripFrame rgba(ByteBuffer pixels);
    static StripFrame rgba(FramePixels pixels);
    static StripFrame indexed(RawBuffer<std::uint8_t> indices, std::uint32_t palette);
    static StripFrame indexed(RawBuffer<std::uint16_t> indices, std::uint32_t palette);
    // Pixels as a decoder delivered them, converted to RGBA by `form`, held by
    // another owner that outlives the frame.
    static StripFrame raw(std::span<const std::uint8_t> pixels, RawPixels form);
    // Pixels or indices held by another owner, which outlives the frame.
    static StripFrame rgba(std::span<const std::uint8_t> pixels);
    static StripFrame indexed(std::span<const std::uint8_t> indices, std::uint32_t palette);
    static StripFrame indexed(std::span<const std::uint16_t> indices, std::uint32_t palette);

    // The number of pixels held.
    std::uint64_t pixel_count() const { return count_; }
    // Writes pixels [p, p + n) as RGBA (all of them held).
    void write_rgba(std::uint64_t p, std::size_t n, const std::vector<Palette>& palettes,
                    std::uint8_t* out) const;
    // The same through the Sub filter, `left` being the 4 bytes before pixel p
    // in the strip's row; gives the last pixel's 4 bytes in `left`. Pixels
    // `ahead` further on are the ones asked for next.
    void write_sub(std::uint64_t p, std::size_t n, std::uint64_t ahead, const std::vector<Palette>& palettes,
                   std::uint32_t& left, std::uint8_t* out) const;

private:
    using Pixels = std::variant<std::monostate, ByteBuffer, FramePixels, RawBuffer<std::uint8_t>,
                                RawBuffer<std::uint16_t>>;
    enum class Kind : std::uint8_t { Rgba, Index8, Index16, Raw };
    StripFrame(Pixels pixels, Kind kind, const void* data, std::uint64_t count, std::uint32_t palette)
        : pixels_(std::move(pixels)), data_(data), count_(count), palette_(palette), kind_(kind) {}

    // The owner of the pixels, and what the gather needs of them (the
    // owners keep their data where it is when they move).
    Pixels pixels_;
    const void* data_ = nullptr;
    std::uint64_t count_ = 0;
    std::uint32_t palette_ = 0;
    Kind kind_ = Kind::Rgba;
    RawPixels raw_;
};

// The strip: width x height pixels of 8-bit RGBA, pixel (x, y) being the
// pixel of frame x / frame_width at column x % frame_width of its row y (when
// the frames' columns wrap round 2^32, the last frame that covers a pixel),
// transparent black where no frame has a pixel. Its rows are made from the
// frames as they are gathered.
struct StripImage final : RowSource {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frame_width = 0;
    std::vector<StripFrame> frames;
    std::vector<Palette> palettes;
    // The memory of the frames that the builder placed, one frame after the
    // other, so that small frames share huge pages; large ones have a buffer
    // each.
    std::vector<ByteBuffer> frame_store;
    // Whether two frames' columns meet (only when the strip's width wrapped).
    bool frames_overlap = false;

    StripImage() = default;
    StripImage(StripImage&&) noexcept = default;
    StripImage& operator=(StripImage&&) noexcept = default;
    StripImage(const StripImage&) = delete;
    StripImage& operator=(const StripImage&) = delete;
    ~StripImage() = default;

    void gather(std::uint32_t y, std::uint32_t x, std::uint32_t count, std::uint8_t* out) const override;
    void gather_sub(std::uint32_t y, std::uint32_t x, std::uint32_t count,
                    std::uint8_t* out) const override;

private:
    // The pixel at (x, y), 4 bytes in memory order.
    std::uint32_t pixel(std::uint32_t y, std::uint32_t x) const;
    void paint(std::uint32_t y, std::uint32_t x, std::uint32_t count, std::uint8_t* out) const;
    // Walks `count` pixels of row y from column x on, frame by frame (frames
    // that do not overlap): piece(frame, p, held, run) for each frame's run
    // of pixels, of which the first `held` are the frame's pixels from p on
    // (frame null past the last frame).
    template <class Piece>
    void for_each_piece(std::uint32_t y, std::uint32_t x, std::uint32_t count, Piece&& piece) const;
};

// Collects the frames and alone decides when composing must refuse: frame i's
// pixel p goes to column i * frame_width + p % frame_width and row
// p / frame_width, and every failure is the fatal error that laying out all
// the frames at once would raise, in the same order. The frames it places
// go into its frame store, whose memory comes in as their data arrives,
// never from a frame count alone.
//
// It is fed in one of two ways:
// - frames that arrive with their own size, whose number is known up front
//   (a folder of files): each is decoded into the frame store through the
//   RgbaSink interface, then frame_done() checks its size against the first;
// - frames that arrive whole (the images of a GIF), each handed over with
//   add_frame().
// finish() then hands the strip over.
class StripBuilder final : public RgbaSink {
public:
    // Frames of the first frame's size, frame_count of them.
    static StripBuilder for_frame_count(std::uint32_t frame_count);
    // Frames on a frame_width x frame_height grid, counted as they come
    // unless a frame count is given.
    static StripBuilder for_frame_size(std::uint32_t frame_width, std::uint32_t frame_height,
                                       std::optional<std::uint32_t> frame_count = std::nullopt);

    StripBuilder(StripBuilder&&) noexcept = default;
    StripBuilder& operator=(StripBuilder&&) noexcept = default;
    ~StripBuilder() = default;

    // The rows of the next frame, for a decoder that writes `width` x
    // `height` pixels. The first frame sets the frame size. The rows are null
    // (decode and check, keep nothing) for a frame that has another size, and
    // for every frame once the strip cannot be made (it would be refused, or
    // a frame's memory cannot be had: the error comes from finish(), after
    // every frame has decoded). Never fails.
    ImageResult<RgbaRows> rows(std::uint32_t width, std::uint32_t height) override;
    // The same for a frame whose pixels take fewer than 4 bytes as the
    // decoder has them: they are kept that way, and converted as the strip's
    // rows are gathered. None for pixels of 4 bytes.
    std::optional<RgbaRows> raw_rows(std::uint32_t width, std::uint32_t height,
                                     const RawPixels& form) override;
    // After the frame given to rows() has decoded in full: whether it has the
    // first frame's size.
    bool frame_done();

    // The next frame, whole: `pixel_count` pixels, of which `frame` holds
    // the leading ones.
    void add_frame(StripFrame frame, std::uint64_t pixel_count);
    // The next frame, as a copy of its colour indices (of `pixel_count`
    // pixels, the leading ones held) into the frame store.
    void add_indexed_frame(std::span<const std::uint8_t> indices, std::uint32_t palette,
                           std::uint64_t pixel_count);
    void add_indexed_frame(std::span<const std::uint16_t> indices, std::uint32_t palette,
                           std::uint64_t pixel_count);
    // A palette for indexed frames, which name it by its number (the
    // palettes added before it).
    void add_palette(Palette palette);

    // The strip with every frame, or the error that composing these frames
    // gives.
    StripImage finish();

private:
    StripBuilder() = default;
    // The strip's geometry from the frame size and count; the fatal error when
    // its byte length overflows.
    void strip_geometry();
    // The fatal error of the first frame that cannot be placed, if any.
    void check_frames() const;
    RgbaRows take_rows(std::uint32_t width, std::uint32_t height, const RawPixels* raw);
    // Room for `bytes` bytes in the frame store, its pages brought in now if
    // asked; none when the memory cannot be had.
    std::uint8_t* frame_room(std::size_t bytes, bool bring_in);
    template <class Index>
    void add_indices(std::span<const Index> indices, std::uint32_t palette, std::uint64_t pixel_count);

    bool counted_up_front_ = false;
    std::optional<std::uint32_t> frame_count_;
    bool have_frame_size_ = false;
    // Every frame's pixel count, as the rules need it.
    std::vector<std::uint64_t> extents_;
    StripImage strip_;
    // Frames arriving with their size: the one given to rows() and not yet
    // done with its buffer, whether they are kept, and the bytes of a frame
    // whose memory could not be had.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> current_;
    std::optional<std::span<const std::uint8_t>> current_pixels_;
    std::optional<RawPixels> current_raw_;
    bool keeping_ = false;
    std::optional<std::size_t> bytes_refused_;
    // How the frame store's pages come in.
    Commit store_pages_ = Commit::AsWritten;
    // Bytes used of the frame store's last shared buffer, if it has one.
    std::size_t shared_used_ = 0;
    std::optional<std::size_t> shared_piece_;
};

// Lays frame i's pixel p at column i * frame_width + p % frame_width and row
// p / frame_width. Takes the frames over. Every failure is a fatal error.
StripImage compose_strip(std::vector<FramePixels> frames, std::uint32_t frame_width,
                         std::uint32_t frame_height, std::uint32_t frame_count);

}  // namespace vantrel
