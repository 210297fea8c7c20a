// SPDX-License-Identifier: MIT
// Inflating the zlib stream held in a PNG file's IDAT chunks. Two ways,
// chosen by make_inflater alone: zlib inflating the data piece by piece as
// it arrives, or (in builds with libdeflate) the whole stream gathered and
// inflated in one call straight into the image, the faster way where the
// image allows it. Either way every error is reported in stream order: the first
// fault in the data wins over a later one, whether the later one is the
// stream's or the file's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "codec/image_error.hpp"

namespace vantrel::png {

// No zlib stream expands its data more than 1032 times (258 bytes from a
// length code and a distance code of one bit each).
constexpr std::size_t MAX_INFLATE_RATIO = 1032;

// Where the inflated bytes go.
class InflateTarget {
public:
    // The next inflated bytes, in stream order.
    virtual ImageResult<void> take_inflated(std::span<const std::uint8_t> bytes) = 0;
    // Room for the whole inflated stream, `size` bytes, for inflating in one
    // call.
    virtual std::span<std::uint8_t> whole_buffer(std::size_t size) = 0;
    // The room given by whole_buffer now holds the whole stream.
    virtual ImageResult<void> take_whole(std::span<std::uint8_t> bytes) = 0;
    // The stream could not be inflated in one call: the room is no longer
    // used, and the bytes come through take_inflated instead.
    virtual void drop_whole() = 0;

protected:
    ~InflateTarget() = default;
};

class Inflater {
public:
    virtual ~Inflater() = default;
    // The next piece of the zlib stream. Data after the stream's end is
    // ignored.
    virtual ImageResult<void> take(std::span<const std::uint8_t> compressed) = 0;
    // The compressed data ends here: `complete`, or cut short by an error
    // (the file's, or one that take returned). Inflates what is still held,
    // in one call when the data is complete and that can be done, and
    // returns the first error in it: an error that comes before the one
    // that cut the data short.
    virtual ImageResult<void> finish(bool complete) = 0;
    // Whether the zlib stream has ended, its check value verified.
    virtual bool stream_ended() const = 0;
};

// `whole_size` is the size of the whole inflated stream when it may be
// inflated in one call into target.whole_buffer(); 0 has every byte go
// through target.take_inflated. Without `check_adler` the stream's Adler-32
// is left unchecked (for fuzzing).
std::unique_ptr<Inflater> make_inflater(InflateTarget& target, std::size_t whole_size,
                                        bool check_adler);

}  // namespace vantrel::png
