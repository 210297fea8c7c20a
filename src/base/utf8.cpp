// SPDX-License-Identifier: MIT
#include "base/utf8.hpp"

namespace vantrel::utf8 {

namespace {

// Decodes UTF-8 one step at a time. The functions that walk a whole text share one loop: step_at
// classifies the bytes at index i, the caller uses the result, and i moves on by the step's size.
// That size is at least 1 even for invalid bytes, so the loops end. The functions differ only in
// what they do with an invalid step.
constexpr char32_t REPLACEMENT = 0xFFFD;

struct Step {
    bool valid;        // a whole, valid sequence starts here
    std::size_t size;  // its length; when invalid, the bytes one replacement stands for
};

// Classifies the UTF-8 sequence that starts at s[i]. An invalid one covers the
// longest prefix that could have started a valid sequence (at least 1 byte).
Step step_at(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return {true, 1};
    std::size_t len;
    // These bounds apply to the second byte only. They are narrowed to refuse overlong forms (E0,
    // F0), surrogates (ED) and values above U+10FFFF (F4).
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return {false, 1};
    }
    // k counts the bytes accepted so far. For E2 82 41 it stops at 2, giving {false, 2}, and 41 is
    // then read afresh as "A".
    std::size_t k = 1;
    for (; k < len && i + k < s.size(); ++k) {
        unsigned char x = b(i + k);
        if (k == 1 ? (x < lo || x > hi) : (x < 0x80 || x > 0xBF)) break;
    }
    return {k == len, k};
}

}  // namespace

bool is_valid(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const Step step = step_at(bytes, i);
        if (!step.valid) return false;
        i += step.size;
    }
    return true;
}

std::string lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Step step = step_at(bytes, i);
        if (step.valid) {
            out.append(bytes.substr(i, step.size));
        } else {
            out.append("\xEF\xBF\xBD");
        }
        i += step.size;
    }
    return out;
}

std::u32string code_points(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Step step = step_at(bytes, i);
        if (step.valid) {
            const auto lead = static_cast<unsigned char>(bytes[i]);
            // The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for sizes 2 to 4.
            // E2 82 AC gives 2, then 0x82, then 0x20AC.
            char32_t cp = step.size == 1 ? lead : lead & (0x7F >> step.size);
            for (std::size_t k = 1; k < step.size; ++k) {
                cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
            }
            out.push_back(cp);
        } else {
            out.push_back(REPLACEMENT);
        }
        i += step.size;
    }
    return out;
}

std::size_t first_character_size(std::string_view bytes) {
    return bytes.empty() ? 0 : step_at(bytes, 0).size;
}

}  // namespace vantrel::utf8
