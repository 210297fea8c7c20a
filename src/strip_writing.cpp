#include "strip_writing.hpp"

namespace vantrel {

std::optional<FormatChoice> format_for_extension(std::string_view) { return std::nullopt; }

ImageResult<void> write_image_file(const std::string&, const EncoderInput&) {
    return std::unexpected(ImageError::unsupported_unknown());
}

void save_strip(const std::string&, const StripImage&, Where where) {
    fatal_own("save_strip not available yet", where);
}

}  // namespace vantrel
