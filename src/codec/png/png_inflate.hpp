// SPDX-License-Identifier: MIT
// Inflating the zlib stream held in a PNG file's IDAT chunks. The decoder
// gives the inflater the compressed data piece by piece and pulls what it
// yields; nothing flows back. Two ways: zlib inflating the data as it
// arrives, or (in builds with libdeflate, for a stream whose inflated size
// is known) the data held until it is complete and then inflated in one
// call into a room the decoder gives, the faster way. Either way every
// error comes in stream order: the first fault in the data wins over a
// later one, whether the later one is the stream's or the file's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "codec/image_error.hpp"

namespace vantrel::png {

// No zlib stream expands its data more than 1032 times (258 bytes from a
// length code and a distance code of one bit each).
constexpr std::size_t MAX_INFLATE_RATIO = 1032;

// Whether the build can inflate a whole stream in one call.
#if VANTREL_LIBDEFLATE
constexpr bool WHOLE_STREAM_INFLATE = true;
#else
constexpr bool WHOLE_STREAM_INFLATE = false;
#endif

class Inflater {
public:
    // `whole_size` is the size of the whole inflated stream when its data
    // is to be held for one call (only where WHOLE_STREAM_INFLATE), 0 to
    // inflate it as it arrives. Without `check_adler` the stream's Adler-32
    // is left unchecked (for fuzzing).
    Inflater(std::size_t whole_size, bool check_adler);
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // The next piece of the zlib stream, which stays valid until pull()
    // has yielded all it holds. Held, or taken for pull(): data much longer
    // than the stream's expected size is not held but inflated as it comes,
    // after what was held before it. Data after the stream's end is ignored.
    void give(std::span<const std::uint8_t> compressed);
    // The next inflated bytes of the data given so far, valid until the next
    // call; none once it is used up (or the stream has ended, or the data is
    // held). An error in the data comes after the bytes before it.
    ImageResult<std::span<const std::uint8_t>> pull();

    // Whether the data given so far is held for one call.
    bool holding() const { return holding_; }
    // Whether the held data is long enough to be the whole stream.
    bool may_be_whole() const;
    // The held data inflated in one call into `out` (whole_size bytes),
    // which it must fill exactly; false where it does not (the room's bytes
    // are then undefined). True ends the stream, its check value verified.
    bool inflate_held(std::span<std::uint8_t> out);
    // The held data is inflated as it arrived instead: pull() yields it.
    void stream_held();

    // Whether the zlib stream has ended, its check value verified.
    bool stream_ended() const { return ended_; }

private:
    struct Zlib;

    std::size_t whole_size_;
    bool check_adler_;
    bool holding_;
    bool ended_ = false;
    std::size_t limit_ = 0;
    std::vector<std::uint8_t> held_;
    std::unique_ptr<Zlib> zlib_;
};

}  // namespace vantrel::png
