// SPDX-License-Identifier: MIT
#include "codec/format_of_path.hpp"

#include <optional>
#include <string>

#include "base/paths.hpp"

namespace vantrel {

// Chains two lookups, path to extension and extension to format, and turns an empty result from
// either into an error; the second error gets its own copy of the extension.
ImageResult<FormatChoice> format_of_path(std::string_view path) {
    const std::optional<std::string_view> extension = paths::extension(path);
    if (!extension) return std::unexpected(ImageError::unsupported_unknown());
    const std::optional<FormatChoice> choice = format_for_extension(*extension);
    if (!choice) return std::unexpected(ImageError::unsupported_extension(std::string(*extension)));
    return *choice;
}

}  // namespace vantrel
