// SPDX-License-Identifier: MIT
#include "codec/deflate/crc32.hpp"

#include <zlib.h>
#if VANTREL_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace vantrel {

std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> data) {
    // zlib takes a null buffer as a request for the initial value.
    if (data.empty()) return crc;
#if VANTREL_LIBDEFLATE
    return libdeflate_crc32(crc, data.data(), data.size());
#else
    return static_cast<std::uint32_t>(crc32_z(crc, data.data(), data.size()));
#endif
}

}  // namespace vantrel
