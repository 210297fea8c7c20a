// SPDX-License-Identifier: MIT
// The DEFLATE compressor on inputs of up to several MiB, built from a few
// fuzzer bytes so that they reach what small inputs never do: the window
// slide, the end of a block at its symbol limit, stored blocks cut into
// 65535-byte pieces, matches at exactly the window's distance.
//
// Input layout:
//   byte 0      data shape (low 3 bits) and feeding style (bit 3: through
//               input_space()/commit() instead of write())
//   byte 1      size: (byte + 1) * 16 KiB, up to 4 MiB
//   bytes 2, 3  first piece size, as 1 + 16-bit value
//   bytes 4, 5  second piece size (pieces alternate between the two)
//   bytes 6, 7  shape parameter (period, run length scale, ...)
//   the rest    the motif: the bytes the shape repeats, varies or keeps
//
// Checks: zlib inflates the stream back to the input, the stream is no
// larger than stored blocks would make it, feeding the same input in other
// pieces gives the identical stream, and so does the portable build of the
// hot loops.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "base/cpu.hpp"
#include "codec/deflate/deflate.hpp"
#include "support/deflate_input.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Rng {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

std::uint64_t seed_of(std::span<const std::uint8_t> motif) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (std::uint8_t b : motif) h = (h ^ b) * 0x100000001B3ull;
    return h;
}

// The input the shape makes of the motif, `size` bytes long.
Bytes build(unsigned shape, std::size_t size, unsigned param, std::span<const std::uint8_t> motif) {
    Bytes out(size);
    Rng rng{seed_of(motif) ^ shape};
    const std::size_t m = motif.size();
    switch (shape) {
    case 0:  // noise: stored blocks
        for (auto& b : out) b = static_cast<std::uint8_t>(rng.next());
        break;
    case 1: {  // runs of motif bytes, lengths up to a few hundred
        std::size_t at = 0;
        for (std::size_t k = 0; at < size; ++k) {
            const std::uint8_t v = m ? motif[k % m] : 0;
            const std::size_t run = 1 + rng.next() % (1 + param % 600);
            const std::size_t n = std::min(run, size - at);
            std::memset(out.data() + at, v, n);
            at += n;
        }
        break;
    }
    case 2: {  // the motif (or noise) with a period around the window size
        const std::size_t period = std::max<std::size_t>(1, param == 0 ? 32768 : 32768 - 64 + param % 129);
        Bytes unit(period);
        for (std::size_t i = 0; i < period; ++i) unit[i] = m ? motif[i % m] ^ static_cast<std::uint8_t>(rng.next() >> 60) : static_cast<std::uint8_t>(rng.next());
        for (std::size_t i = 0; i < size; ++i) out[i] = unit[i % period];
        break;
    }
    case 3: {  // short periods: matches everywhere, most of them long
        const std::size_t period = 1 + param % 300;
        for (std::size_t i = 0; i < size; ++i) out[i] = m ? motif[(i % period) % m] : static_cast<std::uint8_t>(i % period);
        break;
    }
    case 4: {  // noise that comes back exactly 32768 bytes later, in patches
        for (std::size_t i = 0; i < size; ++i) {
            const bool copy = i >= 32768 && ((i >> (6 + param % 8)) & 1) != 0;
            out[i] = copy ? out[i - 32768] : static_cast<std::uint8_t>(rng.next());
        }
        break;
    }
    case 5: {  // text-like: motif words of varied length, few distinct ones
        std::size_t at = 0;
        while (at < size) {
            const std::size_t start = m ? rng.next() % m : 0;
            const std::size_t len = 1 + rng.next() % (1 + param % 40);
            for (std::size_t i = 0; i < len && at < size; ++i, ++at) {
                out[at] = m ? motif[(start + i) % m] : static_cast<std::uint8_t>(len);
            }
        }
        break;
    }
    case 6: {  // image-like: the motif as a row of pixels, mutated a little row by row
        const std::size_t row = std::max<std::size_t>(1, m);
        for (std::size_t i = 0; i < size; ++i) {
            std::uint8_t v = m ? motif[i % row] : 0;
            if (rng.next() % (2 + param % 64) == 0) v = static_cast<std::uint8_t>(rng.next());
            out[i] = v;
        }
        break;
    }
    default:  // the motif itself, repeated as it is
        for (std::size_t i = 0; i < size; ++i) out[i] = m ? motif[i % m] : 0;
        break;
    }
    return out;
}

Bytes compress(const Bytes& input, std::size_t piece_a, std::size_t piece_b, bool through_space,
               vantrel::cpu::Level level = vantrel::cpu::active()) {
    vantrel::DeflateEncoder encoder(level);
    std::size_t at = 0;
    for (std::size_t k = 0; at < input.size(); ++k) {
        const std::size_t want = std::min((k & 1) ? piece_b : piece_a, input.size() - at);
        if (through_space) {
            const std::span<std::uint8_t> space = encoder.input_space();
            if (space.empty()) std::abort();
            const std::size_t n = std::min(want, space.size());
            std::memcpy(space.data(), input.data() + at, n);
            encoder.commit(n);
            at += n;
        } else {
            deflate_write(encoder, std::span(input).subspan(at, want));
            at += want;
        }
    }
    const vantrel::RawBuffer<std::uint8_t> out = encoder.finish();
    return Bytes(out.span().begin(), out.span().end());
}

Bytes inflate_raw(const Bytes& stream, std::size_t expected) {
    Bytes out(expected + 1);
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) std::abort();
    zs.next_in = const_cast<std::uint8_t*>(stream.data());
    zs.avail_in = static_cast<uInt>(stream.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&zs, Z_FINISH);
    if (rc != Z_STREAM_END || zs.avail_in != 0) std::abort();
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    const unsigned shape = data[0] & 7u;
    const bool through_space = (data[0] & 8u) != 0;
    const std::size_t length = (std::size_t{data[1]} + 1) * 16384;
    const std::size_t piece_a = 1 + (std::size_t{data[2]} | std::size_t{data[3]} << 8);
    const std::size_t piece_b = 1 + (std::size_t{data[4]} | std::size_t{data[5]} << 8);
    const unsigned param = data[6] | unsigned{data[7]} << 8;
    const Bytes input = build(shape, length, param, std::span(data + 8, size - 8));

    const Bytes whole = compress(input, input.size(), input.size(), false);
    // Stored blocks bound the stream: 5 bytes of header per piece of at most
    // 65535 bytes, with pieces cut short where blocks end (at their symbol
    // limit and at window slides).
    if (whole.size() > input.size() + input.size() / 4096 + 64) std::abort();
    if (inflate_raw(whole, input.size()) != input) std::abort();
    if (compress(input, piece_a, piece_b, through_space) != whole) std::abort();
    if (vantrel::cpu::active() != vantrel::cpu::Level::Portable &&
        compress(input, piece_b, piece_a, through_space, vantrel::cpu::Level::Portable) != whole) {
        std::abort();
    }
    return 0;
}
