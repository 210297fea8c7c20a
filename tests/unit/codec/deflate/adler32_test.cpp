// SPDX-License-Identifier: MIT
// Adler-32 against zlib's, at the lengths where the vector loop, its tail and
// the modulo reduction every 5552 bytes meet, with bytes that make the sums
// largest, and continued over pieces.
#include "codec/deflate/adler32.hpp"

#include "base/cpu.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace vantrel {
namespace {

std::uint32_t zlib_adler(const std::vector<std::uint8_t>& data) {
    return static_cast<std::uint32_t>(adler32_z(adler32_z(0, Z_NULL, 0), data.data(), data.size()));
}

// At every processor level the machine has, in one run.
class Adler32 : public ::testing::TestWithParam<cpu::Level> {};

TEST_P(Adler32, AgreesWithZlib) {
    const cpu::Level level = GetParam();
    if (level > cpu::detected()) GTEST_SKIP() << "the processor lacks " << cpu::level_name(level);
    std::mt19937 rng(5);
    for (const std::size_t n : {0, 1, 15, 16, 17, 31, 5551, 5552, 5553, 5552 * 3 + 7, 1 << 20}) {
        for (const bool all_ones : {false, true}) {
            std::vector<std::uint8_t> data(n, 0xFF);
            if (!all_ones) {
                for (auto& b : data) b = static_cast<std::uint8_t>(rng());
            }
            EXPECT_EQ(adler32_update(level, ADLER32_INITIAL, data), zlib_adler(data))
                << n << (all_ones ? " of 0xFF" : "");
            // The same bytes in pieces of 1000 and 7.
            for (const std::size_t piece : {std::size_t{1000}, std::size_t{7}}) {
                std::uint32_t a = ADLER32_INITIAL;
                for (std::size_t at = 0; at < n; at += piece) {
                    a = adler32_update(level, a, std::span(data).subspan(at, std::min(piece, n - at)));
                }
                EXPECT_EQ(a, zlib_adler(data)) << n << " in pieces of " << piece;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, Adler32, ::testing::ValuesIn(cpu::LEVELS),
                         [](const ::testing::TestParamInfo<cpu::Level>& info) {
                             std::string name(cpu::level_name(info.param));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace vantrel
