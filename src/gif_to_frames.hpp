// SPDX-License-Identifier: MIT
// Mode "gif": every image of an animated GIF becomes one frame of the strip.
#pragma once

#include <string>

namespace vantrel {

void export_gif_frames(const std::string& input_path, const std::string& output_path);

}  // namespace vantrel
