// SPDX-License-Identifier: MIT
#include "codec/png/png_image_rows.hpp"

#include <algorithm>
#include <cstring>

#include "base/checked.hpp"
#include "codec/png/png_errors.hpp"
#include "codec/png/png_unfilter.hpp"

namespace vantrel::png {

ImageRows::ImageRows(const Header& header)
    : header_(header),
      unit_(std::max<std::size_t>(1, raw_channels(header.color_type) * header.depth / 8)),
      raw_bits_(raw_channels(header.color_type) * header.depth) {}

void ImageRows::follow() {
    keep_pixels_ = false;
    start_pass(0);
}

ImageResult<void> ImageRows::open(RgbaSink& sink, std::span<const std::uint8_t> palette,
                                  const Transparency& trns, const RowsPlan& plan) {
    const Header& h = header_;
    rgba_ = plan_rgba(h, palette, trns);
    // The sink is offered the rows in their own form, with its conversion.
    own_form_ = plan_own_form(h, palette, trns);
    RawPixels form;
    form.bytes_per_pixel = own_form_.bytes_per_pixel;
    form.to_rgba = [](const void* context, const std::uint8_t* pixels, std::size_t n,
                      std::uint8_t* out) {
        const auto* expansion = static_cast<const RgbaExpansion*>(context);
        expansion->row(expansion->context, pixels, n, out);
    };
    form.context = std::make_shared<const RgbaExpansion>(own_form_.to_rgba);
    const std::optional<RgbaRows> own = sink.raw_rows(h.width, h.height, form);
    own_ = own.has_value();
    if (own) {
        rows_ = *own;
    } else {
        auto rows = sink.rows(h.width, h.height);
        if (!rows) return std::unexpected(rows.error());
        rows_ = *rows;
    }
    // Without rows the image is followed to the end and checked, but kept
    // nowhere.
    keep_pixels_ = rows_.first != nullptr;
    const std::size_t row_room = std::max<std::size_t>(plan.longest_row, 1);
    row_a_ = ByteBuffer(row_room);
    row_b_ = ByteBuffer(row_room);
    row_zero_ = ByteBuffer(row_room);
    if (h.interlaced) scratch_ = ByteBuffer(plan.widest_pass * 4);
    start_pass(0);
    // In place, rows in their own form must be the stored rows as they are,
    // each moved down over the filter bytes before it. The sink holds these
    // rows, so their size fits.
    const std::size_t row_out = std::size_t{h.width} * (own_ ? form.bytes_per_pixel : 4);
    in_place_ = keep_pixels_ && !h.interlaced && (!own_ || own_form_.narrow == nullptr) &&
                rows_.stride == row_out &&
                plan.filtered <= row_out * h.height + (own_ ? rows_.slack : 0);
    return {};
}

// A followed image is inflated as a kept one would be, so that it meets the
// same errors.
std::size_t ImageRows::whole_size(const RowsPlan& plan, std::size_t own_max) const {
    if (done_ || row_bytes_ == 0) return 0;
    return in_place_ || plan.filtered <= own_max ? plan.filtered : 0;
}

// Nothing when the total does not fit in a size_t.
std::optional<RowsPlan> ImageRows::plan() const {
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
void ImageRows::start_pass(std::size_t index) {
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
        done_ = true;
        return;
    }
    row_in_pass_ = 0;
    row_bytes_ = static_cast<std::size_t>((pass_width_ * raw_bits_ + 7) / 8);
    row_filled_ = 0;
    cur_ = row_a_.data();
    prev_ = row_zero_.data();
}

ImageResult<void> ImageRows::check_filter() const {
    if (filter_ >= FILTER_TYPES)
        return std::unexpected(numbered_error(text::INVALID_ROW_FILTER, filter_));
    if (row_bytes_ < unit_ && filter_ >= 3)
        return std::unexpected(
            decoding_error(text::PIXEL_WIDER_THAN_ROW));
    return {};
}

ImageResult<void> ImageRows::finish_row() {
    if (auto r = check_filter(); !r) return r;
    if (keep_pixels_) place_row();
    prev_ = cur_;
    cur_ = (cur_ == row_a_.data() ? row_b_.data() : row_a_.data());
    row_filled_ = 0;
    if (++row_in_pass_ == pass_height_) start_pass(pass_index_ + 1);
    return {};
}

// An unfiltered row (of the current pass) as the sink keeps it, in its own
// form; a pass row of an interlaced image at every dx-th pixel of `dst`
// from x0. Kept as they are, the rows may overlap, `dst` not after `row`;
// narrowed, they do not overlap.
void ImageRows::place_own_row(const std::uint8_t* row, std::uint8_t* dst) {
    const auto n = static_cast<std::size_t>(pass_width_);
    const std::uint8_t* pixels = row;
    if (own_form_.narrow != nullptr) {
        std::uint8_t* narrow = header_.interlaced ? scratch_.data() : dst;
        own_form_.narrow(own_form_.narrow_context, row, n, narrow);
        pixels = narrow;
    } else if (!header_.interlaced) {
        std::memmove(dst, row, row_bytes_);
    }
    if (header_.interlaced)
        scatter(own_form_.bytes_per_pixel, pixels, n, dst, pass_.x0, pass_.dx);
}

// Unfilters the row just completed and puts its pixels in their sink row,
// as the sink keeps them or as RGBA; a pass row of an interlaced image at
// every dx-th pixel from x0.
void ImageRows::place_row() {
    unfilter_for(unit_, filter_)(cur_, prev_, row_bytes_);
    const std::size_t n = static_cast<std::size_t>(pass_width_);
    const std::uint64_t y = pass_.y0 + row_in_pass_ * pass_.dy;
    std::uint8_t* line = rows_.first + static_cast<std::size_t>(y) * rows_.stride;
    if (own_) {
        place_own_row(cur_, line);
        return;
    }
    if (!header_.interlaced) return rgba_.row(rgba_.context, cur_, n, line);
    rgba_.row(rgba_.context, cur_, n, scratch_.data());
    scatter(4, scratch_.data(), n, line, pass_.x0, pass_.dx);
}

ImageResult<void> ImageRows::take(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    while (n > 0 && !done_) {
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

std::span<std::uint8_t> ImageRows::whole_room(std::size_t size) {
    if (in_place_ && own_) return {rows_.first, size};
    if (in_place_) {
        std::uint8_t* end = rows_.first + rows_.stride * header_.height;
        return {end - size, size};
    }
    whole_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    return {whole_.get(), size};
}

void ImageRows::drop_whole_room() { whole_.reset(); }

// The whole image's filtered rows, pass after pass, each unfiltered where it
// lies and converted into its sink row (an interlaced image's pass rows at
// every dx-th pixel). In place, row y's pixels end before row y+1's filtered
// bytes begin, so converting a row never overwrites a row not yet
// unfiltered; only the last few rows' pixels reach into their own filtered
// bytes, and those rows are converted from a copy, which the next row
// unfilters against.
ImageResult<void> ImageRows::take_whole(std::span<std::uint8_t> bytes) {
    std::uint8_t* line = bytes.data();
    while (!done_) {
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
            if (own_) {
                // In place (8-bit samples, not interlaced), a row moves down
                // by its filter byte and those of the rows above it, never
                // onto a row not yet unfiltered.
                place_own_row(row, dst);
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

}  // namespace vantrel::png
