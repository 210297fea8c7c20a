// SPDX-License-Identifier: MIT
// The chunk layer of a PNG file: the signature, then chunks of a 4-byte
// length, a 4-byte type, the data and a CRC-32 of type and data. The reader
// goes front to back once, through a buffer, and checks every CRC it reads
// (unless told not to, for fuzzing).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/io.hpp"
#include "codec/image_error.hpp"
#include "codec/png/png_format.hpp"

namespace vantrel::png {

using ChunkType = std::array<std::uint8_t, 4>;

constexpr ChunkType chunk_type(const char (&name)[5]) {
    return {static_cast<std::uint8_t>(name[0]), static_cast<std::uint8_t>(name[1]),
            static_cast<std::uint8_t>(name[2]), static_cast<std::uint8_t>(name[3])};
}

constexpr ChunkType IHDR = chunk_type("IHDR");
constexpr ChunkType PLTE = chunk_type("PLTE");
constexpr ChunkType IDAT = chunk_type("IDAT");
constexpr ChunkType IEND = chunk_type("IEND");
constexpr ChunkType TRNS = chunk_type("tRNS");
constexpr ChunkType PHYS = chunk_type("pHYs");
constexpr ChunkType ACTL = chunk_type("acTL");
constexpr ChunkType FCTL = chunk_type("fcTL");

// Palette indices are at most 255, so no more than 256 entries are ever used.
constexpr std::size_t PALETTE_BYTES = 256 * 3;
constexpr std::size_t TRNS_BYTES = 256;

// The tRNS chunk as read: its first TRNS_BYTES bytes and its full length.
struct Transparency {
    bool present = false;
    std::array<std::uint8_t, TRNS_BYTES> bytes{};
    std::size_t kept = 0;
    std::size_t length = 0;
};

inline std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

inline std::uint16_t be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// The type as text, bytes that are not UTF-8 replaced.
std::string type_name(const ChunkType& type);

struct ChunkHeader {
    std::uint32_t length = 0;
    ChunkType type{};
};

// A source read no further than the bytes it said it had when it was
// wrapped, so that plans made from that size hold even if a file grows.
class SizedSource final : public Reader {
public:
    explicit SizedSource(Reader& source) : source_(source), left_(source.remaining()) {}
    std::expected<std::size_t, OsError> read_some(std::span<std::uint8_t> dst) override;
    std::optional<std::uint64_t> remaining() const override { return left_; }

private:
    Reader& source_;
    std::optional<std::uint64_t> left_;
};

class ChunkReader {
public:
    ChunkReader(Reader& source, bool check_crc)
        : source_(source), in_(source_), check_crc_(check_crc) {}

    ImageResult<void> read_signature();
    ImageResult<ChunkHeader> read_header();
    // Reads a chunk's data and CRC, keeping the first keep.size() bytes;
    // returns how many were kept.
    ImageResult<std::size_t> read_body(const ChunkHeader& h, std::span<std::uint8_t> keep);
    // Reads a chunk's data, handing it to `take` piece by piece as it is
    // buffered, then its CRC. An error from `take` ends the reading and is
    // returned as it is.
    template <class Take>
    ImageResult<void> read_body_pieces(const ChunkHeader& h, Take take);

    // Whether the input ended inside a chunk (its data or its CRC), the
    // "unexpected EOF" that the decoder words by what it had decoded.
    bool ended_inside_chunk() const { return ended_inside_chunk_; }
    // The bytes not yet read, when the source knows them.
    std::optional<std::uint64_t> remaining() const { return in_.remaining(); }

private:
    ImageError eof_inside_chunk();
    ImageResult<void> read_crc(const ChunkHeader& h, std::uint32_t computed);
    // The next bytes of the body in the buffer, at most `left`; an error at
    // the end of the input.
    ImageResult<std::span<const std::uint8_t>> next_piece(std::uint64_t left);

    SizedSource source_;
    InputStream in_;
    bool check_crc_;
    bool ended_inside_chunk_ = false;
};

std::uint32_t crc_of_type(const ChunkType& type);
std::uint32_t crc_update(std::uint32_t crc, std::span<const std::uint8_t> data);

template <class Take>
ImageResult<void> ChunkReader::read_body_pieces(const ChunkHeader& h, Take take) {
    std::uint32_t crc = crc_of_type(h.type);
    for (std::uint64_t left = h.length; left > 0;) {
        auto piece = next_piece(left);
        if (!piece) return std::unexpected(piece.error());
        crc = crc_update(crc, *piece);
        if (auto r = take(*piece); !r) return r;
        in_.consume(piece->size());
        left -= piece->size();
    }
    return read_crc(h, crc);
}

}  // namespace vantrel::png
