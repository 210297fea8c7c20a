// SPDX-License-Identifier: MIT
// Mode "png_folder": every PNG file of a directory, in byte order of the
// names, becomes one frame of the strip.
#pragma once

#include <string>

namespace vantrel {

void export_png_folder_frames(const std::string& input_path, const std::string& output_path);

}  // namespace vantrel
