// SPDX-License-Identifier: MIT
#include "png_folder_to_frames.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fatal.hpp"
#include "base/paths.hpp"
#include "frames.hpp"
#include "png_frame_decoding.hpp"
#include "strip_writing.hpp"

namespace vantrel {
namespace {

// Names compared as sequences of unsigned bytes; a prefix comes first.
bool name_before(const paths::DirEntry& a, const paths::DirEntry& b) {
    return std::lexicographical_compare(
        a.name.begin(), a.name.end(), b.name.begin(), b.name.end(), [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
}

}  // namespace

void export_png_folder_frames(const std::string& input_path, const std::string& output_path) {
    std::vector<paths::DirEntry> entries;
    {
        auto listing = paths::list(input_path);
        if (!listing) fatal_failed_result(listing.error());
        entries = listing->take_entries();
    }
    std::stable_sort(entries.begin(), entries.end(), name_before);

    // Every frame must have the first frame's size, so once the first file is
    // decoded the strip can be made and each frame written straight into its
    // slot: no frame list, no second copy of the pixels. Sizes that composing
    // would refuse take the long way, through a frame list and compose_strip.
    const auto frame_count = static_cast<std::uint32_t>(entries.size());
    std::uint32_t frame_width = 0;
    std::uint32_t frame_height = 0;
    std::optional<StripImage> strip;
    std::vector<FramePixels> frames;
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        DecodedImage image = decode_frame_file(entries[i].path);
        if (i == 0) {
            frame_width = image.width;
            frame_height = image.height;
            // Every slot is written in full, so the pages come in as one batch.
            strip = strip_for_whole_frames(frame_width, frame_height, frame_count, Commit::AtOnce);
        } else if (image.width != frame_width || image.height != frame_height) {
            fatal_own("Frames must be all the same size");
        }
        if (strip) {
            convert_to_rgba_into(image, frame_slot(*strip, i, frame_width),
                                 std::size_t{strip->width} * 4);
        } else {
            const RgbaFrame frame = convert_to_rgba(std::move(image));
            frames.emplace_back(frame.pixels.begin(), frame.pixels.end());
        }
    }
    if (!strip) strip = compose_strip(std::move(frames), frame_width, frame_height, frame_count);
    save_strip(output_path, *strip);
}

}  // namespace vantrel
