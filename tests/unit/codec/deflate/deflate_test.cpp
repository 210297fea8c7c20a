// SPDX-License-Identifier: MIT
#include "codec/deflate/deflate.hpp"
#include "base/cpu.hpp"
#include "support/deflate_input.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/png_oracle.hpp"

namespace vantrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What a walk over our own DEFLATE output sees, besides the data itself
// (which zlib checks).
struct StreamShape {
    int stored = 0;
    int fixed = 0;
    int dynamic = 0;
    unsigned matches = 0;
    unsigned longest = 0;
    unsigned farthest = 0;
    unsigned distance_32768 = 0;
    std::set<unsigned> lengths;    // every match length sent
    std::set<unsigned> distances;  // every match distance sent
    unsigned longest_item_code = 0;    // bits of the longest literal/length code sent
    unsigned longest_symbol_bits = 0;  // a literal, or a match with its distance, in bits
    unsigned longest_pair_bits = 0;    // two symbols in a row in one block
    // Every match in order: where in the input it starts, and its distance.
    std::vector<std::pair<std::size_t, unsigned>> match_starts;
};

// A small DEFLATE reader that decodes the block structure and every symbol,
// recording block kinds and match lengths and distances.
class ShapeReader {
public:
    explicit ShapeReader(const Bytes& data) : data_(data) {}

    std::optional<StreamShape> read() {
        StreamShape shape;
        bool last = false;
        while (!last) {
            last = bits(1) == 1;
            const unsigned type = bits(2);
            if (type == 0) {
                ++shape.stored;
                bit_pos_ = (bit_pos_ + 7) & ~std::size_t{7};
                const unsigned len = bits(16);
                const unsigned nlen = bits(16);
                if ((len ^ nlen) != 0xFFFF) return std::nullopt;
                bit_pos_ += 8 * std::size_t{len};
                position_ += len;
            } else if (type == 1) {
                ++shape.fixed;
                std::vector<unsigned> lit(288), dist(30, 5);
                for (unsigned s = 0; s < 288; ++s) lit[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
                if (!symbols(lit, dist, shape)) return std::nullopt;
            } else if (type == 2) {
                ++shape.dynamic;
                const unsigned hlit = bits(5) + 257;
                const unsigned hdist = bits(5) + 1;
                const unsigned hclen = bits(4) + 4;
                static const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                                   11, 4, 12, 3, 13, 2, 14, 1, 15};
                std::vector<unsigned> cl_lengths(19, 0);
                for (unsigned i = 0; i < hclen; ++i) cl_lengths[order[i]] = bits(3);
                const Table cl = table(cl_lengths);
                std::vector<unsigned> lens;
                while (lens.size() < hlit + hdist) {
                    const int s = decode(cl);
                    if (s < 0) return std::nullopt;
                    if (s < 16) {
                        lens.push_back(static_cast<unsigned>(s));
                    } else if (s == 16) {
                        if (lens.empty()) return std::nullopt;
                        lens.insert(lens.end(), 3 + bits(2), lens.back());
                    } else {
                        lens.insert(lens.end(), s == 17 ? 3 + bits(3) : 11 + bits(7), 0u);
                    }
                }
                if (lens.size() != hlit + hdist) return std::nullopt;
                std::vector<unsigned> lit(lens.begin(), lens.begin() + hlit);
                std::vector<unsigned> dist(lens.begin() + hlit, lens.end());
                if (!symbols(lit, dist, shape)) return std::nullopt;
            } else {
                return std::nullopt;
            }
            if (bit_pos_ > 8 * data_.size()) return std::nullopt;
        }
        return shape;
    }

private:
    unsigned bits(unsigned n) {
        unsigned v = 0;
        for (unsigned i = 0; i < n; ++i, ++bit_pos_) {
            const std::size_t byte = bit_pos_ >> 3;
            const unsigned bit = byte < data_.size() ? (data_[byte] >> (bit_pos_ & 7)) & 1u : 0u;
            v |= bit << i;
        }
        return v;
    }

    // A canonical code as counts per length and the symbols in code order.
    struct Table {
        unsigned count[16] = {};
        std::vector<unsigned> symbols;
    };

    static Table table(const std::vector<unsigned>& lengths) {
        Table t;
        for (unsigned l : lengths) ++t.count[l];
        t.count[0] = 0;
        for (unsigned len = 1; len <= 15; ++len) {
            for (unsigned s = 0; s < lengths.size(); ++s) {
                if (lengths[s] == len) t.symbols.push_back(s);
            }
        }
        return t;
    }

    // Decodes one symbol bit by bit.
    int decode(const Table& t) {
        int code = 0;
        int first = 0;
        int index = 0;
        for (unsigned len = 1; len <= 15; ++len) {
            code |= static_cast<int>(bits(1));
            const int count = static_cast<int>(t.count[len]);
            if (code - first < count) return static_cast<int>(t.symbols[index + code - first]);
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return -1;
    }

    bool symbols(const std::vector<unsigned>& lit_lengths, const std::vector<unsigned>& dist_lengths,
                 StreamShape& shape) {
        const Table lit = table(lit_lengths);
        const Table dist = table(dist_lengths);
        static const unsigned len_base[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27,
                                              31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const unsigned len_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        unsigned previous_bits = 0;
        for (;;) {
            const std::size_t start = bit_pos_;
            const int s = decode(lit);
            if (s < 0 || s > 285) return false;
            shape.longest_item_code = std::max(shape.longest_item_code, static_cast<unsigned>(bit_pos_ - start));
            if (s == 256) return true;
            if (s < 256) {
                ++position_;
                note_symbol(shape, start, previous_bits);
                continue;
            }
            const unsigned length = len_base[s - 257] + bits(len_extra[s - 257]);
            const int d = decode(dist);
            if (d < 0 || d > 29) return false;
            const unsigned extra = d < 4 ? 0 : d / 2 - 1;
            const unsigned base = d < 4 ? d + 1 : ((2u + (d & 1u)) << extra) + 1;
            const unsigned distance = base + bits(extra);
            ++shape.matches;
            shape.longest = std::max(shape.longest, length);
            shape.farthest = std::max(shape.farthest, distance);
            shape.distance_32768 += distance == 32768 ? 1 : 0;
            shape.lengths.insert(length);
            shape.distances.insert(distance);
            note_symbol(shape, start, previous_bits);
            shape.match_starts.emplace_back(position_, distance);
            position_ += length;
            if (bit_pos_ > 8 * data_.size()) return false;
        }
    }

    void note_symbol(StreamShape& shape, std::size_t start, unsigned& previous_bits) const {
        const auto bits = static_cast<unsigned>(bit_pos_ - start);
        shape.longest_symbol_bits = std::max(shape.longest_symbol_bits, bits);
        if (previous_bits > 0) shape.longest_pair_bits = std::max(shape.longest_pair_bits, previous_bits + bits);
        previous_bits = bits;
    }

    const Bytes& data_;
    std::size_t bit_pos_ = 0;
    std::size_t position_ = 0;  // input bytes the symbols so far stand for
};

Bytes bytes_of(const RawBuffer<std::uint8_t>& buffer) {
    return Bytes(buffer.span().begin(), buffer.span().end());
}

Bytes deflate_whole(const Bytes& input) {
    DeflateEncoder encoder;
    deflate_write(encoder, input);
    return bytes_of(encoder.finish());
}

Bytes random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

// Text-like data from a small vocabulary: many short and medium matches at
// all distances, which dynamic codes suit best.
Bytes word_soup(std::size_t n, std::uint32_t seed) {
    static const char* const words[] = {"strip", "frame", "pixel", "alpha", "deflate", "window ",
                                        "the ", "of ", "and ", "animation", "\n", "  ", "png", "gif"};
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < n) {
        const char* w = words[rng() % std::size(words)];
        out.insert(out.end(), w, w + std::strlen(w));
    }
    out.resize(n);
    return out;
}

// A random block repeated with the given period.
Bytes periodic(std::size_t period, std::size_t n, std::uint32_t seed) {
    const Bytes unit = random_bytes(period, seed);
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = unit[i % period];
    return out;
}

// The first and the last length of every length code, and the same for
// distances.
std::vector<unsigned> length_code_ends() {
    return {3,  4,  5,  6,  7,  8,  9,  10, 11, 12,  13,  14,  15,  16,  17,  18,  19,  22,  23,  26,
            27, 30, 31, 34, 35, 42, 43, 50, 51, 58,  59,  66,  67,  82,  83,  98,  99,  114, 115, 130,
            131, 162, 163, 194, 195, 226, 227, 257, 258};
}
std::vector<unsigned> distance_code_ends() {
    std::vector<unsigned> ends = {1, 2, 3, 4};
    for (unsigned c = 4; c < 30; ++c) {
        const unsigned extra = c / 2 - 1;
        const unsigned first = ((2u + (c & 1u)) << extra) + 1;
        ends.push_back(first);
        ends.push_back(first + (1u << extra) - 1);
    }
    return ends;
}

// Copies of every length at the ends of its code, at every distance at the
// ends of its code, each length with several distances: a random piece
// without zero bytes, zeros up to the distance, and the piece again (or, for
// a distance shorter than the length, a piece of the distance's size
// repeated). The zeros share one hash, so the piece's first position is
// still the most recent with its hash when the copy comes.
Bytes copies_at_every_code_end(std::uint32_t seed) {
    std::mt19937 rng(seed);
    const std::vector<unsigned> lengths = length_code_ends();
    const std::vector<unsigned> distances = distance_code_ends();
    Bytes out;
    auto nonzero = [&] { return static_cast<std::uint8_t>(1 + rng() % 255); };
    for (std::size_t k = 0; k < 3 * distances.size(); ++k) {
        const unsigned len = lengths[k % lengths.size()];
        const unsigned dist = distances[k % distances.size()];
        if (dist >= len) {
            const std::size_t start = out.size();
            for (unsigned i = 0; i < len; ++i) out.push_back(nonzero());
            out.resize(out.size() + (dist - len), 0);
            for (unsigned i = 0; i < len; ++i) out.push_back(out[start + i]);
        } else {
            for (unsigned i = 0; i < dist; ++i) out.push_back(nonzero());
            for (unsigned i = 0; i < len; ++i) out.push_back(out[out.size() - dist]);
        }
        // A byte that ends the copy: it differs from the one after the source.
        out.push_back(static_cast<std::uint8_t>(out[out.size() - dist] ^ 0x80));
    }
    return out;
}

// One block in which the rarest length code (lengths 227 to 257, 5 extra
// bits) takes the longest code there is, 15 bits, and goes with the largest
// distances (13 extra bits), right after another match as far back. Two
// random pieces come back after a gap of zeros that puts them 32768 bytes
// back: a match of 258 bytes, then one of 242. Copies of random pieces right
// after themselves (one zero between), whose counts by length code grow like
// the Fibonacci numbers from the longest lengths down, make the lengths'
// Huffman tree deeper than the limit below the weight of the literals (noise
// without matches). `lead` bytes come first, which moves every symbol's
// place in the block by one for each.
Bytes longest_codes(std::size_t lead, std::uint32_t seed) {
    std::mt19937 rng(seed);
    auto nonzero = [&] { return static_cast<std::uint8_t>(1 + rng() % 255); };
    Bytes out;
    for (std::size_t i = 0; i < lead; ++i) out.push_back(nonzero());
    const std::size_t far_start = out.size();
    for (unsigned i = 0; i < 500; ++i) out.push_back(nonzero());
    out.resize(far_start + 32768, 0);
    for (unsigned i = 0; i < 500; ++i) out.push_back(out[far_start + i]);
    out.push_back(0x80);  // the byte after the source is a zero
    std::vector<unsigned> copies;
    unsigned a = 1;
    unsigned b = 2;
    for (const unsigned length : {226u, 194u, 162u, 130u, 114u, 98u, 82u}) {
        copies.insert(copies.end(), a, length);
        const unsigned next = a + b;
        a = b;
        b = next;
    }
    std::shuffle(copies.begin(), copies.end(), rng);
    for (const unsigned length : copies) {
        const std::size_t start = out.size();
        for (unsigned i = 0; i < length; ++i) out.push_back(nonzero());
        out.push_back(0);
        for (unsigned i = 0; i < length; ++i) out.push_back(out[start + i]);
        out.push_back(static_cast<std::uint8_t>(out[start + length] ^ 0x80));
    }
    for (unsigned i = 0; i < 20000; ++i) out.push_back(nonzero());
    return out;
}

void longest_codes_check(const StreamShape& s, std::size_t, std::size_t) {
    EXPECT_EQ(s.dynamic, 1);
    EXPECT_EQ(s.longest_item_code, 15u);
    EXPECT_GE(s.longest_symbol_bits, 15u + 5 + 1 + 13);
    EXPECT_GT(s.longest_pair_bits, 56u);
}

struct StreamCase {
    std::string name;
    std::function<Bytes()> make;
    std::function<void(const StreamShape&, std::size_t input_size, std::size_t output_size)> check;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

void no_check(const StreamShape&, std::size_t, std::size_t) {}

class DeflateStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(DeflateStream, InflatesToInputAndHasExpectedShape) {
    const Bytes input = GetParam().make();
    const Bytes packed = deflate_whole(input);
    EXPECT_EQ(test::inflate_raw(packed), input);
    const std::optional<StreamShape> shape = ShapeReader(packed).read();
    ASSERT_TRUE(shape.has_value()) << "our own stream does not parse";
    EXPECT_LE(shape->farthest, 32768u);
    EXPECT_LE(shape->longest, 258u);
    GetParam().check(*shape, input.size(), packed.size());
}

std::vector<StreamCase> stream_cases() {
    return {
        StreamCase{"Empty", [] { return Bytes{}; },
                   [](const StreamShape& s, std::size_t, std::size_t out) {
                       EXPECT_EQ(s.fixed, 1);
                       EXPECT_EQ(out, 2u);
                   }},
        StreamCase{"OneByte", [] { return Bytes{0x41}; }, no_check},
        StreamCase{"TwoBytes", [] { return Bytes{0x41, 0x41}; }, no_check},
        StreamCase{"ThreeEqualBytes", [] { return Bytes{7, 7, 7}; }, no_check},
        StreamCase{"FourEqualBytes", [] { return Bytes{7, 7, 7, 7}; },
                   [](const StreamShape& s, std::size_t, std::size_t) { EXPECT_EQ(s.matches, 1u); }},
        StreamCase{"RandomGivesStoredBlocks", [] { return random_bytes(300000, 1); },
                   [](const StreamShape& s, std::size_t in, std::size_t out) {
                       EXPECT_GE(s.stored, 5);  // more than 65535 bytes per block cannot be stored
                       EXPECT_EQ(s.fixed + s.dynamic, 0);
                       EXPECT_LE(out, in + in / 1000 + 16);
                   }},
        StreamCase{"ShortRepeatGivesFixedBlock", [] { return Bytes{'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'd'}; },
                   [](const StreamShape& s, std::size_t, std::size_t) {
                       EXPECT_EQ(s.fixed, 1);
                       EXPECT_EQ(s.matches, 1u);
                   }},
        StreamCase{"CopiesAtEveryCodeEnd", [] { return copies_at_every_code_end(31); },
                   [](const StreamShape& s, std::size_t, std::size_t) {
                       for (unsigned len : length_code_ends()) EXPECT_EQ(s.lengths.count(len), 1u) << "length " << len;
                       for (unsigned dist : distance_code_ends()) {
                           EXPECT_EQ(s.distances.count(dist), 1u) << "distance " << dist;
                       }
                   }},
        // The bit buffer near its fullest: a 15-bit code with the most
        // extra bits, in a pair of symbols that the buffer cannot take at
        // once, at either place in their block.
        StreamCase{"LongestCodesWithMostExtraBits", [] { return longest_codes(0, 41); }, longest_codes_check},
        StreamCase{"LongestCodesWithMostExtraBitsOneLater", [] { return longest_codes(1, 41); },
                   longest_codes_check},
        StreamCase{"TextGivesDynamicBlocksAcrossSlides", [] { return word_soup(3000000, 2); },
                   [](const StreamShape& s, std::size_t in, std::size_t out) {
                       EXPECT_GE(s.dynamic, 3);
                       EXPECT_LT(out, in / 3);
                   }},
        StreamCase{"ZerosGiveLongestMatches", [] { return Bytes(2000000, 0); },
                   [](const StreamShape& s, std::size_t, std::size_t out) {
                       EXPECT_EQ(s.longest, 258u);
                       EXPECT_LT(out, 2000000u / 100);
                   }},
        // 2 MB of zeros take under 8000 matches, and the window slides 7
        // times: a block with that few symbols stays open across slides.
        StreamCase{"FewSymbolsKeepOneBlockAcrossSlides", [] { return Bytes(2000000, 0); },
                   [](const StreamShape& s, std::size_t, std::size_t) {
                       EXPECT_EQ(s.stored + s.fixed + s.dynamic, 1);
                   }},
        StreamCase{"PeriodOfWholeWindowUsesDistance32768", [] { return periodic(32768, 1000000, 3); },
                   [](const StreamShape& s, std::size_t in, std::size_t out) {
                       EXPECT_EQ(s.farthest, 32768u);
                       EXPECT_GT(s.distance_32768, 1000u);
                       EXPECT_LT(out, in / 10);
                   }},
        StreamCase{"PeriodBeyondWindowFindsNothing", [] { return periodic(32769, 400000, 4); },
                   [](const StreamShape&, std::size_t in, std::size_t out) {
                       // Every repeat lies one byte too far back to be used.
                       EXPECT_GT(out, in - in / 100);
                   }},
        StreamCase{"StaleCandidatesFarBackAreNotUsed",
                   [] {
                       // A random motif comes back after gaps of zeros, each
                       // time farther back than the window reaches, while the
                       // hash table still holds its last copy: 40000, 65537
                       // and 131073 bytes back (the last two leave the lowest
                       // bit of (distance - 1) >> 15 clear).
                       const Bytes motif = random_bytes(64, 8);
                       Bytes out;
                       for (const std::size_t gap : {std::size_t{0}, std::size_t{40000}, std::size_t{65537},
                                                     std::size_t{131073}}) {
                           out.resize(out.size() + (gap == 0 ? 0 : gap - motif.size()), 0);
                           out.insert(out.end(), motif.begin(), motif.end());
                       }
                       out.resize(out.size() + 1000, 0);
                       return out;
                   },
                   [](const StreamShape& s, std::size_t, std::size_t) {
                       // Only the zeros match, close by; the motif is sent
                       // as literals every time.
                       EXPECT_GT(s.matches, 100u);
                       EXPECT_LT(s.farthest, 1000u);
                   }},
        StreamCase{"MixedSectionsChangeBlockKinds",
                   [] {
                       Bytes out = word_soup(200000, 5);
                       const Bytes noise = random_bytes(150000, 6);
                       out.insert(out.end(), noise.begin(), noise.end());
                       out.insert(out.end(), 100000, 0xEE);
                       const Bytes text = word_soup(200000, 7);
                       out.insert(out.end(), text.begin(), text.end());
                       return out;
                   },
                   [](const StreamShape& s, std::size_t, std::size_t) {
                       EXPECT_GE(s.stored, 1);
                       EXPECT_GE(s.dynamic, 2);
                   }}};
}

INSTANTIATE_TEST_SUITE_P(Inputs, DeflateStream, ::testing::ValuesIn(stream_cases()),
                         [](const ::testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

// Runs of random bytes with random lengths up to 600: matches of every
// length that end anywhere, many of them past the group of positions whose
// candidates were looked up with theirs.
Bytes random_runs(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < n) out.insert(out.end(), 1 + rng() % 600, static_cast<std::uint8_t>(rng() % 4));
    out.resize(n);
    return out;
}

// Random bytes with copies of 40 to 90 bytes from anywhere in the last 32 KiB
// between them: matches at all distances, shorter and longer than a group of
// positions, that end at every offset of a piece and of a group.
Bytes copies_of_40_to_90(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out = random_bytes(4096, seed + 1);
    while (out.size() < n) {
        const std::size_t len = 40 + rng() % 51;
        const std::size_t back = len + rng() % (std::min<std::size_t>(out.size(), 32768) - len);
        for (std::size_t i = 0; i < len; ++i) out.push_back(out[out.size() - back]);
        for (std::size_t i = rng() % 3; i > 0; --i) out.push_back(static_cast<std::uint8_t>(rng()));
    }
    out.resize(n);
    return out;
}

// Sections of runs and of noise, one after the other, with lengths from the
// table (cycled). The encoder picks its loop per stretch of a few KiB from
// how the parse went before: stretches inside a long section of runs (few
// symbols per byte) take the one-position-at-a-time loop, those inside a
// long section of noise (a literal per byte) the grouped one, and the
// section boundaries fall at all offsets of a piece, a group, a stretch, a
// block and a window slide. Runs are 1 to 300 equal bytes, so matches there
// are both shorter and longer than the stretch of a match's inner positions
// that the plain loop enters; a few copies of earlier noise come back as
// long matches among the literals.
Bytes runs_and_noise(std::size_t n, const std::vector<std::size_t>& lengths, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out;
    for (std::size_t k = 0; out.size() < n; ++k) {
        const std::size_t len = lengths[k % lengths.size()];
        const std::size_t end = out.size() + len;
        if (k % 2 == 0) {
            while (out.size() < end) out.insert(out.end(), 1 + rng() % 300, static_cast<std::uint8_t>(rng() % 3));
        } else {
            while (out.size() < end) {
                if (rng() % 64 == 0 && out.size() > 1000) {
                    const std::size_t from = out.size() - 1 - rng() % std::min<std::size_t>(out.size() - 200, 30000);
                    for (std::size_t i = 0; i < 100; ++i) out.push_back(out[from - 100 + i]);
                } else {
                    out.push_back(static_cast<std::uint8_t>(rng()));
                }
            }
        }
        out.resize(end);
    }
    out.resize(n);
    return out;
}

// Sections of noise (a literal per byte) and of short copies (5 to 9 bytes
// from up to 3000 back, each followed by a random byte: about 4 bytes per
// symbol), one after the other, with lengths from the table (cycled). Both
// take the grouped loop; where the parse reaches a stretch, it picks long
// groups after noise and short ones after the copies, so that the length
// of the groups changes at stretches, and the section boundaries fall at
// all offsets of a piece, a group of either length and a stretch.
Bytes dense_and_sparse(std::size_t n, const std::vector<std::size_t>& lengths, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out = random_bytes(3000, seed + 1);
    for (std::size_t k = 0; out.size() < n; ++k) {
        const std::size_t end = out.size() + lengths[k % lengths.size()];
        while (out.size() < end) {
            if (k % 2 == 1) {
                const std::size_t back = 1 + rng() % 3000;
                for (std::size_t i = 5 + rng() % 5; i > 0; --i) out.push_back(out[out.size() - back]);
            }
            out.push_back(static_cast<std::uint8_t>(rng()));
        }
        out.resize(end);
    }
    out.resize(n);
    return out;
}

// `head` bytes of a given kind followed by `tail` bytes of the other, as the
// last bytes of the input: the end comes inside a stretch that the loop
// chosen for the head still parses.
Bytes head_and_tail(bool runs_first, std::size_t head, std::size_t tail) {
    const Bytes runs = random_runs(head + tail, 23);
    const Bytes noise = random_bytes(head + tail, 24);
    const Bytes& first = runs_first ? runs : noise;
    const Bytes& second = runs_first ? noise : runs;
    Bytes out(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(head));
    out.insert(out.end(), second.begin(), second.begin() + static_cast<std::ptrdiff_t>(tail));
    return out;
}

struct SplitCase {
    std::string name;
    std::function<Bytes()> make;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class DeflateSplit : public ::testing::TestWithParam<SplitCase> {};

// The stream must not depend on how the input was cut into pieces: matches
// are only searched with the full look-ahead present, groups of positions
// are aligned in the input or start where a match ends, the loop is chosen
// where the parse reaches a stretch aligned in the input, and blocks end at
// the same symbols. Pieces of odd sizes also cross the window slides at
// every offset.
TEST_P(DeflateSplit, PiecesOfAnySizeGiveTheSameStream) {
    const Bytes input = GetParam().make();
    const Bytes whole = deflate_whole(input);
    EXPECT_EQ(test::inflate_raw(whole), input);
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{257}, std::size_t{4099},
                              std::size_t{65536}, std::size_t{300001}}) {
        DeflateEncoder encoder;
        for (std::size_t at = 0; at < input.size(); at += piece) {
            const std::size_t n = std::min(piece, input.size() - at);
            deflate_write(encoder, std::span(input).subspan(at, n));
        }
        EXPECT_EQ(bytes_of(encoder.finish()), whole) << "pieces of " << piece;
    }
}

std::vector<SplitCase> split_cases() {
    return {SplitCase{"TextWithNoise",
                                [] {
                                    Bytes input = word_soup(700000, 8);
                                    const Bytes noise = random_bytes(90000, 9);
                                    input.insert(input.begin() + 300000, noise.begin(), noise.end());
                                    return input;
                                }},
                      SplitCase{"RunsOfEveryLength", [] { return random_runs(900000, 17); }},
                      SplitCase{"CopiesOf40To90Bytes", [] { return copies_of_40_to_90(600000, 19); }},
                      SplitCase{"PeriodOfWholeWindow", [] { return periodic(32768, 700000, 18); }},
                      // Long sections: each loop runs over whole stretches.
                      SplitCase{"LongRunsAndNoise",
                                [] { return runs_and_noise(1500000, {40000, 30011, 20000, 50021, 9001, 70003}, 25); }},
                      // Sections about as long as a stretch or shorter, so that
                      // the loop changes at almost every choice.
                      SplitCase{"ShortRunsAndNoise",
                                [] { return runs_and_noise(900000, {4100, 3900, 8191, 2049, 12289, 6000, 517}, 26); }},
                      // A section of noise fills a block with literals close
                      // to where a stretch ends; then the first slide comes
                      // inside a section of runs, the next ones at others.
                      SplitCase{"SwitchesAtBlockEndAndSlides",
                                [] { return runs_and_noise(1200000, {12000, 65530, 184000, 600, 262144, 65535}, 27); }},
                      SplitCase{"DenseAndSparseSymbols",
                                [] {
                                    return dense_and_sparse(800000, {4096, 9000, 3000, 20000, 6000, 13001, 4100},
                                                            28);
                                }},
                      SplitCase{"RunsThenNoiseToTheEnd", [] { return head_and_tail(true, 30000, 2); }},
                      SplitCase{"RunsThenNoiseToTheEndLonger", [] { return head_and_tail(true, 30000, 5000); }},
                      SplitCase{"NoiseThenRunsToTheEnd", [] { return head_and_tail(false, 30000, 700); }},
                      SplitCase{"RunsThenTwoBytes",
                                [] {
                                    Bytes input(50000, 0);
                                    input.push_back(1);
                                    input.push_back(0);
                                    return input;
                                }}};
}

INSTANTIATE_TEST_SUITE_P(Inputs, DeflateSplit, ::testing::ValuesIn(split_cases()),
                         [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

// The vector loops of each processor level must make the very same stream as
// the portable ones, on every input of both tables above, at once and in
// pieces that cross every place where the loops hand over to each other.
class DeflateEveryLevel : public ::testing::TestWithParam<cpu::Level> {};

Bytes deflate_at(cpu::Level level, const Bytes& input, std::size_t piece) {
    DeflateEncoder encoder(level);
    for (std::size_t at = 0; at < input.size(); at += piece) {
        deflate_write(encoder, std::span(input).subspan(at, std::min(piece, input.size() - at)));
    }
    return bytes_of(encoder.finish());
}

TEST_P(DeflateEveryLevel, MakesThePortableStream) {
    const cpu::Level level = GetParam();
    if (level > cpu::detected()) GTEST_SKIP() << "the processor lacks " << cpu::level_name(level);
    std::vector<std::pair<std::string, Bytes>> inputs;
    for (const StreamCase& c : stream_cases()) inputs.emplace_back(c.name, c.make());
    for (const SplitCase& c : split_cases()) inputs.emplace_back(c.name, c.make());
    for (const auto& [name, input] : inputs) {
        const Bytes portable = deflate_at(cpu::Level::Portable, input, input.size() + 1);
        EXPECT_EQ(deflate_at(level, input, input.size() + 1), portable) << name;
        EXPECT_EQ(deflate_at(level, input, 4099), portable) << name << " in pieces of 4099";
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, DeflateEveryLevel, ::testing::ValuesIn(cpu::LEVELS),
                         [](const ::testing::TestParamInfo<cpu::Level>& info) {
                             std::string name(cpu::level_name(info.param));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A match can end where its copy ends while the data goes on repeating with
// a period of 6 bytes or less (the plain loop enters the last 6 positions of
// a match): the position after it then has the same bytes as one of the
// positions just entered at the match's end, and that one,
// the most recent, is its candidate; not an older copy of those bytes, nor
// nothing. Zeros ahead of each case make the stretch take the plain loop.
TEST(DeflateEncoder, AMatchOutlivingItsCopyGoesOnAtThePeriod) {
    std::mt19937 rng(41);
    auto nonzero = [&](std::size_t n) {
        Bytes out(n);
        for (auto& b : out) b = static_cast<std::uint8_t>(1 + rng() % 255);
        return out;
    };
    Bytes input(40000, 0);
    std::vector<std::pair<std::size_t, unsigned>> expected;  // position after the copy, period
    for (unsigned period = 1; period <= 6; ++period) {
        for (const std::size_t motif_size : {std::size_t{5}, std::size_t{60}}) {
            const Bytes motif = nonzero(motif_size);
            const Bytes unit = nonzero(period);
            // The first copy: the motif and one period, ended by a zero.
            input.insert(input.end(), motif.begin(), motif.end());
            input.insert(input.end(), unit.begin(), unit.end());
            input.resize(input.size() + 9000, 0);
            // The second: the motif, then the unit over and over. Its match
            // with the first copy ends after one period.
            expected.emplace_back(input.size() + motif.size() + period, period);
            input.insert(input.end(), motif.begin(), motif.end());
            for (int k = 0; k < 40; ++k) input.insert(input.end(), unit.begin(), unit.end());
            input.resize(input.size() + 9000, 0);
        }
    }
    const Bytes packed = deflate_whole(input);
    ASSERT_EQ(test::inflate_raw(packed), input);
    const std::optional<StreamShape> shape = ShapeReader(packed).read();
    ASSERT_TRUE(shape.has_value());
    for (const auto& [position, period] : expected) {
        const auto it = std::lower_bound(shape->match_starts.begin(), shape->match_starts.end(),
                                         std::pair<std::size_t, unsigned>{position, 0});
        ASSERT_NE(it, shape->match_starts.end());
        EXPECT_EQ(it->first, position) << "no match starts after the copy, period " << period;
        EXPECT_EQ(it->second, period) << "at " << position;
    }
}

TEST(DeflateEncoder, FillsTheWindowThroughInputSpace) {
    const Bytes input = word_soup(1000000, 10);
    DeflateEncoder encoder;
    std::size_t at = 0;
    while (at < input.size()) {
        std::span<std::uint8_t> space = encoder.input_space();
        ASSERT_FALSE(space.empty());
        const std::size_t n = std::min({space.size(), input.size() - at, std::size_t{12345}});
        std::memcpy(space.data(), input.data() + at, n);
        encoder.commit(n);
        at += n;
    }
    EXPECT_EQ(bytes_of(encoder.finish()), deflate_whole(input));
}

// The expected input only decides how the output buffer starts: mapped once
// for the largest stream, or grown from small through the heap and remapping.
TEST(DeflateEncoder, OutputIsTheSameForAnyExpectedInput) {
    // Noise keeps the output over 2 MiB, where the buffer takes huge pages.
    Bytes input = word_soup(1000000, 11);
    const Bytes noise = random_bytes(2500000, 12);
    input.insert(input.end(), noise.begin(), noise.end());
    const Bytes leading = {0x78, 0x9C};
    Bytes expected = leading;
    const Bytes raw = deflate_whole(input);
    expected.insert(expected.end(), raw.begin(), raw.end());
    for (std::size_t expected_input : {std::size_t{0}, std::size_t{1}, input.size() / 3, input.size(),
                                       std::size_t{1} << 48}) {
        DeflateEncoder encoder(leading, expected_input);
        deflate_write(encoder, input);
        EXPECT_EQ(bytes_of(encoder.finish()), expected) << "expecting " << expected_input;
    }
}

TEST(DeflateEncoder, LeadingBytesComeFirst) {
    const Bytes leading = {0x78, 0x9C};
    DeflateEncoder encoder(leading);
    deflate_write(encoder, Bytes(1000, 'x'));
    const Bytes out = bytes_of(encoder.finish());
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 2), leading);
    EXPECT_EQ(test::inflate_raw(Bytes(out.begin() + 2, out.end())), Bytes(1000, 'x'));
}

}  // namespace
}  // namespace vantrel
