#include "png_folder_to_frames.hpp"

#include <algorithm>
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

    std::uint32_t frame_width = 0;
    std::uint32_t frame_height = 0;
    std::vector<FramePixels> frames;
    frames.reserve(entries.size());
    for (const paths::DirEntry& entry : entries) {
        RgbaFrame frame = convert_to_rgba(decode_frame_file(entry.path));
        if (frames.empty()) {
            frame_width = frame.width;
            frame_height = frame.height;
        } else if (frame.width != frame_width || frame.height != frame_height) {
            fatal_own("Frames must be all the same size");
        }
        frames.push_back(std::move(frame.pixels));
    }

    const auto frame_count = static_cast<std::uint32_t>(frames.size());
    StripImage strip = compose_strip(std::move(frames), frame_width, frame_height, frame_count);
    save_strip(output_path, strip);
}

}  // namespace vantrel
