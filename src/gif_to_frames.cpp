// SPDX-License-Identifier: MIT
// Mode "gif": the file is decoded image by image; each image's colour indices
// are kept until the Trailer gives the frame count, and so the strip's size,
// and are then expanded to RGBA straight into their slots of the strip.
#include "gif_to_frames.hpp"

#include <deque>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/fatal.hpp"
#include "base/io.hpp"
#include "codec/gif/gif_decoder.hpp"
#include "frames.hpp"
#include "strip_writing.hpp"

namespace vantrel {
namespace {

using Palette = std::vector<std::uint32_t>;

// The colour maps of the images, each distinct one kept once: most files
// give every image the global table and the same transparency, others
// alternate between a few local tables.
class Palettes {
public:
    // The number of a palette equal to `colors`, which is taken over when it
    // is new.
    std::uint32_t add(Palette&& colors) {
        if (!palettes_.empty() && palettes_[last_] == colors) return last_;
        const std::size_t hash = std::hash<std::string_view>{}(std::string_view(
            reinterpret_cast<const char*>(colors.data()), colors.size() * sizeof(std::uint32_t)));
        auto [first, end] = by_hash_.equal_range(hash);
        for (auto it = first; it != end; ++it) {
            if (palettes_[it->second] == colors) return last_ = it->second;
        }
        last_ = static_cast<std::uint32_t>(palettes_.size());
        palettes_.push_back(std::move(colors));
        by_hash_.emplace(hash, last_);
        return last_;
    }
    const Palette& operator[](std::uint32_t i) const { return palettes_[i]; }

private:
    std::vector<Palette> palettes_;
    std::unordered_multimap<std::size_t, std::uint32_t> by_hash_;
    std::uint32_t last_ = 0;
};

// What is kept of a decoded image until its slot is known: its indices, in
// the buffer the decoder filled, and its palette's number.
struct HeldImage {
    std::variant<RawBuffer<std::uint8_t>, RawBuffer<std::uint16_t>> indices;
    std::uint32_t palette = 0;

    static HeldImage of(GifImage& image, std::uint32_t palette) {
        if (!image.wide_indices.empty()) return HeldImage{std::move(image.wide_indices), palette};
        return HeldImage{std::move(image.indices), palette};
    }
    void write(const FrameSlot& slot, const Palette& colors) const {
        const auto write_from = [&](const auto& buffer) {
            write_indices_rgba(buffer.span(), colors.data(), slot.first, slot.stride, slot.row_pixels);
        };
        std::visit(write_from, indices);
    }
};

}  // namespace

void export_gif_frames(const std::string& input_path, const std::string& output_path) {
    auto file = FileReader::open(input_path);
    if (!file) fatal_failed_result(ImageError::io(file.error()).describe());
    auto decoder = GifDecoder::start(*file);
    if (!decoder) fatal_failed_result(decoder.error().describe());

    // The logical screen gives the frame size; the images' own sizes and
    // positions play no part in the strip's geometry.
    StripBuilder builder = StripBuilder::for_frame_size(decoder->screen_width(), decoder->screen_height());
    Palettes palettes;
    std::deque<HeldImage> held;
    for (;;) {
        auto image = decoder->next_image();
        if (!image) fatal_failed_result(image.error().describe());
        if (!*image) break;
        GifImage& decoded = **image;
        builder.add_frame(decoded.pixel_count() * 4);
        held.push_back(HeldImage::of(decoded, palettes.add(std::move(decoded.colors))));
    }

    const auto frame_count = static_cast<std::uint32_t>(held.size());
    builder.lay_out(frame_count);
    for (std::uint32_t i = 0; i < frame_count; ++i) {
        held.front().write(builder.slot(i), palettes[held.front().palette]);
        held.pop_front();
    }
    save_strip(output_path, builder.finish());
}

}  // namespace vantrel
