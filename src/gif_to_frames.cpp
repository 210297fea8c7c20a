// SPDX-License-Identifier: MIT
#include "gif_to_frames.hpp"

#include <vector>

#include "base/fatal.hpp"
#include "base/io.hpp"
#include "codec/gif/gif_decoder.hpp"
#include "frames.hpp"
#include "strip_writing.hpp"

namespace vantrel {

void export_gif_frames(const std::string& input_path, const std::string& output_path) {
    auto file = FileReader::open(input_path);
    if (!file) fatal_failed_result(ImageError::io(file.error()).describe());
    auto decoder = GifDecoder::start(*file);
    if (!decoder) fatal_failed_result(decoder.error().describe());

    // The logical screen gives the frame size; the images' own sizes and
    // positions play no part in the strip's geometry.
    const std::uint32_t frame_width = decoder->screen_width();
    const std::uint32_t frame_height = decoder->screen_height();

    std::vector<FramePixels> frames;
    for (;;) {
        auto image = decoder->next_image();
        if (!image) fatal_failed_result(image.error().describe());
        if (!*image) break;
        frames.push_back(std::move((*image)->pixels));
    }

    const auto frame_count = static_cast<std::uint32_t>(frames.size());
    StripImage strip = compose_strip(std::move(frames), frame_width, frame_height, frame_count);
    save_strip(output_path, strip);
}

}  // namespace vantrel
