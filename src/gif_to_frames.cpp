// SPDX-License-Identifier: MIT
// Mode "gif": the file is decoded image by image; each image's colour indices
// are kept until the Trailer gives the frame count, and so the strip's size,
// and are then expanded to RGBA straight into their slots of the strip.
#include "gif_to_frames.hpp"

#include <optional>
#include <vector>

#include "base/fatal.hpp"
#include "base/io.hpp"
#include "codec/gif/gif_decoder.hpp"
#include "frames.hpp"
#include "strip_writing.hpp"

namespace vantrel {
namespace {

// The decoded images, with each distinct run of colour maps kept once: most
// files give every image the global table and the same transparency.
struct HeldImages {
    std::vector<GifImage> images;
    std::vector<std::vector<std::uint32_t>> palettes;
    std::vector<std::size_t> palette_of;  // per image, an index into palettes

    void add(GifImage image) {
        if (palettes.empty() || palettes.back() != image.colors) {
            palettes.push_back(std::move(image.colors));
        }
        image.colors = {};
        palette_of.push_back(palettes.size() - 1);
        images.push_back(std::move(image));
    }
    const std::vector<std::uint32_t>& palette(std::size_t i) const { return palettes[palette_of[i]]; }
};

// When every image fits its slot, composing would lay each one out with no
// error, re-wrapped at the frame width with the rest of its slot transparent
// black; then each is written into its slot that way.
std::optional<StripImage> strip_for_images(const std::vector<GifImage>& images,
                                           std::uint32_t frame_width, std::uint32_t frame_height) {
    const std::uint64_t slot_pixels = std::uint64_t{frame_width} * frame_height;
    std::uint64_t covered = 0;
    for (const GifImage& image : images) {
        if (image.pixel_count() > slot_pixels) return std::nullopt;
        covered += image.pixel_count();
    }
    // Each image fills its slot from the top, so images that cover half the
    // strip or more write into most of its pages anyway: the strip is then
    // committed in one go (huge pages, one fault per 2 MiB), which costs far
    // less than a fault per 4 KiB page as the rows are written. Smaller
    // images on a large screen leave most of the strip as zero pages that are
    // never written, and so never take memory.
    const auto frame_count = static_cast<std::uint32_t>(images.size());
    const bool mostly_written = covered >= slot_pixels * frame_count / 2;
    return strip_for_whole_frames(frame_width, frame_height, frame_count,
                                  mostly_written ? Commit::AtOnce : Commit::AsWritten);
}

}  // namespace

void export_gif_frames(const std::string& input_path, const std::string& output_path) {
    auto file = FileReader::open(input_path);
    if (!file) fatal_failed_result(ImageError::io(file.error()).describe());
    auto decoder = GifDecoder::start(*file);
    if (!decoder) fatal_failed_result(decoder.error().describe());

    // The logical screen gives the frame size; the images' own sizes and
    // positions play no part in the strip's geometry.
    const std::uint32_t frame_width = decoder->screen_width();
    const std::uint32_t frame_height = decoder->screen_height();

    HeldImages held;
    for (;;) {
        auto image = decoder->next_image();
        if (!image) fatal_failed_result(image.error().describe());
        if (!*image) break;
        held.add(std::move(**image));
    }

    const auto frame_count = static_cast<std::uint32_t>(held.images.size());
    std::optional<StripImage> strip = strip_for_images(held.images, frame_width, frame_height);
    if (strip) {
        const std::size_t stride = std::size_t{strip->width} * 4;
        for (std::uint32_t i = 0; i < frame_count; ++i) {
            held.images[i].write_rgba(frame_slot(*strip, i, frame_width), stride, frame_width,
                                      held.palette(i));
            held.images[i] = GifImage();
        }
    } else {
        // Composing has a problem to report; it decides which, from the
        // frames as RGBA.
        std::vector<FramePixels> frames;
        frames.reserve(frame_count);
        for (std::uint32_t i = 0; i < frame_count; ++i) {
            frames.emplace_back(held.images[i].pixel_count() * 4);
            held.images[i].write_rgba(frames.back().data(), std::size_t{held.images[i].width} * 4,
                                      held.images[i].width, held.palette(i));
            held.images[i] = GifImage();
        }
        strip = compose_strip(std::move(frames), frame_width, frame_height, frame_count);
    }
    save_strip(output_path, *strip);
}

}  // namespace vantrel
