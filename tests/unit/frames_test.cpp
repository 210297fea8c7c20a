// SPDX-License-Identifier: MIT
#include "frames.hpp"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/fatal.hpp"
#include "codec/png/png_decoder.hpp"
#include "codec/png/png_encoder.hpp"
#include "support/png_builder.hpp"
#include "support/rgba_buffer_sink.hpp"
#include "support/encoder_oracles.hpp"

namespace vantrel {
namespace {

// A frame of `length` bytes whose bytes tell frame and position apart.
FramePixels frame_bytes(std::size_t length, std::uint8_t frame_tag) {
    FramePixels f(length);
    for (std::size_t b = 0; b < length; ++b)
        f[b] = static_cast<std::uint8_t>(frame_tag * 64 + b + 1);
    return f;
}

std::vector<FramePixels> frames_of(const std::vector<std::size_t>& lengths) {
    std::vector<FramePixels> frames;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        frames.push_back(frame_bytes(lengths[i], static_cast<std::uint8_t>(i)));
    }
    return frames;
}

std::string pair(std::uint64_t a, std::uint64_t b) {
    std::string text = "(";
    text.append(std::to_string(a)).append(", ").append(std::to_string(b)).append(")");
    return text;
}

std::string out_of_bounds(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    return "Image index " + pair(x, y) + " out of bounds " + pair(w, h);
}

// The placement rules spelled out pixel by pixel: every pixel is collected
// first (1-based pixel numbers, 32-bit arithmetic), then placed in order.
// Gives the strip bytes or the message of the first failure.
std::variant<std::vector<std::uint8_t>, std::string> reference_compose(
    const std::vector<FramePixels>& frames, std::uint32_t fw, std::uint32_t fh, std::uint32_t fc) {
    const std::uint32_t width = fw * fc;
    struct Placed {
        const std::uint8_t* bytes;
        std::uint32_t x, y;
    };
    std::vector<Placed> placements;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const FramePixels& f = frames[i];
        std::uint32_t k = 0;
        for (std::size_t at = 0; at < f.size(); at += 4) {
            ++k;
            const std::size_t len = std::min<std::size_t>(4, f.size() - at);
            if (len < 4) return index_out_of_bounds_message(len, len);
            if (fw == 0) return remainder_by_zero_message();
            const std::uint32_t r = k % fw;
            const std::uint32_t h = r == 0 ? fw : r;
            const std::uint32_t x = h + static_cast<std::uint32_t>(i) * fw - 1;
            const std::uint32_t y = (k - h) / fw;
            placements.push_back({f.data() + at, x, y});
        }
    }
    std::vector<std::uint8_t> strip(std::size_t{width} * 4 * fh, 0);
    for (const Placed& p : placements) {
        if (p.x >= width || p.y >= fh) return out_of_bounds(p.x, p.y, width, fh);
        std::copy(p.bytes, p.bytes + 4, strip.begin() + (std::size_t{p.y} * width + p.x) * 4);
    }
    return strip;
}

std::vector<std::uint8_t> bytes_of(const StripImage& strip) {
    return test::gather_all(strip, strip.width, strip.height);
}

TEST(ComposeStrip, ThreeFramesEachInTheirOwnColumns) {
    StripImage strip = compose_strip(frames_of({16, 16, 16}), 2, 2, 3);
    ASSERT_EQ(strip.width, 6u);
    ASSERT_EQ(strip.height, 2u);
    const std::vector<std::uint8_t> pixels = bytes_of(strip);
    auto pixel_start = [&](std::uint32_t x, std::uint32_t y) { return pixels[(std::size_t{y} * 6 + x) * 4]; };
    // Frame 1's pixels 0..3 go to (2, 0), (3, 0), (2, 1), (3, 1); frame 2 fills columns 4 and 5.
    const FramePixels f1 = frame_bytes(16, 1);
    const FramePixels f2 = frame_bytes(16, 2);
    EXPECT_EQ(pixel_start(2, 0), f1[0]);
    EXPECT_EQ(pixel_start(3, 0), f1[4]);
    EXPECT_EQ(pixel_start(2, 1), f1[8]);
    EXPECT_EQ(pixel_start(3, 1), f1[12]);
    EXPECT_EQ(pixel_start(4, 0), f2[0]);
    EXPECT_EQ(pixel_start(5, 1), f2[12]);
}

struct ComposeCase {
    const char* name;
    std::vector<std::size_t> frame_lengths;
    std::uint32_t fw, fh, fc;
    std::uint32_t expected_width;
};

class ComposeSucceeds : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(ComposeSucceeds, MatchesPixelByPixelPlacement) {
    const ComposeCase& c = GetParam();
    auto expected = reference_compose(frames_of(c.frame_lengths), c.fw, c.fh, c.fc);
    ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(expected))
        << std::get<std::string>(expected);
    StripImage strip = compose_strip(frames_of(c.frame_lengths), c.fw, c.fh, c.fc);
    EXPECT_EQ(strip.width, c.expected_width);
    EXPECT_EQ(strip.height, c.fh);
    EXPECT_EQ(bytes_of(strip), std::get<std::vector<std::uint8_t>>(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComposeSucceeds,
    ::testing::Values(ComposeCase{"FullFrames", {24, 24, 24}, 3, 2, 3, 9},
                      // 4 of 6 pixels: row 0 and the first pixel of row 1; the rest stays zero.
                      ComposeCase{"ShortFrame", {16, 24}, 3, 2, 2, 6},
                      ComposeCase{"EmptyFrameKeepsItsBand", {0, 24, 0, 24}, 3, 2, 4, 12},
                      ComposeCase{"EmptyList", {}, 2, 3, 2, 4},
                      ComposeCase{"EmptyListZeroWidth", {}, 0, 5, 3, 0},
                      ComposeCase{"NoFramesNoCount", {}, 7, 7, 0, 0},
                      ComposeCase{"ZeroWidthAllFramesEmpty", {0, 0}, 0, 2, 2, 0},
                      ComposeCase{"ZeroHeightAllFramesEmpty", {0, 0}, 3, 0, 2, 6},
                      ComposeCase{"CountLargerThanList", {8}, 2, 1, 3, 6},
                      // 2 * (2^31 + 1) wraps to 2: one frame of two pixels fits.
                      ComposeCase{"WrappedWidthFits", {8}, 0x80000001u, 1, 2, 2},
                      // 4 * (2^31 + 1) wraps to 4 and frame 2's band, 2 * (2^31 + 1), wraps
                      // to column 2: it overwrites the last two pixels of frame 0.
                      ComposeCase{
                          "WrappedBandOverwritesEarlierFrame", {16, 0, 8}, 0x80000001u, 1, 4, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ComposeStrip, LeavesUncoveredPixelsTransparentBlack) {
    StripImage strip = compose_strip(frames_of({16, 0}), 3, 2, 3);
    ASSERT_EQ(strip.width, 9u);
    ASSERT_EQ(strip.height, 2u);
    const std::vector<std::uint8_t> pixels = bytes_of(strip);
    // Frame 0 covers (0,0), (1,0), (2,0), (0,1); everything else is zero.
    for (std::uint32_t y = 0; y < 2; ++y) {
        for (std::uint32_t x = 0; x < 9; ++x) {
            const bool covered = (y == 0 && x < 3) || (y == 1 && x == 0);
            for (int b = 0; b < 4; ++b) {
                const std::uint8_t v = pixels[(std::size_t{y} * 9 + x) * 4 + b];
                if (covered) {
                    EXPECT_NE(v, 0) << x << "," << y;
                } else {
                    EXPECT_EQ(v, 0) << x << "," << y;
                }
            }
        }
    }
}

struct FailureCase {
    const char* name;
    std::vector<std::size_t> frame_lengths;
    std::uint32_t fw, fh, fc;
    std::string message;
};

class ComposeFails : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ComposeFails, ReportsTheFirstFaultFromFramesModule) {
    const FailureCase& c = GetParam();
    try {
        compose_strip(frames_of(c.frame_lengths), c.fw, c.fh, c.fc);
        FAIL() << "no fatal error";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.location().rfind("src/frames.cpp:", 0), 0u) << e.location();
    }
    auto expected = reference_compose(frames_of(c.frame_lengths), c.fw, c.fh, c.fc);
    ASSERT_TRUE(std::holds_alternative<std::string>(expected));
    EXPECT_EQ(std::get<std::string>(expected), c.message) << "table and placement rules disagree";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComposeFails,
    ::testing::Values(
        FailureCase{"OneTrailingByte", {16, 17}, 2, 2, 2, index_out_of_bounds_message(1, 1)},
        FailureCase{"TwoTrailingBytes", {18}, 2, 2, 1, index_out_of_bounds_message(2, 2)},
        FailureCase{"ThreeTrailingBytes", {3}, 2, 2, 1, index_out_of_bounds_message(3, 3)},
        // Frame 0 is too long, but the partial group of frame 1 is reported.
        FailureCase{"PartialGroupBeatsEarlierOutOfBounds",
                    {20, 5},
                    2,
                    2,
                    2,
                    index_out_of_bounds_message(1, 1)},
        FailureCase{"PartialGroupBeatsEarlierSurplusFrame",
                    {16, 16, 2},
                    2,
                    2,
                    1,
                    index_out_of_bounds_message(2, 2)},
        FailureCase{"ZeroWidthShortFrame", {0, 3}, 0, 2, 2, index_out_of_bounds_message(3, 3)},
        FailureCase{"ZeroWidthFullPixel", {0, 4}, 0, 2, 2, remainder_by_zero_message()},
        FailureCase{"ZeroWidthPixelAndTail", {5}, 0, 2, 1, remainder_by_zero_message()},
        FailureCase{
            "ZeroWidthFirstNonEmptyFrameDecides", {8, 3}, 0, 2, 2, remainder_by_zero_message()},
        // The first surplus pixel of frame i is reported at (i * fw, fh).
        FailureCase{"LongFrame", {16, 20, 16}, 2, 2, 3, out_of_bounds(2, 2, 6, 2)},
        FailureCase{"LongFrameSeveralSurplus", {36}, 2, 2, 1, out_of_bounds(0, 2, 2, 2)},
        FailureCase{"ZeroHeight", {0, 4, 4}, 3, 0, 3, out_of_bounds(3, 0, 9, 0)},
        FailureCase{"CountSmallerThanList", {16, 16}, 2, 2, 1, out_of_bounds(2, 0, 2, 2)},
        FailureCase{"ZeroCountWithFrames", {4}, 2, 2, 0, out_of_bounds(0, 0, 0, 2)},
        FailureCase{
            "EarlierOutOfBoundsFrameWins", {16, 20, 20}, 2, 2, 1, out_of_bounds(2, 0, 2, 2)},
        FailureCase{"OnePixelFrameBeyondTheCount", {4 * 8 * 4, 4}, 8, 4, 1, out_of_bounds(8, 0, 8, 4)},
        // 2 * 2^31 wraps to a width of 0.
        FailureCase{"WidthWrapsToZero", {4}, 0x80000000u, 1, 2, out_of_bounds(0, 0, 0, 1)},
        // 2 * (2^31 + 1) wraps to 2; frame 1's band starts at 2^31 + 1.
        FailureCase{"WrappedWidthTooNarrow",
                    {4, 4},
                    0x80000001u,
                    1,
                    2,
                    out_of_bounds(0x80000001u, 0, 2, 1)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ComposeStrip, ByteLengthOverflowIsReportedFirst) {
    // (2^32 - 1) * 4 * (2^32 - 1) does not fit in 64 bits; the partial group
    // of the frame is never looked at.
    try {
        compose_strip(frames_of({1}), 0xFFFFFFFFu, 0xFFFFFFFFu, 1);
        FAIL() << "no fatal error";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.message(), "The strip image's byte length of 4294967295 x 4294967295 pixels overflows the "
                               "size of the address space");
        EXPECT_EQ(e.location().rfind("src/frames.cpp:", 0), 0u) << e.location();
    }
}

// Small random geometries and frame lengths, compared against the pixel by
// pixel rules: the same strip or the same first failure.
TEST(ComposeStrip, AgreesWithPixelRulesOnRandomInputs) {
    std::mt19937 rng(20261220);
    for (int round = 0; round < 3000; ++round) {
        const std::uint32_t fw = rng() % 5;
        const std::uint32_t fh = rng() % 4;
        const std::uint32_t fc = rng() % 5;
        std::vector<std::size_t> lengths(rng() % 5);
        for (std::size_t& len : lengths) {
            const std::size_t pixels = rng() % (fw * fh + 3);
            len = pixels * 4 + (rng() % 8 == 0 ? rng() % 4 : 0);
        }
        const std::string what = "fw=" + std::to_string(fw) + " fh=" + std::to_string(fh) +
                                 " fc=" + std::to_string(fc) +
                                 " frames=" + std::to_string(lengths.size());
        auto expected = reference_compose(frames_of(lengths), fw, fh, fc);
        try {
            StripImage strip = compose_strip(frames_of(lengths), fw, fh, fc);
            ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(expected))
                << what << ": expected " << std::get<std::string>(expected);
            ASSERT_EQ(bytes_of(strip), std::get<std::vector<std::uint8_t>>(expected)) << what;
        } catch (const FatalError& e) {
            ASSERT_TRUE(std::holds_alternative<std::string>(expected))
                << what << ": unexpected " << e.message();
            ASSERT_EQ(e.message(), std::get<std::string>(expected)) << what;
        }
    }
}

}  // namespace
}  // namespace vantrel


namespace vantrel {
namespace {

// Frames of one size fed to the builder in its two ways: as they arrive
// with their size (a folder), or announced first and written once all are in
// (a GIF). Gives the strip bytes or the message of the fatal error, raised
// from the frames module.
using Outcome = std::variant<std::vector<std::uint8_t>, std::string>;

Outcome outcome_of(const std::function<StripImage()>& run) {
    try {
        return bytes_of(run());
    } catch (const FatalError& e) {
        EXPECT_EQ(e.location().rfind("src/frames.cpp:", 0), 0u) << e.location();
        return e.message();
    }
}

// Writes a frame's pixels into a slot, re-wrapped at w pixels to a row.
void write_rows(const FramePixels& frame, std::uint8_t* first, std::size_t stride, std::uint32_t w) {
    const std::size_t row = std::size_t{w} * 4;
    for (std::size_t at = 0; row != 0 && at < frame.size(); at += row)
        std::memcpy(first + at / row * stride, frame.data() + at, std::min(row, frame.size() - at));
}

Outcome as_they_arrive(std::uint32_t w, std::uint32_t h, std::uint32_t n, bool keep_pixels) {
    return outcome_of([&] {
        StripBuilder builder = StripBuilder::for_frame_count(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            auto rows = builder.rows(w, h);
            EXPECT_TRUE(rows.has_value());
            if (rows->first != nullptr) {
                EXPECT_TRUE(keep_pixels) << "frame " << i << " has a slot";
                write_rows(frame_bytes(std::size_t{w} * h * 4, static_cast<std::uint8_t>(i)), rows->first,
                           rows->stride, w);
            }
            EXPECT_TRUE(builder.frame_done());
        }
        return builder.finish();
    });
}

Outcome announced_first(std::uint32_t w, std::uint32_t h, std::uint32_t n, bool refused) {
    return outcome_of([&] {
        StripBuilder builder = StripBuilder::for_frame_size(w, h);
        for (std::uint32_t i = 0; i < n; ++i) {
            // Frames that will be refused are not made: they could not be had.
            FramePixels pixels;
            if (!refused) pixels = frame_bytes(std::size_t{w} * h * 4, static_cast<std::uint8_t>(i));
            builder.add_frame(StripFrame::rgba(std::move(pixels)), std::uint64_t{w} * h);
        }
        return builder.finish();
    });
}

struct SameSizeCase {
    const char* name;
    std::uint32_t w, h, n;
    std::string refusal;  // empty: the strip is made
};

class BuilderFeeds : public ::testing::TestWithParam<SameSizeCase> {};

// Both ways give what composing the frames gives: the same strip, or the
// same first error. Frames that will be refused get no slot.
TEST_P(BuilderFeeds, AgreeWithComposing) {
    const SameSizeCase& c = GetParam();
    const bool refused = !c.refusal.empty();
    const Outcome arriving = as_they_arrive(c.w, c.h, c.n, !refused);
    const Outcome announced = announced_first(c.w, c.h, c.n, refused);
    if (refused) {
        EXPECT_EQ(arriving, Outcome(c.refusal));
        EXPECT_EQ(announced, Outcome(c.refusal));
        return;
    }
    std::vector<std::size_t> lengths(c.n, std::size_t{c.w} * c.h * 4);
    const Outcome expected = reference_compose(frames_of(lengths), c.w, c.h, c.n);
    ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(expected));
    EXPECT_EQ(arriving, expected);
    EXPECT_EQ(announced, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuilderFeeds,
    ::testing::Values(
        SameSizeCase{"FourFrames", 3, 2, 4, ""},
        SameSizeCase{"OneFrame", 5, 3, 1, ""},
        SameSizeCase{"NoFrames", 0, 0, 0, ""},
        SameSizeCase{"ZeroWidth", 0, 5, 3, ""},
        SameSizeCase{"ZeroHeight", 3, 0, 2, ""},
        // 2 * 2^31 wraps to a width of 0.
        SameSizeCase{"WidthWrapsToZero", 0x80000000u, 1, 2, out_of_bounds(0, 0, 0, 1)},
        // 2 * (2^31 + 1) wraps to 2, narrower than the first frame.
        SameSizeCase{"WrappedWidthTooNarrow", 0x80000001u, 1, 2, out_of_bounds(2, 0, 2, 1)},
        // 3 * 0x60000000 wraps to 0x20000000, inside the first frame.
        SameSizeCase{"WrapCutsTheFirstFrame", 0x60000000u, 1, 3,
                     out_of_bounds(0x20000000u, 0, 0x20000000u, 1)},
        SameSizeCase{"ByteLengthOverflows", 0xFFFFFFFFu, 0xFFFFFFFFu, 1,
                     "The strip image's byte length of 4294967295 x 4294967295 pixels overflows the size "
                     "of the address space"}),
    [](const auto& info) { return std::string(info.param.name); });

// A frame of another size gets no slot and fails frame_done(); the first
// frame's slot has been written by then.
TEST(StripBuilder, FrameOfAnotherSizeGetsNoSlot) {
    StripBuilder builder = StripBuilder::for_frame_count(3);
    auto first = builder.rows(2, 2);
    ASSERT_TRUE(first.has_value());
    ASSERT_NE(first->first, nullptr);
    EXPECT_EQ(first->stride, std::size_t{2} * 4);
    EXPECT_TRUE(builder.frame_done());
    auto other = builder.rows(2, 3);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->first, nullptr);
    EXPECT_FALSE(builder.frame_done());
}

// Images re-wrapped at the frame width, of fewer pixels than a slot, leave
// the rest of it transparent black; frames written in order.
TEST(StripBuilder, AnnouncedFramesOfAnyLengthMatchComposing) {
    const std::vector<std::size_t> lengths = {4 * 5, 0, 4 * 6, 4};
    StripBuilder builder = StripBuilder::for_frame_size(3, 2);
    for (FramePixels& frame : frames_of(lengths)) {
        const std::uint64_t pixels = frame.size() / 4;
        builder.add_frame(StripFrame::rgba(std::move(frame)), pixels);
    }
    const Outcome expected = reference_compose(frames_of(lengths), 3, 2, 4);
    EXPECT_EQ(Outcome(bytes_of(builder.finish())), expected);
}

// ------------------------------------------------------------ gathered rows

// Frames of every kind the strip keeps, compared with the strip laid out row
// by row the old way (each frame expanded to RGBA and composed): every row
// piece gathered plainly and through the Sub filter, and the whole PNG
// stream, which must be the one the laid-out strip gives.
enum class Kind { Rgba, Index8, Index16 };

struct GatherCase {
    std::string name;
    std::uint32_t fw, fh, fc;
    std::vector<std::size_t> pixel_counts;  // per frame
    Kind kind;
};

void PrintTo(const GatherCase& c, std::ostream* os) { *os << c.name; }

class GatheredRows : public ::testing::TestWithParam<GatherCase> {};

// The Sub filter of one laid-out row, spelled out.
std::vector<std::uint8_t> sub_of(const std::uint8_t* row, std::size_t bytes) {
    std::vector<std::uint8_t> out(bytes);
    for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(row[i] - (i >= 4 ? row[i - 4] : 0));
    return out;
}

TEST_P(GatheredRows, MatchTheStripLaidOutTheOldWay) {
    const GatherCase& c = GetParam();
    std::mt19937 rng(c.fw * 131 + c.fh * 7 + c.fc);
    // Two palettes with distinct colours, alpha included, and some index
    // values past the table (transparent black).
    const std::size_t entries = c.kind == Kind::Index16 ? 2048 : 256;
    std::vector<Palette> palettes(2, Palette(entries, 0));
    for (Palette& p : palettes)
        for (std::size_t i = 0; i + 10 < entries; ++i) p[i] = static_cast<std::uint32_t>(rng()) | 1u;
    StripBuilder builder = StripBuilder::for_frame_size(c.fw, c.fh, c.fc);
    std::vector<FramePixels> expanded;
    for (std::size_t f = 0; f < c.pixel_counts.size(); ++f) {
        const std::size_t n = c.pixel_counts[f];
        FramePixels rgba(n * 4);
        const std::uint32_t palette = static_cast<std::uint32_t>(f % 2);
        if (c.kind == Kind::Rgba) {
            for (auto& b : rgba) b = static_cast<std::uint8_t>(rng());
            // Runs, so that the compressor finds matches.
            for (std::size_t i = 16; i + 16 < rgba.size(); i += 64) std::memcpy(&rgba[i], &rgba[i - 16], 16);
            builder.add_frame(StripFrame::rgba(FramePixels(rgba)), n);
        } else {
            const auto fill = [&](auto& indices) {
                for (std::size_t i = 0; i < n; ++i) {
                    indices.data()[i] = static_cast<std::remove_reference_t<decltype(indices.data()[0])>>(
                        i % 7 == 0 ? entries - 1 - rng() % 10 : rng() % 12);
                    std::memcpy(&rgba[i * 4], &palettes[palette][indices.data()[i]], 4);
                }
            };
            if (c.kind == Kind::Index8) {
                RawBuffer<std::uint8_t> indices(n);
                fill(indices);
                builder.add_frame(StripFrame::indexed(std::move(indices), palette), n);
            } else {
                RawBuffer<std::uint16_t> indices(n);
                fill(indices);
                builder.add_frame(StripFrame::indexed(std::move(indices), palette), n);
            }
        }
        expanded.push_back(std::move(rgba));
    }
    for (Palette& p : palettes) builder.add_palette(std::move(p));
    const StripImage strip = builder.finish();
    const StripImage old_way = compose_strip(std::move(expanded), c.fw, c.fh, c.fc);
    const std::vector<std::uint8_t> laid_out = bytes_of(old_way);
    ASSERT_EQ(strip.width, old_way.width);
    ASSERT_EQ(strip.height, c.fh);
    const std::size_t row_bytes = std::size_t{strip.width} * 4;
    for (std::uint32_t y = 0; y < strip.height; ++y) {
        const std::uint8_t* row = laid_out.data() + y * row_bytes;
        const std::vector<std::uint8_t> filtered = sub_of(row, row_bytes);
        // Every piece from every column, in a few lengths.
        for (std::uint32_t x = 0; x < strip.width; ++x) {
            for (std::uint32_t len : {1u, 2u, 5u, c.fw + 1, strip.width}) {
                const std::uint32_t n = std::min(len, strip.width - x);
                std::vector<std::uint8_t> got(std::size_t{n} * 4 + 1, 0xA5);
                strip.gather(y, x, n, got.data());
                ASSERT_TRUE(std::equal(row + std::size_t{x} * 4, row + (std::size_t{x} + n) * 4, got.begin()))
                    << "row " << y << " from " << x << " for " << n;
                EXPECT_EQ(got.back(), 0xA5) << "written past the piece";
                strip.gather_sub(y, x, n, got.data());
                ASSERT_TRUE(std::equal(filtered.begin() + std::size_t{x} * 4,
                                       filtered.begin() + (std::size_t{x} + n) * 4, got.begin()))
                    << "filtered row " << y << " from " << x << " for " << n;
                EXPECT_EQ(got.back(), 0xA5) << "written past the piece";
            }
        }
    }
    const RawBuffer<std::uint8_t> gathered = compress_png_rows_fast(strip, strip.width, strip.height);
    const RawBuffer<std::uint8_t> from_memory = test::compress_rgba_rows(laid_out, strip.width, strip.height);
    ASSERT_EQ(gathered.size(), from_memory.size());
    EXPECT_EQ(std::memcmp(gathered.data(), from_memory.data(), gathered.size()), 0);
}

std::vector<GatherCase> gather_cases() {
    std::vector<GatherCase> cases;
    for (const Kind kind : {Kind::Rgba, Kind::Index8, Kind::Index16}) {
        const std::string k = kind == Kind::Rgba ? "Rgba" : kind == Kind::Index8 ? "Index8" : "Index16";
        const auto add = [&](const char* name, std::uint32_t fw, std::uint32_t fh, std::uint32_t fc,
                             std::vector<std::size_t> counts) {
            cases.push_back({k + name, fw, fh, fc, std::move(counts), kind});
        };
        add("FullFrames", 5, 3, 4, {15, 15, 15, 15});
        add("OneColumnFrames", 1, 6, 3, {6, 6, 6});
        // Images smaller than their slots (a GIF's sparse slots), an empty
        // one, and columns on the right that no frame reaches.
        add("SparseSlots", 7, 4, 6, {1, 0, 9, 28, 3});
        add("NothingButSlots", 6, 3, 5, {0, 0});
        add("WideFrames", 700, 2, 3, {1400, 701, 1400});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryKind, GatheredRows, ::testing::ValuesIn(gather_cases()),
                         [](const auto& info) { return info.param.name; });

// Where the frames' columns wrap round 2^32 and a later frame covers part
// of an earlier one, the rows (plain and filtered) are those of the laid-out
// strip.
TEST(GatheredRows, WrappedFramesCoverEarlierOnes) {
    const StripImage strip = compose_strip(frames_of({16, 0, 8}), 0x80000001u, 1, 4);
    ASSERT_EQ(strip.width, 4u);
    const auto expected = reference_compose(frames_of({16, 0, 8}), 0x80000001u, 1, 4);
    const auto& row = std::get<std::vector<std::uint8_t>>(expected);
    std::vector<std::uint8_t> got(16);
    strip.gather(0, 0, 4, got.data());
    EXPECT_EQ(got, row);
    strip.gather_sub(0, 1, 3, got.data());
    const std::vector<std::uint8_t> filtered = sub_of(row.data(), 16);
    EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.begin() + 12),
              std::vector<std::uint8_t>(filtered.begin() + 4, filtered.end()));
}

// --------------------------------------------- PNG frames in their own form

// Every colour type and depth, with and without tRNS, interlaced or not:
// two copies of a frame through the builder (kept as the decoder delivers
// them, converted as the rows are gathered) give the strip laid out from the
// decoder's RGBA rows, row piece by row piece, plainly and filtered, and the
// same PNG stream. Widths of 1, 3 and 5 pixels leave rows that are no
// multiple of 4 bytes.
struct PngFrameCase {
    std::string name;
    std::uint8_t depth, color_type;
    bool trns, interlaced;
    std::uint32_t width;
};

class PngGatherOwnForm : public ::testing::TestWithParam<PngFrameCase> {};

test::Bytes png_frame(const PngFrameCase& c, std::uint32_t height) {
    std::mt19937 rng(c.depth * 31 + c.color_type * 7 + c.width);
    const unsigned channels = c.color_type == 0 || c.color_type == 3 ? 1 : c.color_type == 4 ? 2 : c.color_type == 2 ? 3 : 4;
    test::SimplePng png;
    png.depth = c.depth;
    png.color_type = c.color_type;
    png.interlaced = c.interlaced;
    png.filters = {0, 1, 2, 3, 4};
    png.image.width = c.width;
    png.image.height = height;
    png.image.bits_per_pixel = channels * c.depth;
    const std::size_t pixels = std::size_t{c.width} * height;
    const std::uint32_t levels = c.color_type == 3 ? 5 : 1u << std::min<unsigned>(c.depth, 8);
    if (c.depth < 8) {
        for (std::size_t i = 0; i < pixels; ++i) png.image.data.push_back(static_cast<std::uint8_t>(rng() % levels));
    } else {
        for (std::size_t i = 0; i < pixels * channels * c.depth / 8; ++i) {
            // Few values, so that tRNS keys are met.
            std::uint8_t v = static_cast<std::uint8_t>(rng() % 3 * 100);
            if (c.color_type == 3) v = static_cast<std::uint8_t>(rng() % levels);
            png.image.data.push_back(v);
        }
    }
    if (c.color_type == 3) {
        test::Bytes plte;
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 3; ++k) plte.push_back(static_cast<std::uint8_t>(rng()));
        png.before_idat.push_back({"PLTE", plte});
        if (c.trns) png.before_idat.push_back({"tRNS", test::Bytes{0, 128}});
    } else if (c.trns) {
        const std::size_t samples = c.color_type == 0 ? 1 : 3;
        test::Bytes key;
        for (std::size_t k = 0; k < samples; ++k) {
            key.push_back(0);
            key.push_back(c.depth == 16 ? 100 : 0);  // 0 (or 100 in the low byte) at 16 bits
        }
        png.before_idat.push_back({"tRNS", key});
    }
    return test::build_png(png);
}

TEST_P(PngGatherOwnForm, MatchesTheStripOfRgbaRows) {
    const PngFrameCase& c = GetParam();
    constexpr std::uint32_t HEIGHT = 6;
    const test::Bytes file = png_frame(c, HEIGHT);
    test::RgbaBufferSink rgba;
    ASSERT_TRUE(decode_png_into(std::span<const std::uint8_t>(file), rgba).has_value());
    const std::vector<std::uint8_t> frame = rgba.rgba();
    std::vector<FramePixels> frames(2, frame);
    const StripImage old_way = compose_strip(std::move(frames), c.width, HEIGHT, 2);
    const std::vector<std::uint8_t> laid_out = bytes_of(old_way);

    // The first frame inflated in one call where the build can, the second
    // as it arrives.
    StripBuilder builder = StripBuilder::for_frame_count(2);
    for (const PngInflate inflate : {PngInflate::Fastest, PngInflate::Streaming}) {
        ASSERT_TRUE(decode_png_into(std::span<const std::uint8_t>(file), builder, inflate).has_value());
        ASSERT_TRUE(builder.frame_done());
    }
    const StripImage strip = builder.finish();
    ASSERT_EQ(strip.width, 2 * c.width);
    const std::size_t row_bytes = std::size_t{strip.width} * 4;
    for (std::uint32_t y = 0; y < HEIGHT; ++y) {
        const std::uint8_t* row = laid_out.data() + y * row_bytes;
        const std::vector<std::uint8_t> filtered = sub_of(row, row_bytes);
        for (std::uint32_t x = 0; x < strip.width; ++x) {
            for (std::uint32_t len : {1u, 3u, strip.width}) {
                const std::uint32_t n = std::min(len, strip.width - x);
                std::vector<std::uint8_t> got(std::size_t{n} * 4);
                strip.gather(y, x, n, got.data());
                ASSERT_TRUE(std::equal(got.begin(), got.end(), row + std::size_t{x} * 4))
                    << "row " << y << " from " << x << " for " << n;
                strip.gather_sub(y, x, n, got.data());
                ASSERT_TRUE(std::equal(got.begin(), got.end(), filtered.begin() + std::size_t{x} * 4))
                    << "filtered row " << y << " from " << x << " for " << n;
            }
        }
    }
    const RawBuffer<std::uint8_t> gathered = compress_png_rows_fast(strip, strip.width, strip.height);
    const RawBuffer<std::uint8_t> from_memory = test::compress_rgba_rows(laid_out, strip.width, strip.height);
    ASSERT_EQ(gathered.size(), from_memory.size());
    EXPECT_EQ(std::memcmp(gathered.data(), from_memory.data(), gathered.size()), 0);
}

std::vector<PngFrameCase> png_frame_cases() {
    struct Form {
        std::uint8_t color_type;
        std::vector<std::uint8_t> depths;
    };
    const Form forms[] = {{0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
    std::vector<PngFrameCase> cases;
    for (const Form& f : forms) {
        for (const std::uint8_t depth : f.depths) {
            for (const bool trns : {false, true}) {
                if (trns && (f.color_type == 4 || f.color_type == 6)) continue;  // alpha of their own
                for (const bool interlaced : {false, true}) {
                    for (const std::uint32_t width : {1u, 3u, 5u}) {
                        std::string name = "Type" + std::to_string(f.color_type) + "Depth" + std::to_string(depth) +
                                           (trns ? "Trns" : "") + (interlaced ? "Interlaced" : "") + "Width" +
                                           std::to_string(width);
                        cases.push_back({std::move(name), depth, f.color_type, trns, interlaced, width});
                    }
                }
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryColourTypeAndDepth, PngGatherOwnForm, ::testing::ValuesIn(png_frame_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vantrel
