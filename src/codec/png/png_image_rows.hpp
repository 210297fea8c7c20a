// SPDX-License-Identifier: MIT
// The rows of a PNG image's data, from filtered bytes to the rows of an
// RgbaSink: each pass row's filter byte checked, the row unfiltered against
// the one above it, then put in place in the sink's own form of the
// decoder's pixels or as RGBA; an interlaced image's pass rows at every
// dx-th pixel of their image rows, as each pass completes. The filtered
// bytes come either piece by piece, in stream order, or all at once in a
// room the rows give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "base/memory.hpp"
#include "codec/image_error.hpp"
#include "codec/png/png_chunks.hpp"
#include "codec/png/png_header.hpp"
#include "codec/png/png_passes.hpp"
#include "codec/png/png_rgba.hpp"
#include "codec/rgba_sink.hpp"

namespace vantrel::png {

// What the passes that hold rows need: their filter bytes and rows in all,
// the longest row and the most pixels in one row.
struct RowsPlan {
    std::size_t filtered = 0;
    std::size_t longest_row = 0;
    std::size_t widest_pass = 0;
};

class ImageRows {
public:
    explicit ImageRows(const Header& header);

    // Nothing when the total does not fit in a size_t.
    std::optional<RowsPlan> plan() const;

    // The rows are followed, their filter bytes checked, but not kept.
    void follow();
    // The sink is asked for its rows: in its own form of pixels where it
    // takes one, else as RGBA. Without rows from it, the rows are followed
    // as by follow(). An error from the sink is returned unchanged.
    ImageResult<void> open(RgbaSink& sink, std::span<const std::uint8_t> palette,
                           const Transparency& trns, const RowsPlan& plan);

    // The size of the room for every filtered byte at once, where the rows
    // are kept and take them so: in the sink's rows where they fit there
    // (a progressive image), else up to `own_max` bytes of the rows' own;
    // 0 where they come piece by piece.
    std::size_t whole_size(const RowsPlan& plan, std::size_t own_max) const;
    std::span<std::uint8_t> whole_room(std::size_t size);
    void drop_whole_room();
    // The room now holds every filtered byte.
    ImageResult<void> take_whole(std::span<std::uint8_t> bytes);

    // The next filtered bytes, in stream order; those past the last row are
    // not used.
    ImageResult<void> take(std::span<const std::uint8_t> bytes);

    // Whether every row has arrived.
    bool done() const { return done_; }

private:
    void start_pass(std::size_t index);
    ImageResult<void> check_filter() const;
    ImageResult<void> finish_row();
    void place_row();
    void place_own_row(const std::uint8_t* row, std::uint8_t* dst);

    Header header_;
    std::size_t unit_ = 1;   // bytes per filter unit
    unsigned raw_bits_ = 8;  // bits per stored pixel

    // The sink's rows and the conversion into them. In place: the filtered
    // rows are inflated into the end of the sink's rows, which lie back to
    // back and have room for them; otherwise into whole_.
    RgbaRows rows_;
    RgbaExpansion rgba_;
    bool in_place_ = false;
    // Own form: the sink keeps the unfiltered rows in the leanest form of
    // whole bytes a pixel and converts them itself; in place (rows kept as
    // they are), the filtered rows are inflated into the start of the sink's
    // rows, whose slack has room for the filter bytes.
    bool own_ = false;
    OwnForm own_form_;
    std::unique_ptr<std::uint8_t[]> whole_;
    // False for rows that are followed but not kept.
    bool keep_pixels_ = false;
    bool done_ = false;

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

}  // namespace vantrel::png
