// SPDX-License-Identifier: MIT
#include "codec/png/png_chunks.hpp"

#include <algorithm>
#include <cstring>

#include "base/utf8.hpp"
#include "codec/deflate/crc32.hpp"
#include "codec/png/png_errors.hpp"

namespace vantrel::png {
namespace {

// Input flows from the source through SizedSource, which stops at the byte count known when it was
// wrapped, into the buffered stream that ChunkReader walks. The reader must be driven in file
// order: signature, then for each chunk its header and body, the CRC being read as the last step
// of the body. Input ending in a body or CRC goes through eof_inside_chunk, whose flag lets the
// decoder tell it from input ending in the signature or a header; the error itself is the same.
ImageError eof_error() {
    return decoding_error(text::UNEXPECTED_EOF);
}

}  // namespace

std::expected<std::size_t, OsError> SizedSource::read_some(std::span<std::uint8_t> dst) {
    if (left_) dst = dst.first(static_cast<std::size_t>(std::min<std::uint64_t>(dst.size(), *left_)));
    if (dst.empty()) return 0;
    auto n = source_.read_some(dst);
    // Only bytes really delivered are deducted, so a short read keeps the rest of the allowance.
    // At 0 left, reads return 0 without asking the source again.
    if (n && left_) *left_ -= *n;
    return n;
}

std::string type_name(const ChunkType& type) {
    return utf8::lossy(std::string_view(reinterpret_cast<const char*>(type.data()), 4));
}

std::uint32_t crc_update(std::uint32_t crc, std::span<const std::uint8_t> data) {
    return crc32_update(crc, data);
}

std::uint32_t crc_of_type(const ChunkType& type) {
    return crc_update(0, type);
}

ImageError ChunkReader::eof_inside_chunk() {
    ended_inside_chunk_ = true;
    return eof_error();
}

ImageResult<void> ChunkReader::read_signature() {
    std::array<std::uint8_t, 8> sig{};
    auto got = in_.read(sig);
    if (!got) return std::unexpected(ImageError::io(got.error()));
    if (*got < sig.size()) return std::unexpected(eof_error());
    if (sig != SIGNATURE) return std::unexpected(decoding_error(text::INVALID_SIGNATURE));
    return {};
}

ImageResult<ChunkHeader> ChunkReader::read_header() {
    std::array<std::uint8_t, 8> b{};
    auto n = in_.read(b);
    if (!n) return std::unexpected(ImageError::io(n.error()));
    if (*n < b.size()) return std::unexpected(eof_error());
    ChunkHeader h;
    h.length = be32(b.data());
    std::memcpy(h.type.data(), b.data() + 4, 4);
    return h;
}

ImageResult<void> ChunkReader::read_crc(const ChunkHeader& h, std::uint32_t computed) {
    std::array<std::uint8_t, 4> b{};
    auto n = in_.read(b);
    if (!n) return std::unexpected(ImageError::io(n.error()));
    // The four bytes are consumed even when checking is off, since the next header starts right
    // after them.
    if (*n < b.size()) return std::unexpected(eof_inside_chunk());
    if (const std::uint32_t stored = be32(b.data()); check_crc_ && stored != computed)
        return std::unexpected(crc_error(type_name(h.type), stored, computed));
    return {};
}

ImageResult<std::span<const std::uint8_t>> ChunkReader::next_piece(std::uint64_t left) {
    auto avail = in_.peek();
    if (!avail) return std::unexpected(ImageError::io(avail.error()));
    if (avail->empty()) return std::unexpected(eof_inside_chunk());
    // The buffer may already hold the CRC and later chunks: with 100 bytes buffered and 30 left,
    // just 30 are handed out. Nothing is consumed here; read_body_pieces does that once the piece
    // is used.
    return avail->first(static_cast<std::size_t>(std::min<std::uint64_t>(avail->size(), left)));
}

ImageResult<std::size_t> ChunkReader::read_body(const ChunkHeader& h, std::span<std::uint8_t> keep) {
    std::size_t kept = 0;
    auto r = read_body_pieces(h, [&](std::span<const std::uint8_t> piece) -> ImageResult<void> {
        // Once `keep` is full, k is 0 and pieces are still read, so that the CRC covers the whole
        // body.
        const std::size_t k = std::min(piece.size(), keep.size() - kept);
        if (k > 0) std::memcpy(keep.data() + kept, piece.data(), k);
        kept += k;
        return {};
    });
    if (!r) return std::unexpected(r.error());
    return kept;
}

}  // namespace vantrel::png
