// SPDX-License-Identifier: MIT
// The image format a path names by its extension, for the image-file reader
// and writer alike.
#pragma once

#include <string_view>

#include "codec/image_error.hpp"
#include "codec/image_format.hpp"

namespace vantrel {

// The table's format for the path's extension; an unsupported-format error,
// format unknown, for a path without an extension, and one carrying the
// extension for an extension the table does not hold (or not valid UTF-8).
ImageResult<FormatChoice> format_of_path(std::string_view path);

}  // namespace vantrel
