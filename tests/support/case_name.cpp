// SPDX-License-Identifier: MIT
#include "support/case_name.hpp"

namespace vantrel::test {

namespace {

// Plain ASCII ranges: the locale plays no part, and a negative char fails all three tests.
bool is_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string byte_word(char c) {
    switch (c) {
        case '.': return "dot";
        case '/': return "slash";
        case '-': return "dash";
        case ' ': return "space";
        case '=': return "eq";
        case '_': return "underscore";
        default: break;
    }
    static constexpr char HEX[] = "0123456789abcdef";
    // Where char is signed, byte 0xE9 is negative and b >> 4 would index before HEX without this
    // cast; with it the word is "xe9".
    const auto b = static_cast<unsigned char>(c);
    return std::string{'x', HEX[b >> 4], HEX[b & 15]};
}

}  // namespace

std::string case_name(std::string_view text) {
    if (text.empty()) return "empty";
    std::string name;
    bool in_run = false;  // the last word is a run of letters and digits
    for (const char c : text) {
        if (is_alnum(c)) {
            // In "a.gif" the dot ends the run, so only the g adds a "_" and the i and f follow
            // directly.
            if (!in_run && !name.empty()) name += '_';
            name += c;
            in_run = true;
        } else {
            if (!name.empty()) name += '_';
            name += byte_word(c);
            in_run = false;
        }
    }
    return name;
}

std::string case_name(const std::vector<std::string>& words) {
    if (words.empty()) return "no_words";
    std::string name;
    for (const std::string& word : words) {
        // An empty word still yields "empty", so no separator is lost: {"-o", ""} becomes
        // "dash_o_empty".
        if (!name.empty()) name += '_';
        name += case_name(word);
    }
    return name;
}

}  // namespace vantrel::test
