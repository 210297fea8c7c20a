// SPDX-License-Identifier: MIT
// The image buffers: zero-filled ones below and above the size that gets a
// mapping of its own, in both commit modes, and unset ones that grow and
// shrink across the heap and mapped storage keeping their contents, with
// small or huge pages.
#include "base/memory.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace vantrel {
namespace {

bool all_zero(const ByteBuffer& b) {
    for (std::size_t i = 0; i < b.size(); i += 509) {
        if (b[i] != 0) return false;
    }
    return b.empty() || b[b.size() - 1] == 0;
}

TEST(ByteBuffer, ZeroFilledAndMovableAtEverySize) {
    const std::size_t sizes[] = {1, 4096, ByteBuffer::MAPPED_MIN - 1, ByteBuffer::MAPPED_MIN,
                                 ByteBuffer::MAPPED_MIN + 1, (std::size_t{5} << 20) + 3};
    for (Commit commit : {Commit::AsWritten, Commit::AsWrittenHuge, Commit::AtOnce}) {
        for (std::size_t size : sizes) {
            SCOPED_TRACE(size);
            ByteBuffer b(size, commit);
            ASSERT_EQ(b.size(), size);
            ASSERT_NE(b.data(), nullptr);
            EXPECT_TRUE(all_zero(b));
            // Every byte is writable, the last one included.
            std::memset(b.data(), 0xA5, size);
            ByteBuffer moved(std::move(b));
            EXPECT_TRUE(b.empty());
            EXPECT_EQ(moved.size(), size);
            EXPECT_EQ(moved[size - 1], 0xA5);
            ByteBuffer assigned;
            assigned = std::move(moved);
            EXPECT_EQ(assigned[0], 0xA5);
            assigned = ByteBuffer(7);
            EXPECT_EQ(assigned.size(), 7u);
            EXPECT_TRUE(all_zero(assigned));
        }
    }
    ByteBuffer none(0, Commit::AtOnce);
    EXPECT_TRUE(none.empty());
}

// Pages brought in ahead stay zero and keep what was written before, for
// ranges that share pages, lie apart or reach the last byte. A buffer from
// the heap is left to its writes.
TEST(ByteBuffer, BringingPagesInKeepsTheContents) {
    struct Case {
        std::size_t first, length, stride, count;
    };
    const Case cases[] = {{0, 10, 100, 50}, {8191, 70000, 100000, 40}, {3 << 20, 1, 0, 1}, {4000, 200, 4096, 1500}};
    ByteBuffer b((std::size_t{6} << 20) + 5);
    b[100] = 7;
    b[b.size() - 1] = 9;
    for (const Case& c : cases) EXPECT_TRUE(b.bring_in(c.first, c.length, c.stride, c.count));
    EXPECT_TRUE(b.bring_in(b.size() - 3, 3, 0, 1));
    EXPECT_EQ(b[100], 7);
    EXPECT_EQ(b[b.size() - 1], 9);
    b[100] = 0;
    b[b.size() - 1] = 0;
    EXPECT_TRUE(all_zero(b));
    ByteBuffer small(4096);
    EXPECT_FALSE(small.bring_in(0, 10, 0, 1));
}

TEST(RawBuffer, GrowingAndShrinkingKeepsTheContents) {
    // Sizes in elements that step between the heap and a mapping of its own,
    // grow a mapping by remapping (for huge pages also past 2 MiB, from a
    // mapping made smaller), shrink it again and go from the heap straight
    // to a mapping of several huge pages.
    const std::size_t steps[] = {0,         3,      1000, 20'000, 16'384,  16'383, 300'000,
                                 1'000'000, 40'000, 2,    70'000, 3,       700'000};
    for (Pages pages : {Pages::Small, Pages::Huge}) {
        SCOPED_TRACE(pages == Pages::Huge ? "huge pages" : "small pages");
        RawBuffer<std::uint32_t> b(0, pages);
        std::size_t filled = 0;  // elements holding their index so far
        for (std::size_t size : steps) {
            SCOPED_TRACE(size);
            b.resize(size);
            ASSERT_EQ(b.size(), size);
            ASSERT_NE(b.data(), nullptr);
            filled = std::min(filled, size);
            for (std::size_t i = 0; i < filled; ++i) ASSERT_EQ(b.data()[i], i);
            for (std::size_t i = filled; i < size; ++i) b.data()[i] = static_cast<std::uint32_t>(i);
            filled = size;
        }
        RawBuffer<std::uint32_t> moved(std::move(b));
        EXPECT_TRUE(b.empty());
        ASSERT_EQ(moved.size(), 700'000u);
        EXPECT_EQ(moved.data()[699'999], 699'999u);
    }
}

}  // namespace
}  // namespace vantrel
