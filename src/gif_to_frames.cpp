// SPDX-License-Identifier: MIT
// Mode "gif": the file is decoded image by image; each image is kept as its
// colour indices, which are expanded to RGBA only as the strip's rows are
// gathered for the encoder.
#include "gif_to_frames.hpp"

#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/fatal.hpp"
#include "base/io.hpp"
#include "codec/gif/gif_decoder.hpp"
#include "frames.hpp"
#include "strip_writing.hpp"

namespace vantrel {
namespace {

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
    // The palettes in the order of their numbers.
    std::vector<Palette> take() { return std::move(palettes_); }

private:
    std::vector<Palette> palettes_;
    std::unordered_multimap<std::size_t, std::uint32_t> by_hash_;
    std::uint32_t last_ = 0;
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
    for (;;) {
        auto image = decoder->next_image();
        if (!image) fatal_failed_result(image.error().describe());
        if (!*image) break;
        GifImage& decoded = **image;
        const std::uint64_t pixel_count = decoded.pixel_count();
        const std::uint32_t palette = palettes.add(std::move(decoded.colors));
        // The strip keeps a copy of the indices; the decoder's buffer,
        // whose pages are in, takes the next image.
        if (!decoded.wide_indices.empty()) {
            builder.add_indexed_frame(decoded.wide_indices.span(), palette, pixel_count);
        } else {
            builder.add_indexed_frame(decoded.indices.span(), palette, pixel_count);
        }
        decoder->recycle(std::move(decoded));
    }
    for (Palette& colors : palettes.take()) builder.add_palette(std::move(colors));
    save_strip(output_path, builder.finish());
}

}  // namespace vantrel
