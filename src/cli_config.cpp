// SPDX-License-Identifier: MIT
#include "cli_config.hpp"

#include <array>
#include <utility>

#include "base/fatal.hpp"
#include "base/paths.hpp"

namespace vantrel {

namespace {

// Checks parsed arguments against the file system and settles where the output goes. from_cli_args
// tests the mode, then the source, then the output location, and the first failed test decides the
// message. Failed validation comes back as one of these constants, which are views of literals and
// stay valid without an owner; file system errors met while inspecting a folder go to the fatal
// handlers instead.
constexpr std::string_view INVALID_MODE = "Invalid image sequence type, must be gif or png_folder";
constexpr std::string_view SOURCE_MISSING = "Specified source path does not exist";
constexpr std::string_view NOT_A_GIF =
    "Gif image sequence mode were specified but input path is not a .gif file";
constexpr std::string_view NOT_A_DIRECTORY = "Input path should be a directory for png_folder mode";
constexpr std::string_view FOLDER_HAS_NON_FILE =
    "Input directory should only contain png files but contains a subdirectory";
constexpr std::string_view FOLDER_HAS_NON_PNG = "Input directory should only contain png files";
constexpr std::string_view OUTPUT_DIR_MISSING = "Output file destination does not exist.";

using Message = std::unexpected<std::string_view>;

std::optional<ImageSequenceType> mode_for(std::string_view text) {
    const std::array<std::pair<std::string_view, ImageSequenceType>, 2> table = {{
        {"gif", ImageSequenceType::Gif},
        {"png_folder", ImageSequenceType::PngFolder},
    }};
    // The match is exact and case-sensitive, so "GIF" is refused.
    for (const auto& [name, mode] : table)
        if (name == text) return mode;
    return std::nullopt;
}

// Every entry of the folder must be a regular file named *.png. The whole
// listing is read before any entry is looked at; the first entry that fails
// decides the message.
std::optional<std::string_view> check_png_folder(const std::string& folder) {
    auto st = paths::status(folder);
    if (!st) fatal_failed_result(st.error());
    if (!paths::is_directory(*st)) return NOT_A_DIRECTORY;
    auto listing = paths::list(folder);
    if (!listing) fatal_failed_result(listing.error());
    // An empty folder passes, since no entry can fail.
    for (const paths::DirEntry& entry : listing->entries()) {
        auto entry_st = listing->entry_status(entry);
        if (!entry_st) fatal_failed_result(entry_st.error());
        // Anything that is not a regular file gets this message, not just a subdirectory.
        if (!paths::is_regular_file(*entry_st)) return FOLDER_HAS_NON_FILE;
        auto ext = paths::extension(entry.path);
        if (!ext || *ext != "png") return FOLDER_HAS_NON_PNG;
    }
    return std::nullopt;
}

}  // namespace

std::expected<Config, std::string_view> Config::from_cli_args(CliArgs args) {
    auto mode = mode_for(args.mode);
    if (!mode) return Message(INVALID_MODE);
    if (!paths::exists(args.input_file)) return Message(SOURCE_MISSING);

    if (*mode == ImageSequenceType::Gif) {
        auto ext = paths::extension(args.input_file);
        // Only the name is tested here; the contents are not opened.
        if (!ext || *ext != "gif") return Message(NOT_A_GIF);
    } else if (auto message = check_png_folder(args.input_file)) {
        return Message(*message);
    }

    std::string output;
    if (args.output_file) {
        auto parent = paths::parent(*args.output_file);
        if (!parent) fatal_absent_value();
        // Only the parent is tested, so the output file itself need not exist yet.
        if (!paths::exists(std::string(*parent))) return Message(OUTPUT_DIR_MISSING);
        // Moved only after the parent has been derived from this string and checked.
        output = std::move(*args.output_file);
    } else if (*mode == ImageSequenceType::Gif) {
        // The input has a normal last name here, so it has a parent.
        auto parent = paths::parent(args.input_file);
        if (!parent) fatal_absent_value();
        // The default lands beside the GIF: "clips/a.gif" leads to animation.png in "clips".
        output = paths::join(*parent, DEFAULT_OUTPUT_NAME);
    } else {
        // For a folder the default lands inside the input folder itself, which was already listed
        // and checked above.
        output = paths::join(args.input_file, DEFAULT_OUTPUT_NAME);
    }
    return Config{*mode, std::move(args.input_file), std::move(output)};
}

}  // namespace vantrel
