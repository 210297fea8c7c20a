#include "cli_config.hpp"

namespace vantrel {

std::expected<Config, std::string_view> Config::from_cli_args(CliArgs args) {
    if (args.mode == "gif") return Config{ImageSequenceType::Gif, args.input_file, ""};
    if (args.mode == "png_folder") return Config{ImageSequenceType::PngFolder, args.input_file, ""};
    return std::unexpected(std::string_view("Invalid image sequence type, must be gif or png_folder"));
}

}  // namespace vantrel
