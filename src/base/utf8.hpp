// SPDX-License-Identifier: MIT
// UTF-8 on byte strings: validity, the lossy rendering of invalid bytes, and
// decoding into code points. Every reader of UTF-8 in the program uses these.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel::utf8 {

// Whether bytes form valid UTF-8.
bool is_valid(std::string_view bytes);

// UTF-8 text with each invalid sequence replaced by U+FFFD: a sequence cut
// short or broken off counts once, for the longest prefix that could have
// started a valid one.
std::string lossy(std::string_view bytes);

// The code points of the text, an invalid sequence read as U+FFFD.
std::u32string code_points(std::string_view bytes);

// The length in bytes of the first character: a valid sequence, or the
// bytes one replacement stands for; 0 for the empty text.
std::size_t first_character_size(std::string_view bytes);

}  // namespace vantrel::utf8
