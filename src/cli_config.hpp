// SPDX-License-Identifier: MIT
// Validation of the command line against the file system: the mode, the
// input path and the output path.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "cli_args.hpp"

namespace vantrel {

enum class ImageSequenceType { PngFolder, Gif };

inline constexpr std::string_view DEFAULT_OUTPUT_NAME = "animation.png";

struct Config {
    ImageSequenceType mode;
    std::string input_path;
    std::string output_path;

    // A Config, or one of the fixed validation messages.
    static std::expected<Config, std::string_view> from_cli_args(CliArgs args);
};

}  // namespace vantrel
