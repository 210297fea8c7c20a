// SPDX-License-Identifier: MIT
// Feeding a whole byte range to the DEFLATE encoder: the program's producers
// write straight into its input space, while tests, fuzzers and benchmarks
// hand it ready bytes, copied in as the window takes them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "codec/deflate/deflate.hpp"

namespace vantrel {

inline void deflate_write(DeflateEncoder& encoder, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        const std::span<std::uint8_t> space = encoder.input_space();
        const std::size_t n = std::min(space.size(), data.size());
        std::memcpy(space.data(), data.data(), n);
        encoder.commit(n);
        data = data.subspan(n);
    }
}

}  // namespace vantrel
