// SPDX-License-Identifier: MIT
// Sample conversion details that whole-file tests cannot tell apart on this
// machine's byte order.
#include "codec/png/png_expand.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace vantrel::png {
namespace {

// The samples arrive as the file's big-endian bytes; whatever the machine's
// byte order, the values must come out as the file meant them.
TEST(PngExpand, SixteenBitSamplesBecomeTheFilesValues) {
    const std::array<std::uint8_t, 6> stored = {0x12, 0x34, 0x00, 0xFF, 0xFE, 0x01};
    std::array<std::uint16_t, 3> samples{};
    std::memcpy(samples.data(), stored.data(), stored.size());
    samples_to_native(samples);
    EXPECT_EQ(samples, (std::array<std::uint16_t, 3>{0x1234, 0x00FF, 0xFE01}));
}

}  // namespace
}  // namespace vantrel::png
