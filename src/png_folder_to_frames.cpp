// SPDX-License-Identifier: MIT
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

    // Each frame is decoded straight into the memory the builder keeps it in;
    // the builder says whether the frames can be composed at all.
    StripBuilder builder = StripBuilder::for_frame_count(static_cast<std::uint32_t>(entries.size()));
    for (const paths::DirEntry& entry : entries) {
        decode_frame_file_into(entry.path, builder);
        if (!builder.frame_done()) fatal_own("Frames must be all the same size");
    }
    save_strip(output_path, builder.finish());
}

}  // namespace vantrel
