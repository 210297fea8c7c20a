// SPDX-License-Identifier: MIT
// Length-limited code lengths against a plain package-merge written out
// here: the same total cost, every length within the limit, a complete code,
// and where the Huffman code is too deep, the very same lengths.
// The cases reach both ways the builder takes: a Huffman code that fits the
// limit, and one too deep for it (weights that grow like the Fibonacci
// numbers), for the 15-bit codes of the symbols and the 7-bit code of the
// code lengths.
#include "codec/deflate/huffman.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace vantrel::huffman {
namespace {

// Package-merge as the textbook gives it, keeping for every item how many
// times each symbol is in it.
std::vector<unsigned> reference_lengths(const std::vector<std::uint32_t>& freq, unsigned limit) {
    struct Item {
        std::uint64_t weight;
        std::vector<unsigned> count;
    };
    const std::size_t n = freq.size();
    std::vector<Item> leaves;
    for (std::size_t s = 0; s < n; ++s) {
        if (freq[s] == 0) continue;
        Item leaf{freq[s], std::vector<unsigned>(n, 0)};
        leaf.count[s] = 1;
        leaves.push_back(leaf);
    }
    std::vector<unsigned> lengths(n, 0);
    if (leaves.size() < 2) return lengths;
    std::stable_sort(leaves.begin(), leaves.end(), [](const Item& a, const Item& b) { return a.weight < b.weight; });
    std::vector<Item> list = leaves;
    for (unsigned level = 1; level < limit; ++level) {
        std::vector<Item> merged = leaves;
        for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
            Item pair{list[i].weight + list[i + 1].weight, list[i].count};
            for (std::size_t s = 0; s < n; ++s) pair.count[s] += list[i + 1].count[s];
            merged.push_back(pair);
        }
        std::stable_sort(merged.begin(), merged.end(), [](const Item& a, const Item& b) { return a.weight < b.weight; });
        list = merged;
    }
    for (std::size_t i = 0; i < 2 * leaves.size() - 2; ++i) {
        for (std::size_t s = 0; s < n; ++s) lengths[s] += list[i].count[s];
    }
    return lengths;
}

struct LengthCase {
    std::string name;
    std::vector<std::uint32_t> freq;
    unsigned limit;
    bool too_deep = false;  // the Huffman code is deeper than the limit
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::uint32_t> fibonacci(std::size_t n) {
    std::vector<std::uint32_t> f = {1, 1};
    while (f.size() < n) f.push_back(f[f.size() - 1] + f[f.size() - 2]);
    f.resize(n);
    return f;
}

std::vector<std::uint32_t> random_freq(std::size_t n, unsigned seed, std::uint32_t spread) {
    std::mt19937 rng(seed);
    std::vector<std::uint32_t> f(n);
    for (auto& x : f) x = rng() % 3 == 0 ? 0 : 1 + rng() % spread;
    return f;
}

std::vector<LengthCase> length_cases() {
    std::vector<LengthCase> cases = {
        {"TwoSymbols", {5, 9}, 15},
        {"EqualWeights", std::vector<std::uint32_t>(LIT_CODES, 7), 15},
        {"FibonacciFitsSixteenBitsNotFifteen", fibonacci(17), 15, true},
        {"FibonacciThirtyAtFifteenBits", fibonacci(30), 15, true},
        {"FibonacciNineteenAtSevenBits", fibonacci(CL_CODES), MAX_CL_BITS, true},
        {"RandomLiteralsAndLengths", random_freq(LIT_CODES, 1, 60000), 15},
        {"RandomDistances", random_freq(DIST_CODES, 2, 3000), 15},
        {"RandomCodeLengthSymbols", random_freq(CL_CODES, 3, 200), MAX_CL_BITS},
    };
    // Weights far apart: a few heavy symbols and many of weight 1, which
    // makes the light ones deep.
    std::vector<std::uint32_t> skewed(LIT_CODES, 1);
    for (unsigned s = 0; s < 8; ++s) skewed[s * 30] = 1u << (24 - 2 * s);
    cases.push_back({"HeavyFewAndManyLight", skewed, 15, true});
    return cases;
}

class HuffmanLengths : public testing::TestWithParam<LengthCase> {};

TEST_P(HuffmanLengths, AreOptimalWithinTheLimitAndComplete) {
    const LengthCase& c = GetParam();
    std::vector<std::uint8_t> lengths(c.freq.size(), 0xEE);
    build_lengths(c.freq.data(), static_cast<unsigned>(c.freq.size()), c.limit, lengths.data());
    const std::vector<unsigned> want = reference_lengths(c.freq, c.limit);
    std::uint64_t cost = 0;
    std::uint64_t want_cost = 0;
    // Kraft sum in units of 2^-limit: exactly 1 for a complete code.
    std::uint64_t kraft = 0;
    for (std::size_t s = 0; s < c.freq.size(); ++s) {
        if (c.freq[s] == 0) {
            EXPECT_EQ(lengths[s], 0) << "symbol " << s;
            continue;
        }
        ASSERT_GE(lengths[s], 1) << "symbol " << s;
        ASSERT_LE(lengths[s], c.limit) << "symbol " << s;
        cost += std::uint64_t{c.freq[s]} * lengths[s];
        want_cost += std::uint64_t{c.freq[s]} * want[s];
        kraft += std::uint64_t{1} << (c.limit - lengths[s]);
    }
    EXPECT_EQ(cost, want_cost);
    EXPECT_EQ(kraft, std::uint64_t{1} << c.limit);
}

// Where the Huffman code is deeper than the limit, the lengths are
// package-merge's, symbol by symbol: among codes of the same cost, the one
// that a leaf ahead of a package of the same weight gives (the stream
// depends on which).
class HuffmanTooDeep : public testing::TestWithParam<LengthCase> {};

TEST_P(HuffmanTooDeep, TakeTheLengthsOfPackageMerge) {
    const LengthCase& c = GetParam();
    std::vector<std::uint8_t> lengths(c.freq.size(), 0xEE);
    build_lengths(c.freq.data(), static_cast<unsigned>(c.freq.size()), c.limit, lengths.data());
    const std::vector<unsigned> want = reference_lengths(c.freq, c.limit);
    for (std::size_t s = 0; s < c.freq.size(); ++s) EXPECT_EQ(lengths[s], want[s]) << "symbol " << s;
}

std::vector<LengthCase> too_deep_cases() {
    std::vector<LengthCase> cases = length_cases();
    std::erase_if(cases, [](const LengthCase& c) { return !c.too_deep; });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(DeflateHuffman, HuffmanLengths, testing::ValuesIn(length_cases()),
                         [](const testing::TestParamInfo<LengthCase>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(DeflateHuffman, HuffmanTooDeep, testing::ValuesIn(too_deep_cases()),
                         [](const testing::TestParamInfo<LengthCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vantrel::huffman
