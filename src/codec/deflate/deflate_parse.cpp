// SPDX-License-Identifier: MIT
// DeflateEncoder's match finder: the greedy parse of the window into
// literals and matches, collected as the symbols of the open block.
#include "codec/deflate/deflate.hpp"

#include "codec/deflate/deflate_layout.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vantrel {

using namespace deflate_detail;

namespace {

// Hash of the three bytes at the low end of `bytes` (the top byte is shifted
// out before the multiplication).
inline constexpr std::uint32_t HASH_FACTOR = 0x9E3779B1u;
DEFLATE_INNER std::uint32_t hash3(std::uint32_t bytes) {
    return ((bytes << 8) * HASH_FACTOR) >> (32 - HASH_BITS);
}

// Number of equal leading bytes of a and b, at most `limit`; reads up to 15
// bytes past `limit` on both sides.
DEFLATE_INNER std::size_t match_extent_portable(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
    std::size_t n = 0;
    while (n < limit) {
        const std::uint64_t x = load64(a + n) ^ load64(b + n);
        if (x != 0) {
            n += static_cast<std::size_t>(std::countr_zero(x)) >> 3;
            return n < limit ? n : limit;
        }
        const std::uint64_t y = load64(a + n + 8) ^ load64(b + n + 8);
        if (y != 0) {
            n += 8 + (static_cast<std::size_t>(std::countr_zero(y)) >> 3);
            return n < limit ? n : limit;
        }
        n += 16;
    }
    return limit;
}

#if defined(__x86_64__)
// The same, 32 bytes at a time with AVX2; reads up to 31 bytes past `limit`.
// Only the x86-64-v3 build of the parse calls it (and builds it in).
__attribute__((target("arch=x86-64-v3"))) inline std::size_t match_extent_wide(const std::uint8_t* a,
                                                                               const std::uint8_t* b,
                                                                               std::size_t limit) {
    static_assert(PADDING >= 32);
    std::size_t n = 0;
    while (n < limit) {
        const __m256i same = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + n)),
                                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + n)));
        const auto differ = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(same));
        if (differ != 0) {
            n += static_cast<std::size_t>(std::countr_zero(differ));
            return n < limit ? n : limit;
        }
        n += 32;
    }
    return limit;
}
#endif

#if defined(__x86_64__)
// The bytes of 8 positions k = 0 to 7 from the 16 at the first, as hash3
// takes them: 32-bit lane k holds bytes k, k + 1 and k + 2 in its top three
// bytes (lanes 0 to 3 in the low half, 4 to 7 in the high half, from the 16
// bytes broadcast into both halves).
__attribute__((target("arch=x86-64-v3"))) inline __m256i three_byte_lanes(__m256i bytes) {
    const __m256i spread = _mm256_setr_epi8(-1, 0, 1, 2, -1, 1, 2, 3, -1, 2, 3, 4, -1, 3, 4, 5,  //
                                            -1, 4, 5, 6, -1, 5, 6, 7, -1, 6, 7, 8, -1, 7, 8, 9);
    return _mm256_shuffle_epi8(bytes, spread);
}

// hash3 of each of the positions [p, p + count) into `hashes` (count
// rounded up to a multiple of 8), 8 at a time with AVX2; reads up to 15
// bytes past the last position. Only the x86-64-v3
// build of the parse calls it.
__attribute__((target("arch=x86-64-v3"))) inline void hash_positions_wide(const std::uint8_t* p, std::size_t count,
                                                                          std::uint32_t* hashes) {
    const __m256i factor = _mm256_set1_epi32(static_cast<int>(HASH_FACTOR));
    for (std::size_t k = 0; k < count; k += 8) {
        const __m256i bytes = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)));
        const __m256i product = _mm256_mullo_epi32(three_byte_lanes(bytes), factor);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(hashes + k), _mm256_srli_epi32(product, 32 - HASH_BITS));
    }
}

// Turns the count of equal low bits that each of the positions [0, count)
// left in `steps` (0 to 63) into the step the parse takes there: the bytes
// that agree (up to LONG_AGREEMENT) where that is MIN_MATCH or more and the
// candidate is at most WINDOW bytes back, else 1. 32 at a time with AVX2
// (count rounded up to a multiple of 32: both arrays have room for that).
__attribute__((target("arch=x86-64-v3"))) inline void settle_steps_wide(const std::uint32_t* e,
                                                                        std::uint8_t* steps, std::size_t count) {
    static_assert(LONG_AGREEMENT == 7 && MIN_MATCH == 3);
    const __m256i window = _mm256_set1_epi32(static_cast<int>(WINDOW));
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i low_five = _mm256_set1_epi8(0x1F);
    const __m256i short_of_a_match = _mm256_set1_epi8(static_cast<char>(MIN_MATCH - 1));
    // packs works within 128-bit halves: this puts the 32 bytes back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (std::size_t k = 0; k < count; k += 32) {
        __m256i far[4];
        for (unsigned j = 0; j < 4; ++j) {
            far[j] = _mm256_cmpgt_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(e + k + 8 * j)), window);
        }
        const __m256i too_far = _mm256_permutevar8x32_epi32(
            _mm256_packs_epi16(_mm256_packs_epi32(far[0], far[1]), _mm256_packs_epi32(far[2], far[3])), order);
        __m256i* const at = reinterpret_cast<__m256i*>(steps + k);
        // Equal bits / 8 is the bytes that agree, 7 at most (the shift takes
        // 16-bit lanes; the mask drops what it moved in from the byte above).
        const __m256i agree = _mm256_and_si256(_mm256_srli_epi16(_mm256_loadu_si256(at), 3), low_five);
        const __m256i is_match = _mm256_andnot_si256(too_far, _mm256_cmpgt_epi8(agree, short_of_a_match));
        _mm256_storeu_si256(at, _mm256_blendv_epi8(one, agree, is_match));
    }
}
#endif

// The match extension of the parse's build: `Wide` for the x86-64-v3 one.
template <bool Wide>
DEFLATE_INNER std::size_t match_extent(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
#if defined(__x86_64__)
    if constexpr (Wide) return match_extent_wide(a, b, limit);
#endif
    return match_extent_portable(a, b, limit);
}

}  // namespace

template <bool Wide>
DEFLATE_INNER void DeflateEncoder::compress_loop(bool at_end) {
    for (;;) {
        // Away from the end, only positions with a full match length of
        // input ahead are encoded, so a match is never cut short by where an
        // input piece happened to end.
        std::size_t limit = avail_;
        if (!at_end) limit = avail_ >= MAX_MATCH ? avail_ - MAX_MATCH + 1 : 0;
        if (pos_ >= limit) return;
        if (pos_ >= scanned_) {
            // Positions from scanned_ to pos_ lie inside a match that ran
            // past the end of its group: the parse skips them, and only the
            // last few are entered into the table.
            insert_positions(pos_);
            if (pos_ >= stretch_end_) {
                choose_group();
                choose_loop();
            }
            if (plain_) {
                // The plain loop enters positions up to the last one of a
                // match, whose hash reads 2 bytes past the match: those must
                // be input already.
                if (!at_end) limit = limit > 2 ? limit - 2 : 0;
                if (pos_ >= limit) return;
                if (symbol_count_ == BLOCK_SYMBOLS) end_block(false);
                const std::size_t symbols_before = symbol_count_;
                if (at_end) {
                    greedy<true, Wide>(std::min(limit, stretch_end_));
                } else {
                    greedy<false, Wide>(std::min(limit, stretch_end_));
                }
                stretch_symbols_ += symbol_count_ - symbols_before;
                continue;
            }
            const std::size_t group = long_groups_ ? LONG_GROUP : GROUP;
            const auto offset = static_cast<std::size_t>((pos_ - FIRST_POSITION + dropped_) & (group - 1));
            std::size_t end = pos_ + (group - offset);
            if (end > limit) {
                if (!at_end) return;  // wait for the whole group
                end = limit;
            }
            find_candidates<Wide>(end);
            continue;
        }
        if (symbol_count_ == BLOCK_SYMBOLS) end_block(false);
        const std::size_t symbols_before = symbol_count_;
        if (at_end) {
            parse<true, Wide>(scanned_);
        } else {
            parse<false, Wide>(scanned_);
        }
        stretch_symbols_ += symbol_count_ - symbols_before;
    }
}

// Chooses the loop for the stretch that pos_ lies in, from the symbols per
// byte of the parse since the last choice: few symbols mean long matches,
// where the grouped loop would look up every position inside them for
// nothing.
DEFLATE_INNER void DeflateEncoder::choose_loop() {
    const std::size_t parsed = pos_ - stretch_start_;
    plain_ = parsed > 0 && stretch_symbols_ * PLAIN_BYTES_PER_SYMBOL < parsed;
    const std::size_t stretch_offset =
        static_cast<std::size_t>((pos_ - FIRST_POSITION + dropped_) % STRETCH);
    stretch_end_ = pos_ + (STRETCH - stretch_offset);
    stretch_start_ = pos_;
    stretch_symbols_ = 0;
}

// Chooses the length of the grouped loop's groups for the stretch that pos_
// lies in, from the same count as choose_loop (which it precedes). At the
// start of a stream nothing is parsed yet: short groups.
DEFLATE_INNER void DeflateEncoder::choose_group() {
    const std::size_t parsed = pos_ - stretch_start_;
    long_groups_ = parsed > 0 && stretch_symbols_ * DENSE_BYTES_PER_SYMBOL >= parsed;
}

// Enters the last INSERTED_AFTER_MATCH of the positions [scanned_, to) into
// the hash table, in order: the rest of a match that ran past its group.
DEFLATE_INNER void DeflateEncoder::insert_positions(std::size_t to) {
    const std::uint8_t* const w = window_.data();
    std::uint32_t* const head = head_.data();
    for (std::size_t p = std::max(scanned_, to - INSERTED_AFTER_MATCH); p < to; ++p) {
        head[hash3(static_cast<std::uint32_t>(load64(w + p)))] = static_cast<std::uint32_t>(p);
    }
    scanned_ = to;
}

// Enters the positions [scanned_, end) into the hash table in order and
// notes for each its one candidate: the distance back to it (in entries_)
// and the step the parse takes from there (in steps_): 1 for a literal,
// or the length of the match when the candidate is within the window and
// agrees in MIN_MATCH bytes or more, counted up to LONG_AGREEMENT (which then
// stands for "that many or more"). No step depends on whether earlier
// positions were matched, so the loop runs without branches. Steps and
// distances are kept apart so that the parse takes a step with a load and
// an add, without a shift between them.
template <bool Wide>
DEFLATE_INNER void DeflateEncoder::find_candidates(std::size_t end) {
    const std::uint8_t* const w = window_.data();
    std::uint32_t* const head = head_.data();
    std::uint32_t* const e = entries_.data();
    std::uint8_t* const steps = steps_.data();
    const std::size_t base = scanned_;
    // The step for each count of trailing zero bits of the difference: a
    // candidate that agrees in k bytes (k up to LONG_AGREEMENT) leaves 8k to
    // 8k + 7 zero bits; one too far back has bit 0 set and gets a step of 1.
    // All 64 bits zero (8 bytes agree) also stands for LONG_AGREEMENT.
    static constexpr std::array<std::uint8_t, 65> STEP = [] {
        std::array<std::uint8_t, 65> table{};
        for (unsigned zeros = 0; zeros <= 64; ++zeros) {
            const unsigned agree = std::min<unsigned>(zeros / 8, LONG_AGREEMENT);
            table[zeros] = static_cast<std::uint8_t>(agree >= MIN_MATCH ? agree : 1u);
        }
        return table;
    }();
    // The table slot of the position this far ahead is fetched into the
    // cache early, so that its load does not hold up the loop; its hash
    // reads bytes up to 8 past it, within the window's padding.
    static constexpr std::size_t FETCH_AHEAD = 16;
    static_assert(FETCH_AHEAD + 8 <= PADDING);
#if defined(__x86_64__)
    if constexpr (Wide) {
        // The hashes of the group (and of the positions whose slots are
        // fetched ahead) come first, 8 at a time; then the loop through the
        // table, which notes each candidate's count of equal low bits; then
        // those become steps, 32 at a time, with the candidates too far back
        // taking a step of 1. The loop then does neither the hash, nor the
        // look-up of the step, nor the check of the distance.
        static_assert(FETCH_AHEAD % 8 == 0 && FETCH_AHEAD + 15 <= PADDING && LONG_GROUP % 32 == 0);
        const std::size_t count = end - base;
        std::array<std::uint32_t, LONG_GROUP + FETCH_AHEAD> hashes;  // room for the rounding up
        hash_positions_wide(w + base, count + FETCH_AHEAD, hashes.data());
#pragma GCC unroll 4
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t p = base + k;
            const std::uint32_t h = hashes[k];
            __builtin_prefetch(head + hashes[k + FETCH_AHEAD], 1);
            const std::uint32_t cand = head[h];
            head[h] = static_cast<std::uint32_t>(p);
            e[k] = static_cast<std::uint32_t>(p - cand);
            // The top bit stands for the eighth byte's agreement: a difference
            // never 0 needs no branch for that case, and 63 equal bits count
            // as the 7 bytes of LONG_AGREEMENT.
            const std::uint64_t diff = (load64(w + cand) ^ load64(w + p)) | (std::uint64_t{1} << 63);
            steps[k] = static_cast<std::uint8_t>(std::countr_zero(diff));
        }
        settle_steps_wide(e, steps, count);
        batch_start_ = base;
        scanned_ = end;
        return;
    }
#endif
#pragma GCC unroll 4
    for (std::size_t p = base; p < end; ++p) {
        const std::uint64_t here = load64(w + p);
        const std::uint32_t h = hash3(static_cast<std::uint32_t>(here));
        __builtin_prefetch(head + hash3(static_cast<std::uint32_t>(load64(w + p + FETCH_AHEAD))), 1);
        const std::uint32_t cand = head[h];
        head[h] = static_cast<std::uint32_t>(p);
        const std::uint64_t dist = p - cand;
        // Some bit among the lowest four when the candidate is too far back
        // (dist > WINDOW; dist is below 2^19).
        static_assert(WINDOW == 1u << 15 && CAPACITY <= 1u << 19);
        const std::uint64_t far = (dist - 1) >> 15;
        const std::uint64_t diff = (load64(w + cand) ^ here) | far;
        e[p - base] = static_cast<std::uint32_t>(dist);
        steps[p - base] = STEP[static_cast<unsigned>(std::countr_zero(diff))];
    }
    batch_start_ = base;
    scanned_ = end;
}

// Greedy parse of the candidates found, from pos_ up to `end`: a candidate
// within the window that agrees in MIN_MATCH bytes or more is taken at once
// as a match, with its full length, and the parse goes on after it.
template <bool AtEnd, bool Wide>
DEFLATE_INNER void DeflateEncoder::parse(std::size_t end) {
    const std::uint8_t* const w = window_.data();
    const std::uint32_t* const e = entries_.data();
    const std::uint8_t* const steps = steps_.data();
    // One base for both histograms spares the walk a register.
    std::uint32_t* const freq = freq_.data();
    std::uint32_t* sym = symbols_.data() + symbol_count_;
    std::uint32_t* const sym_end = symbols_.data() + BLOCK_SYMBOLS;
    // The walk keeps its place as an index into the entries, the shortest
    // chain from one symbol to the next: load a byte, add.
    std::size_t i = pos_ - batch_start_;
    const std::size_t stop = end - batch_start_;
    const std::uint8_t* const wb = w + batch_start_;
    // Each symbol takes at least one position, so while the block has room
    // for one symbol per position left, the walk need not check the room.
    auto walk = [&](auto check_room) __attribute__((always_inline)) {
        while (i < stop && (!check_room || sym != sym_end)) {
            std::uint32_t len = steps[i];
            const std::uint32_t v = e[i];
            if constexpr (AtEnd) {
                len = static_cast<std::uint32_t>(std::min<std::size_t>(len, avail_ - batch_start_ - i));
                if (len < MIN_MATCH) len = 1;
            }
            if (len == LONG_AGREEMENT) {
                std::size_t max_len = MAX_MATCH;
                if constexpr (AtEnd) max_len = std::min(MAX_MATCH, avail_ - batch_start_ - i);
                len += static_cast<std::uint32_t>(match_extent<Wide>(
                    wb + i - v + LONG_AGREEMENT, wb + i + LONG_AGREEMENT, max_len - LONG_AGREEMENT));
            }
            // All ones for a match, as a mask: literals and matches
            // alternate unpredictably.
            const std::uint32_t is_match =
                static_cast<std::uint32_t>(static_cast<std::int32_t>(MIN_MATCH - 1 - len) >> 31);
            const std::uint32_t dist = v & is_match;
            const std::uint32_t literal = wb[i];
            const std::uint32_t item = literal ^ ((literal ^ (256 - MIN_MATCH + len)) & is_match);
            sym = emit_symbol(sym, item, dist, freq);
            i += len;
        }
    };
    if (static_cast<std::size_t>(sym_end - sym) >= stop - i) {
        walk(std::false_type{});
    } else {
        walk(std::true_type{});
    }
    pos_ = batch_start_ + i;
    symbol_count_ = static_cast<std::size_t>(sym - symbols_.data());
}

namespace {

// The slot of a position and the candidate it holds.
struct Lookup {
    std::uint32_t slot;
    std::uint32_t cand;
};

// Enters the last PLAIN_INSERTED_AFTER_MATCH positions of the match [p,
// match_end) into the hash table, in order; all of a shorter one. A fixed
// count, which the processor need not guess. Where the
// PLAIN_INSERTED_AFTER_MATCH positions before p are input (p >=
// full_history), the positions match_end - PLAIN_INSERTED_AFTER_MATCH up to
// the match's last are entered: those before p are in the table already, as
// most recent of their hashes (every symbol before enters at least its own
// last PLAIN_INSERTED_AFTER_MATCH positions), so entering them again in
// order changes nothing.
//
// Returns the slot of match_end, where the parse goes on, and its candidate
// once these are entered. The slot is read before the stores, and the
// candidate taken from the positions entered where one of them has the same
// slot: the read then never waits for the stores, nor is it undone when the
// processor finds it ran ahead of a store to the same slot. One load gives
// the bytes of all six hashes.
DEFLATE_INNER Lookup enter_match_end(std::uint32_t* head, const std::uint8_t* w, std::size_t p, std::size_t match_end,
                                     std::size_t full_history) {
    constexpr std::size_t N = PLAIN_INSERTED_AFTER_MATCH;
    static_assert(N + 2 <= 8);
    if (p >= full_history) [[likely]] {
        const std::size_t first = match_end - N;
        const auto at = static_cast<std::uint32_t>(first);
        const std::uint64_t bytes = load64(w + first);
        std::uint32_t next;
        if constexpr (N + 3 <= 8) {
            next = hash3(static_cast<std::uint32_t>(bytes >> (8 * N)));
        } else {
            next = hash3(static_cast<std::uint32_t>(load64(w + match_end)));
        }
        const std::uint32_t in_table = head[next];
        std::array<std::uint32_t, N> slot;
#pragma GCC unroll 8
        for (unsigned k = 0; k < N; ++k) slot[k] = hash3(static_cast<std::uint32_t>(bytes >> (8 * k)));
        // The last entered position with the same slot, or 0 (no position is
        // 0) where there is none, found without the table's value: only the
        // last select waits for its load. Without a branch: where matches
        // are short, whether one of the positions has the same slot is hard
        // to guess.
        static_assert(GUARD > 0, "every position is above 0");
        std::uint32_t entered = 0;
#pragma GCC unroll 8
        for (unsigned k = 0; k < N; ++k) {
            head[slot[k]] = at + k;
            entered = slot[k] == next ? at + k : entered;
        }
        return {next, entered != 0 ? entered : in_table};
    }
    // Near the start of the input: the places past the match's end are
    // taken by its last position again.
    const std::uint32_t next = hash3(static_cast<std::uint32_t>(load64(w + match_end)));
    const std::size_t first = std::max(p + 1, match_end - N);
    const std::size_t last = match_end - 1;
    for (std::size_t k = 0; k < N; ++k) {
        const std::size_t at = std::min(first + k, last);
        head[hash3(static_cast<std::uint32_t>(load64(w + at)))] = static_cast<std::uint32_t>(at);
    }
    return {next, head[next]};
}

}  // namespace

// Greedy parse from pos_ up to `end`, one position at a time, for data
// with long matches: the position is entered into the hash table in place of
// its one candidate, and when that candidate is within the window and agrees
// in MIN_MATCH bytes or more, the match is extended and taken at once, and
// the last positions inside it are entered; otherwise the byte is a
// literal. At the end of the input (AtEnd) a match is cut at the last byte,
// and one left shorter than MIN_MATCH is a literal.
template <bool AtEnd, bool Wide>
DEFLATE_INNER void DeflateEncoder::greedy(std::size_t end) {
    const std::uint8_t* const w = window_.data();
    std::uint32_t* const head = head_.data();
    std::uint32_t* const freq = freq_.data();
    std::uint32_t* sym = symbols_.data() + symbol_count_;
    std::uint32_t* const sym_end = symbols_.data() + BLOCK_SYMBOLS;
    std::size_t p = pos_;
    // Before the first slide, the bytes before FIRST_POSITION are no input.
    const std::size_t full_history =
        dropped_ > 0 ? GUARD + PLAIN_INSERTED_AFTER_MATCH : FIRST_POSITION + PLAIN_INSERTED_AFTER_MATCH;
    // The slot of the position and the candidate in it; a literal hands the
    // next position's, loaded ahead, to the next round.
    std::uint32_t h = hash3(static_cast<std::uint32_t>(load64(w + p)));
    std::uint32_t cand = head[h];
    while (p < end && sym != sym_end) {
        head[h] = static_cast<std::uint32_t>(p);
        // The next position's slot and candidate, loaded before the branch
        // below is settled: after a literal the next round need not wait for
        // them. (Loaded after the store above, so that a next position with
        // the same hash finds this one.)
        const std::uint32_t next_h = hash3(static_cast<std::uint32_t>(load64(w + p + 1)));
        const std::uint32_t next_cand = head[next_h];
        const std::size_t dist = p - cand;
        // The candidate's bytes are read only when it is near: those of one
        // far back are often out of the cache, and the literal would wait
        // for them.
        std::uint64_t diff = 1;
        if (dist <= WINDOW) diff = load64(w + cand) ^ load64(w + p);
        if ((diff & 0xFFFFFFu) == 0) {
            std::size_t max_len = MAX_MATCH;
            if constexpr (AtEnd) max_len = std::min(MAX_MATCH, avail_ - p);
            std::size_t len = 8;
            if constexpr (Wide) {
                // One 32-byte compare settles most matches, with no branch
                // on whether they reach 8 bytes.
                len = match_extent<Wide>(w + cand, w + p, max_len);
            } else if (diff != 0) {
                len = static_cast<std::size_t>(std::countr_zero(diff)) >> 3;
            } else if (max_len > 8) {
                len += match_extent<Wide>(w + cand + 8, w + p + 8, max_len - 8);
            }
            if constexpr (AtEnd) len = std::min(len, max_len);
            if (len == MAX_MATCH) {
                // Runs of the longest matches are common; the processor
                // guesses this branch and goes on to the next position
                // without waiting for the last compare.
                len = MAX_MATCH;
                asm("" : "+r"(len));
            }
            if (!AtEnd || len >= MIN_MATCH) {
                sym = emit_symbol(sym, static_cast<std::uint32_t>(256 - MIN_MATCH + len),
                                  static_cast<std::uint32_t>(dist), freq);
                const std::size_t match_end = p + len;
                const Lookup next = enter_match_end(head, w, p, match_end, full_history);
                p = match_end;
                h = next.slot;
                cand = next.cand;
                continue;
            }
        }
        sym = emit_literal(sym, w[p], freq);
        ++p;
        h = next_h;
        cand = next_cand;
    }
    pos_ = scanned_ = p;
    symbol_count_ = static_cast<std::size_t>(sym - symbols_.data());
}

// The builds of the parse for each processor level: the loops above are
// built into each.
void DeflateEncoder::compress_portable(bool at_end) { compress_loop<false>(at_end); }

#if defined(__x86_64__)
__attribute__((target("arch=x86-64-v3"), flatten)) void DeflateEncoder::compress_x86_64_v3(bool at_end) {
    compress_loop<true>(at_end);
}
#else
void DeflateEncoder::compress_x86_64_v3(bool at_end) { compress_loop<false>(at_end); }
#endif

}  // namespace vantrel
