// What libpng reads from a PNG file, as 8-bit RGBA: palettes, low bit depths
// and tRNS expanded, grey copied to red, green and blue, an opaque alpha
// added where there is none, 16-bit samples cut to their high byte.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantrel::test {

struct ReferenceImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// None when libpng refuses the file; `error` then holds its message.
std::optional<ReferenceImage> libpng_rgba(std::span<const std::uint8_t> png, std::string* error = nullptr);

}  // namespace vantrel::test
