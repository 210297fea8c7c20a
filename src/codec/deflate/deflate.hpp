// SPDX-License-Identifier: MIT
// A raw DEFLATE compressor with one fixed set of fast settings.
//
// Matching: a 32 KiB window; at every position the hash of the next 3 bytes
// selects one slot of a single-entry table that holds the most recent earlier
// position with that hash. That one candidate is the only one tried: when it
// is at most 32768 bytes back and agrees in at least 3 bytes, the match is
// extended (up to 258 bytes) and taken at once; otherwise the byte is a
// literal. There is no lazy matching.
//
// Two loops do this, each the faster on its own kind of data; the input is
// cut into stretches of 4 KiB (aligned in the input), and where the parse
// first reaches a stretch it picks the loop for it from the symbols per
// byte it took since the previous pick. This depends on the data alone,
// never on how the input arrived.
//
// Where symbols are short (under 8 bytes per symbol), positions are
// entered into the table in groups of 64, or 1024 where symbols are dense
// (aligned in the input, chosen per stretch like the loop). All
// positions of a group, also those inside matches, are entered and their
// candidates found in one loop without branches, before a second loop walks
// them greedily. This keeps the processor from guessing at every byte
// whether a match starts there. A match that runs past the end of its group
// skips the look-up of the rest of its positions; of those, the last 8 are
// still entered, so that what follows the match finds its most recent copy.
//
// Where matches are long (8 bytes per symbol or more), the plain loop goes
// one position at a time and only looks up the positions where a symbol
// starts; of the positions inside a match it enters the last 6 (all of a
// shorter one). Its few branches are easy to guess there, and the work
// inside matches, which the grouped loop spends on every position, is
// spared, at the cost of a few more bytes of output.
//
// Working memory: the window, the hash table, the symbols and the code
// table are parts of one allocation, whose pages come in at once (one huge
// page where the system has them) when the encoder is made.
//
// Blocks: the symbols of a block (up to 65535) are collected with their
// histograms; the block is then written as whichever of dynamic Huffman,
// fixed Huffman or stored is smallest. A block ends at a window slide only
// if it may still be stored (its symbols cover two bytes each or fewer);
// others outlive slides and are not stored. Dynamic codes are optimal
// length-limited codes (the Huffman code where it fits the limit, else
// package-merge). Each symbol's bits come from one entry of a table set up
// for the block; they go out through a 64-bit buffer, two symbols at a time
// where they fit.
//
// The match finder is in deflate_parse.cpp and the block writer in
// deflate_block.cpp; each hot loop has a portable and an x86-64-v3 build,
// and the encoder takes the pair for cpu::active(), or for the level it is
// given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/cpu.hpp"
#include "base/memory.hpp"

namespace vantrel {

class DeflateEncoder {
public:
    // `leading` bytes are placed in the output ahead of the DEFLATE data (a
    // zlib header, for instance). `expected_input`, when known, lets the
    // output buffer be mapped once for the largest stream that much input
    // can give (address space only; pages are used as bytes are written).
    // Otherwise it grows as needed, without copying what it holds.
    explicit DeflateEncoder(std::span<const std::uint8_t> leading = {}, std::size_t expected_input = 0);
    // The same with the hot loops built for `level` (or for cpu::detected(),
    // where that is lower): every level makes the same stream.
    DeflateEncoder(cpu::Level level, std::span<const std::uint8_t> leading = {}, std::size_t expected_input = 0);
    DeflateEncoder(DeflateEncoder&&) noexcept = default;
    DeflateEncoder& operator=(DeflateEncoder&&) noexcept = default;
    DeflateEncoder(const DeflateEncoder&) = delete;
    DeflateEncoder& operator=(const DeflateEncoder&) = delete;

    // Writable space at the end of the input window, never empty. Fill a
    // prefix of it and pass its length to commit(); this lets a producer
    // (a row filter, say) write its bytes straight into the window.
    std::span<std::uint8_t> input_space();
    // Makes the first `count` bytes of the last input_space() input and
    // compresses as far as the look-ahead allows.
    void commit(std::size_t count);
    // Compresses the rest, ends the stream with a final block and returns
    // the output (the leading bytes followed by the raw DEFLATE data). A
    // large one keeps its room behind the data, so that resizing it by a few
    // more bytes does not move it. The encoder must not be used afterwards.
    RawBuffer<std::uint8_t> finish();

private:
    // The hot loops' builds for one processor level; loops_for() holds one
    // table of them per level.
    struct Loops {
        void (DeflateEncoder::*compress)(bool at_end);
        void (DeflateEncoder::*end_block)(bool final_block);
        void (DeflateEncoder::*make_room)();
    };
    static const Loops& loops_for(cpu::Level level);

    void compress(bool at_end) { (this->*loops_->compress)(at_end); }
    void end_block(bool final_block) { (this->*loops_->end_block)(final_block); }
    void make_room() { (this->*loops_->make_room)(); }
    // The match finder (deflate_parse.cpp).
    void compress_portable(bool at_end);
    void compress_x86_64_v3(bool at_end);
    template <bool Wide>
    void compress_loop(bool at_end);
    template <bool Wide>
    void find_candidates(std::size_t end);
    void insert_positions(std::size_t to);
    template <bool AtEnd, bool Wide>
    void parse(std::size_t end);
    template <bool AtEnd, bool Wide>
    void greedy(std::size_t end);
    void choose_loop();
    void choose_group();
    // The block writer (deflate_block.cpp).
    void end_block_portable(bool final_block);
    void end_block_x86_64_v3(bool final_block);
    void end_block_loop(bool final_block);
    void start_output(std::span<const std::uint8_t> leading, std::size_t expected_input);
    // The window's slide (deflate.cpp).
    void make_room_portable();
    void make_room_x86_64_v3();
    void make_room_loop();
    void reserve_output(std::size_t bytes);

    const Loops* loops_;
    // The working memory below, in one zero-filled allocation.
    ByteBuffer memory_;
    std::span<std::uint8_t> window_;   // history and look-ahead, with padding
    std::span<std::uint32_t> head_;     // hash -> most recent position, or none
    std::span<std::uint32_t> entries_;  // distance back to the candidate of each position
    std::span<std::uint8_t> steps_;     // step the parse takes from each position
    std::span<std::uint32_t> symbols_;  // literals and matches of the open block
    std::span<std::uint32_t> freq_;     // literal bytes and match lengths, then distance codes
    std::span<std::uint64_t> codes_;    // what each symbol of the open block sends
    std::size_t symbol_count_ = 0;
    std::size_t avail_ = 0;        // bytes held in window_
    std::size_t pos_ = 0;          // next position to encode
    std::size_t scanned_ = 0;      // positions before this are in head_
    std::size_t batch_start_ = 0;  // position of entries_[0]
    std::uint64_t dropped_ = 0;    // input bytes that slides removed from the window
    std::size_t block_start_ = 0;  // window position where the open block starts
    bool block_storable_ = true;   // the open block's bytes are all in the window
    bool plain_ = false;              // the stretch takes the plain loop
    bool long_groups_ = false;        // the stretch takes groups of LONG_GROUP
    std::size_t stretch_start_ = 0;   // position of the last choice of loop
    std::size_t stretch_end_ = 0;     // where the next choice is made
    std::size_t stretch_symbols_ = 0; // symbols since the last choice

    // Bytes before out_len_ are written; the rest is room, never zeroed.
    // The most output room made before the stream needs it.
    static constexpr std::size_t OUTPUT_START_MAX = std::size_t{64} << 20;
    RawBuffer<std::uint8_t> out_{0, Pages::Huge};
    std::size_t out_len_ = 0;
    std::uint64_t bit_buffer_ = 0;
    unsigned bit_count_ = 0;
};

}  // namespace vantrel
