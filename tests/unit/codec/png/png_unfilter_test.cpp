// SPDX-License-Identifier: MIT
// The unfilter loops of every processor level against the portable ones, and
// all of them against the textbook Paeth predictor over every neighbourhood.
// Rows sit against inaccessible pages, so a loop that reads or writes a byte
// before or past its rows faults.
#include "codec/png/png_unfilter.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/cpu.hpp"

namespace vantrel::png {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::array<std::size_t, 6> UNITS = {1, 2, 3, 4, 6, 8};
constexpr std::array<const char*, FILTER_TYPES> FILTER_NAMES = {"None", "Sub", "Up", "Average",
                                                                "Paeth"};

std::string level_label(cpu::Level level) {
    std::string s(cpu::level_name(level));
    for (char& ch : s)
        if (ch == '-') ch = '_';
    return s;
}

// One read-write page between two inaccessible ones.
class GuardedPage {
public:
    GuardedPage() : page_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))) {
        void* p = ::mmap(nullptr, 3 * page_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) std::abort();
        base_ = static_cast<std::uint8_t*>(p);
        if (::mprotect(base_ + page_, page_, PROT_READ | PROT_WRITE) != 0) std::abort();
    }
    GuardedPage(const GuardedPage&) = delete;
    GuardedPage& operator=(const GuardedPage&) = delete;
    ~GuardedPage() { ::munmap(base_, 3 * page_); }

    std::uint8_t* first() const { return base_ + page_; }
    std::uint8_t* ending(std::size_t n) const { return base_ + 2 * page_ - n; }
    std::size_t size() const { return page_; }

private:
    std::size_t page_;
    std::uint8_t* base_ = nullptr;
};

// Rows of random bytes, and rows of a few values close together and at the
// ends of the range, where the predictors' ties and wrap-arounds lie.
Bytes random_row(std::mt19937& rng, std::size_t n, bool few_values) {
    static constexpr std::uint8_t VALUES[] = {0, 1, 2, 3, 127, 128, 129, 253, 254, 255};
    Bytes row(n);
    for (auto& v : row)
        v = few_values ? VALUES[rng() % std::size(VALUES)] : static_cast<std::uint8_t>(rng());
    return row;
}

using LoopCase = std::tuple<cpu::Level, std::size_t, std::uint8_t>;

class UnfilterLoops : public ::testing::TestWithParam<LoopCase> {};

// Every row length up to a few hundred bytes: the vector part, the tail after
// it, and rows too short for either. The rows are placed against the start
// and against the end of a guarded page (cur and prev each on its own), and
// back to back in one buffer as the decoder keeps them, with the bytes
// around them checked afterwards.
TEST_P(UnfilterLoops, MatchPortableAtEveryLength) {
    const auto [level, unit, filter] = GetParam();
    if (level > cpu::detected()) GTEST_SKIP() << "the processor lacks " << cpu::level_name(level);
    const UnfilterFn portable = unfilter_for(cpu::Level::Portable, unit, filter);
    const UnfilterFn loop = unfilter_for(level, unit, filter);
    const GuardedPage cur_page, prev_page;
    std::mt19937 rng(static_cast<unsigned>(unit * 10 + filter));
    for (std::size_t n = 0; n <= 400; n += unit) {
        for (int round = 0; round < 6; ++round) {
            const Bytes cur = random_row(rng, n, round % 2 == 1);
            const Bytes prev = random_row(rng, n, round % 2 == 1);
            Bytes want = cur;
            portable(want.data(), prev.data(), n);

            for (bool at_end : {false, true}) {
                std::uint8_t* c = at_end ? cur_page.ending(n) : cur_page.first();
                std::uint8_t* p = at_end ? prev_page.ending(n) : prev_page.first();
                if (n > 0) {
                    std::memcpy(c, cur.data(), n);
                    std::memcpy(p, prev.data(), n);
                }
                loop(c, p, n);
                ASSERT_EQ(Bytes(c, c + n), want) << "n " << n << (at_end ? " at the page end" : "");
                ASSERT_EQ(Bytes(p, p + n), prev) << "n " << n << ": the previous row changed";
            }

            // prev, then cur, with canaries on both sides.
            constexpr std::size_t CANARY = 32;
            Bytes buffer(CANARY + 2 * n + CANARY, 0xA5);
            std::copy(prev.begin(), prev.end(), buffer.begin() + CANARY);
            std::copy(cur.begin(), cur.end(), buffer.begin() + static_cast<std::ptrdiff_t>(CANARY + n));
            Bytes expected = buffer;
            std::copy(want.begin(), want.end(), expected.begin() + static_cast<std::ptrdiff_t>(CANARY + n));
            loop(buffer.data() + CANARY + n, buffer.data() + CANARY, n);
            ASSERT_EQ(buffer, expected) << "n " << n << " back to back";
        }
    }
}

std::string loop_case_name(const ::testing::TestParamInfo<LoopCase>& info) {
    const auto& [level, unit, filter] = info.param;
    return level_label(level) + "_unit" + std::to_string(unit) + "_" + FILTER_NAMES[filter];
}

INSTANTIATE_TEST_SUITE_P(
    UnfilterEveryLevel, UnfilterLoops,
    ::testing::Combine(::testing::ValuesIn(cpu::LEVELS), ::testing::ValuesIn(UNITS),
                       ::testing::Values(std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3},
                                         std::uint8_t{4})),
    loop_case_name);

// Paeth as the format defines it.
std::uint8_t textbook_paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    if (pb <= pc) return static_cast<std::uint8_t>(b);
    return static_cast<std::uint8_t>(c);
}

using PaethCase = std::tuple<cpu::Level, std::size_t>;

class UnfilterPaethNeighbourhoods : public ::testing::TestWithParam<PaethCase> {};

// Every (a, b, c) the predictor can see: each lane of a row takes one (b, c)
// pair, the previous row alternating c and b pixel by pixel, while the row's
// decoded bytes count up so that a runs through all 256 values.
TEST_P(UnfilterPaethNeighbourhoods, MatchTheTextbookPredictor) {
    const auto [level, unit] = GetParam();
    if (level > cpu::detected()) GTEST_SKIP() << "the processor lacks " << cpu::level_name(level);
    const UnfilterFn loop = unfilter_for(level, unit, 4);
    constexpr std::size_t PIXELS = 2 * 256 + 1;
    const std::size_t n = PIXELS * unit;
    Bytes prev(n), decoded(n), row(n);
    for (std::size_t first_pair = 0; first_pair < 65536; first_pair += unit) {
        for (std::size_t k = 0; k < unit; ++k) {
            const std::size_t pair = (first_pair + k) % 65536;
            const auto b = static_cast<std::uint8_t>(pair >> 8), c = static_cast<std::uint8_t>(pair);
            for (std::size_t x = 0; x < PIXELS; ++x) {
                prev[x * unit + k] = x % 2 == 0 ? c : b;
                decoded[x * unit + k] = static_cast<std::uint8_t>(x / 2 + k * 37);
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            const int a = i >= unit ? decoded[i - unit] : 0;
            const int c = i >= unit ? prev[i - unit] : 0;
            row[i] = static_cast<std::uint8_t>(decoded[i] - textbook_paeth(a, prev[i], c));
        }
        loop(row.data(), prev.data(), n);
        ASSERT_EQ(row, decoded) << "pairs from " << first_pair;
    }
}

std::string paeth_case_name(const ::testing::TestParamInfo<PaethCase>& info) {
    const auto& [level, unit] = info.param;
    return level_label(level) + "_unit" + std::to_string(unit);
}

INSTANTIATE_TEST_SUITE_P(UnfilterEveryLevel, UnfilterPaethNeighbourhoods,
                         ::testing::Combine(::testing::ValuesIn(cpu::LEVELS), ::testing::ValuesIn(UNITS)),
                         paeth_case_name);

// The decoder's entry point runs the loops of the level in force.
TEST(UnfilterActiveLevel, IsTheLoopOfTheActiveLevel) {
    for (std::size_t unit : UNITS)
        for (std::uint8_t filter = 0; filter < FILTER_TYPES; ++filter)
            EXPECT_EQ(unfilter_for(unit, filter), unfilter_for(cpu::active(), unit, filter))
                << unit << " " << int(filter);
}

}  // namespace
}  // namespace vantrel::png
