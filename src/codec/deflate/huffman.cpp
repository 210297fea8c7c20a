// SPDX-License-Identifier: MIT
// Huffman codes for DEFLATE blocks: optimal length-limited code lengths
// (plain Huffman codes, or package-merge where those are too long),
// canonical codes from lengths, and the run-length coding of code lengths in
// a dynamic block header.
#include "codec/deflate/huffman.hpp"

#include <algorithm>

namespace vantrel::huffman {

namespace {

// The low `len` bits of `code` (len <= 16) in reverse order: the 16 bits
// are reversed by swapping ever larger halves, then moved down.
std::uint32_t reverse_bits(std::uint32_t code, unsigned len) {
    std::uint32_t r = code & 0xFFFFu;
    r = ((r >> 1) & 0x5555u) | ((r & 0x5555u) << 1);
    r = ((r >> 2) & 0x3333u) | ((r & 0x3333u) << 2);
    r = ((r >> 4) & 0x0F0Fu) | ((r & 0x0F0Fu) << 4);
    r = ((r >> 8) & 0x00FFu) | ((r & 0x00FFu) << 8);
    return r >> (16 - len);
}

// Huffman code lengths of the `m` weights in `a`, sorted ascending (m >= 2),
// computed in place (Moffat and Katajainen): a[i] becomes the length of the
// code of the i-th lightest item. Each pass is linear and needs no memory
// besides the array.
void huffman_lengths_in_place(std::uint32_t* a, unsigned m) {
    // Left to right: pair the two lightest of the leaves and the internal
    // nodes made so far; a[next] becomes the weight of the node made at step
    // `next`, and the nodes it took point to it.
    a[0] += a[1];
    unsigned root = 0;
    unsigned leaf = 2;
    for (unsigned next = 1; next < m - 1; ++next) {
        if (leaf >= m || a[root] < a[leaf]) {
            a[next] = a[root];
            a[root++] = next;
        } else {
            a[next] = a[leaf++];
        }
        if (leaf >= m || (root < next && a[root] < a[leaf])) {
            a[next] += a[root];
            a[root++] = next;
        } else {
            a[next] += a[leaf++];
        }
    }
    // Right to left: the depth of each internal node from its parent's.
    a[m - 2] = 0;
    for (unsigned next = m - 2; next-- > 0;) a[next] = a[a[next]] + 1;
    // Right to left: the depths of the leaves, from the count of internal
    // nodes at each depth.
    unsigned available = 1;
    unsigned used = 0;
    unsigned depth = 0;
    int internal = static_cast<int>(m) - 2;
    int next = static_cast<int>(m) - 1;
    while (available > 0) {
        while (internal >= 0 && a[internal] == depth) {
            ++used;
            --internal;
        }
        while (available > used) {
            a[next--] = depth;
            --available;
        }
        available = 2 * used;
        ++depth;
        used = 0;
    }
}

// Optimal code lengths of at most `limit` bits (package-merge) for the `m`
// keys (weight << 9 | symbol) sorted ascending, m >= 2.
void package_merge(const std::uint64_t* keys, unsigned m, unsigned limit, std::uint8_t* lengths) {
    // List d (0 = deepest) is the merged list of denomination level d: the
    // leaves and the pairs of list d - 1, by weight, a leaf first where they
    // weigh the same. It holds at most 2m items (m leaves and at most m
    // pairs of a list of at most 2m). The weights of the list before are
    // all the next one needs; of every list, whether each item is a leaf.
    constexpr std::size_t MOST = 2 * LIT_CODES;
    std::array<std::uint64_t, LIT_CODES> leaf_weight;
    for (unsigned i = 0; i < m; ++i) leaf_weight[i] = keys[i] >> 9;
    std::array<std::array<std::uint64_t, MOST>, 2> weights;
    std::array<std::array<std::uint8_t, MOST>, MAX_CODE_BITS> is_leaf;
    std::copy_n(leaf_weight.begin(), m, weights[0].begin());
    std::fill_n(is_leaf[0].begin(), m, std::uint8_t{1});
    std::size_t size = m;
    for (unsigned d = 1; d < limit; ++d) {
        const std::uint64_t* const prev = weights[(d - 1) & 1].data();
        std::uint64_t* const cur = weights[d & 1].data();
        std::uint8_t* const leaf = is_leaf[d].data();
        const std::size_t pairs = size / 2;
        std::size_t li = 0;
        std::size_t pi = 0;
        std::size_t n = 0;
        while (li < m || pi < pairs) {
            const bool take_leaf =
                pi == pairs || (li < m && leaf_weight[li] <= prev[2 * pi] + prev[2 * pi + 1]);
            if (take_leaf) {
                cur[n] = leaf_weight[li++];
            } else {
                cur[n] = prev[2 * pi] + prev[2 * pi + 1];
                ++pi;
            }
            leaf[n++] = take_leaf ? 1 : 0;
        }
        size = n;
    }
    // Take the 2m - 2 lightest items of the top list and follow the pairs
    // down: every leaf met at a level adds one bit to its code. The leaves of
    // a list prefix are always the lightest leaves.
    std::size_t take = 2 * static_cast<std::size_t>(m) - 2;
    std::array<std::uint8_t, LIT_CODES> sorted_len{};
    for (unsigned d = limit; d-- > 0 && take > 0;) {
        std::size_t leaf_count = 0;
        for (std::size_t i = 0; i < take; ++i) leaf_count += is_leaf[d][i];
        for (std::size_t i = 0; i < leaf_count; ++i) ++sorted_len[i];
        take = 2 * (take - leaf_count);
    }
    for (unsigned i = 0; i < m; ++i) lengths[keys[i] & 0x1FFu] = sorted_len[i];
}

}  // namespace


// Optimal code lengths of at most `limit` bits for the `n` frequencies.
// Symbols of frequency 0 get length 0. At least two symbols get a code, so
// every code is complete and has no zero-length code. The plain Huffman code
// is optimal whenever its longest code fits the limit, which is the common
// case; otherwise package-merge finds the optimal limited code.
void build_lengths(const std::uint32_t* freq, unsigned n, unsigned limit, std::uint8_t* lengths) {
    // Weights (below 2^32) and symbols (below 2^9) in one key, sorted by
    // weight and then symbol.
    std::array<std::uint64_t, LIT_CODES> keys;
    unsigned m = 0;
    for (unsigned s = 0; s < n; ++s) {
        lengths[s] = 0;
        if (freq[s] != 0) keys[m++] = (std::uint64_t{freq[s]} << 9) | s;
    }
    if (m < 2) {
        // One code or none: send two one-bit codes (the used one, if any, and
        // its neighbour), as decoders expect at least one bit per symbol.
        const unsigned used = m == 1 ? static_cast<unsigned>(keys[0] & 0x1FFu) : 0;
        lengths[used] = 1;
        lengths[used == 0 ? 1 : used - 1] = 1;
        return;
    }
    std::sort(keys.begin(), keys.begin() + m);
    std::array<std::uint32_t, LIT_CODES> depth;
    for (unsigned i = 0; i < m; ++i) depth[i] = static_cast<std::uint32_t>(keys[i] >> 9);
    huffman_lengths_in_place(depth.data(), m);
    if (depth[0] <= limit) {
        for (unsigned i = 0; i < m; ++i) lengths[keys[i] & 0x1FFu] = static_cast<std::uint8_t>(depth[i]);
        return;
    }
    package_merge(keys.data(), m, limit, lengths);
}

// Canonical codes for the lengths.
void build_codes(const std::uint8_t* lengths, unsigned n, Code* codes) {
    std::array<std::uint32_t, MAX_CODE_BITS + 2> count{};
    for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
    count[0] = 0;
    std::array<std::uint32_t, MAX_CODE_BITS + 2> next{};
    std::uint32_t code = 0;
    for (unsigned bits = 1; bits <= MAX_CODE_BITS; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    for (unsigned s = 0; s < n; ++s) {
        const unsigned len = lengths[s];
        codes[s].len = len;
        codes[s].bits = len == 0 ? 0 : reverse_bits(next[len]++, len);
    }
}

std::size_t run_length_code(const std::uint8_t* lens, std::size_t total, ClSymbol* out) {
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < total) {
        const std::uint8_t v = lens[i];
        std::size_t run = 1;
        while (i + run < total && lens[i + run] == v) ++run;
        i += run;
        if (v == 0) {
            while (run >= 11) {
                const std::size_t r = std::min<std::size_t>(run, 138);
                out[n++] = {18, static_cast<std::uint8_t>(r - 11)};
                run -= r;
            }
            if (run >= 3) {
                out[n++] = {17, static_cast<std::uint8_t>(run - 3)};
                run = 0;
            }
        } else {
            out[n++] = {v, 0};
            --run;
            while (run >= 3) {
                const std::size_t r = std::min<std::size_t>(run, 6);
                out[n++] = {16, static_cast<std::uint8_t>(r - 3)};
                run -= r;
            }
        }
        while (run > 0) {
            out[n++] = {v, 0};
            --run;
        }
    }
    return n;
}

}  // namespace vantrel::huffman
