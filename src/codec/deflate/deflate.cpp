// SPDX-License-Identifier: MIT
// DeflateEncoder's input window, output buffer and the choice of its hot
// loops' builds. The match finder is in deflate_parse.cpp, the block writer
// in deflate_block.cpp.
#include "codec/deflate/deflate.hpp"

#include "base/cpu.hpp"
#include "codec/deflate/deflate_layout.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace vantrel {

using namespace deflate_detail;

// The hot loops shift by variable amounts and count trailing zeros; where
// the processor has the shift and count instructions of BMI1 and BMI2 (and
// AVX2 besides), their x86-64-v3 builds use them, and the slide's pass over
// the hash table takes twice the positions per instruction. x86-64-v2 adds
// nothing they gain by, so it runs the portable builds.
const DeflateEncoder::Loops& DeflateEncoder::loops_for(cpu::Level level) {
    static constexpr Loops PORTABLE = {&DeflateEncoder::compress_portable, &DeflateEncoder::end_block_portable,
                                       &DeflateEncoder::make_room_portable};
    static constexpr Loops X86_64_V3 = {&DeflateEncoder::compress_x86_64_v3, &DeflateEncoder::end_block_x86_64_v3,
                                        &DeflateEncoder::make_room_x86_64_v3};
    static constexpr cpu::PerLevel<Loops> LOOPS(PORTABLE, std::nullopt, X86_64_V3);
    return LOOPS.at(level);
}

namespace {

// The working memory's parts, one after the other, each on a cache line of
// its own.
constexpr std::size_t line_up(std::size_t at) { return (at + 63) & ~std::size_t{63}; }
constexpr std::size_t WINDOW_AT = 0;
constexpr std::size_t HEAD_AT = line_up(WINDOW_AT + CAPACITY + PADDING);
constexpr std::size_t ENTRIES_AT = line_up(HEAD_AT + sizeof(std::uint32_t) * (std::size_t{1} << HASH_BITS));
constexpr std::size_t STEPS_AT = line_up(ENTRIES_AT + sizeof(std::uint32_t) * LONG_GROUP);
constexpr std::size_t SYMBOLS_AT = line_up(STEPS_AT + LONG_GROUP);
constexpr std::size_t FREQ_AT = line_up(SYMBOLS_AT + sizeof(std::uint32_t) * BLOCK_SYMBOLS);
constexpr std::size_t CODES_AT = line_up(FREQ_AT + sizeof(std::uint32_t) * (ITEMS + SLOTS));
constexpr std::size_t PARTS_BYTES = CODES_AT + sizeof(std::uint64_t) * CODE_TABLE_WORDS;
// All of it is asked for as one buffer of its own mapping, whose pages come
// in at once (as one huge page where the system has them) rather than one
// fault per 4 KiB page as the encoder first writes or reads each.
constexpr std::size_t MEMORY_BYTES = std::max(PARTS_BYTES, ByteBuffer::MAPPED_MIN);
static_assert(PARTS_BYTES <= ByteBuffer::MAPPED_MIN, "one huge page holds it all");

}  // namespace

DeflateEncoder::DeflateEncoder(std::span<const std::uint8_t> leading, std::size_t expected_input)
    : DeflateEncoder(cpu::active(), leading, expected_input) {}

DeflateEncoder::DeflateEncoder(cpu::Level level, std::span<const std::uint8_t> leading, std::size_t expected_input)
    : loops_(&loops_for(level)), memory_(MEMORY_BYTES, Commit::AtOnce) {
    // Zero-filled as it comes: a window without stale bytes past the input,
    // every slot of the table at NO_POSITION, no symbol counted.
    static_assert(NO_POSITION == 0);
    std::uint8_t* const base = memory_.data();
    window_ = {base + WINDOW_AT, CAPACITY + PADDING};
    head_ = {reinterpret_cast<std::uint32_t*>(base + HEAD_AT), std::size_t{1} << HASH_BITS};
    entries_ = {reinterpret_cast<std::uint32_t*>(base + ENTRIES_AT), LONG_GROUP};
    steps_ = {base + STEPS_AT, LONG_GROUP};
    symbols_ = {reinterpret_cast<std::uint32_t*>(base + SYMBOLS_AT), BLOCK_SYMBOLS};
    freq_ = {reinterpret_cast<std::uint32_t*>(base + FREQ_AT), ITEMS + SLOTS};
    codes_ = {reinterpret_cast<std::uint64_t*>(base + CODES_AT), CODE_TABLE_WORDS};
    start_output(leading, expected_input);
}

void DeflateEncoder::start_output(std::span<const std::uint8_t> leading, std::size_t expected_input) {
    avail_ = pos_ = scanned_ = batch_start_ = block_start_ = stretch_start_ = stretch_end_ = FIRST_POSITION;
    out_len_ = leading.size();
    // Stored blocks bound the stream: 5 bytes per 65535 input bytes, plus
    // the final block and the bit buffer's slack. The room starts at that
    // bound up to OUTPUT_START_MAX and grows as the stream does, so that a
    // large input that compresses well (a strip that is mostly empty) takes
    // no address space for a bound it never reaches.
    std::size_t room = leading.size() + 8;
    if (expected_input > 0 && expected_input < (std::size_t{1} << 48)) {
        room += std::min(expected_input + 5 * (expected_input / 65535 + 2) + 1024, OUTPUT_START_MAX);
    }
    out_.resize(room);
    if (!leading.empty()) std::memcpy(out_.data(), leading.data(), leading.size());
}

std::span<std::uint8_t> DeflateEncoder::input_space() {
    if (avail_ == CAPACITY) make_room();
    return {window_.data() + avail_, CAPACITY - avail_};
}

void DeflateEncoder::commit(std::size_t count) {
    avail_ += std::min(count, CAPACITY - avail_);
    compress(false);
}

RawBuffer<std::uint8_t> DeflateEncoder::finish() {
    compress(true);
    end_block(true);
    reserve_output(1);
    if (bit_count_ > 0) out_.data()[out_len_++] = static_cast<std::uint8_t>(bit_buffer_);
    bit_buffer_ = 0;
    bit_count_ = 0;
    out_.resize(out_len_);  // keeps the room behind it
    return std::move(out_);
}

// Keeps the last WINDOW bytes before the next position and drops the rest,
// so that fresh input fits behind them.
DEFLATE_INNER void DeflateEncoder::make_room_loop() {
    // The window is full and compressed as far as the look-ahead allows, so
    // pos_ is within MAX_MATCH + LONG_GROUP of CAPACITY, far beyond FIRST_POSITION.
    const std::size_t drop = pos_ - FIRST_POSITION;
    // A stored block copies its bytes from the window, so a block that may
    // be stored must not lose any of them: it ends here. One whose symbols
    // take more than two bytes each on average is far from a stored block's
    // size; it stays open past the slide and is not stored, so that blocks
    // end by their symbol count and not at every slide.
    if (block_storable_ && block_start_ < pos_ - WINDOW) {
        if (symbol_count_ * 2 >= pos_ - block_start_) {
            end_block(false);
        } else {
            block_storable_ = false;
        }
    }
    std::memmove(window_.data() + GUARD, window_.data() + GUARD + drop, avail_ - GUARD - drop);
    avail_ -= drop;
    dropped_ += drop;
    pos_ -= drop;
    // An open block that is not stored keeps no use for its start.
    block_start_ = block_start_ >= GUARD + drop ? block_start_ - drop : GUARD;
    scanned_ -= drop;
    stretch_start_ -= drop;
    stretch_end_ -= drop;
    batch_start_ = scanned_;  // the entries left are all behind pos_
    // Positions that fall off the front become "no position"; so do those
    // that stay in the guard, which are all too far back to be used.
    // Positions are below 2^31, so the difference is negative exactly where
    // the position falls off, and its sign clears it: a form the compiler
    // turns into vector code with SSE2 alone.
    static_assert(CAPACITY < (std::size_t{1} << 31) && NO_POSITION == 0);
    const auto shift = static_cast<std::int32_t>(drop);
    for (std::uint32_t& p : head_) {
        const std::int32_t moved = static_cast<std::int32_t>(p) - shift;
        p = static_cast<std::uint32_t>(moved & ~(moved >> 31));
    }
}

// The builds of the slide for each processor level.
void DeflateEncoder::make_room_portable() { make_room_loop(); }

#if defined(__x86_64__)
__attribute__((target("arch=x86-64-v3"))) void DeflateEncoder::make_room_x86_64_v3() { make_room_loop(); }
#else
void DeflateEncoder::make_room_x86_64_v3() { make_room_loop(); }
#endif

void DeflateEncoder::reserve_output(std::size_t bytes) {
    const std::size_t need = out_len_ + bytes + 8;
    if (out_.size() >= need) return;
    // Doubling costs address space only: the room is not written until the
    // stream reaches it, and a large buffer grows by remapping its pages.
    out_.resize(std::max(need, out_.size() * 2));
}


}  // namespace vantrel
