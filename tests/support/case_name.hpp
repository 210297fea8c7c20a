// SPDX-License-Identifier: MIT
// Names for the cases of parameterized tables, made of what the case holds:
// a file name, a path or the words of a command line, spelled in the letters,
// digits and underscores a test name may hold.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantrel::test {

// Letters and digits as they are; every other byte becomes a word of its own
// ("dot", "slash", "dash", "space", "eq", or "x" and its hex value), words
// joined by "_": "a.gif" is "a_dot_gif". The empty text is "empty".
std::string case_name(std::string_view text);

// The words' names joined by "_"; no words at all is "no_words".
std::string case_name(const std::vector<std::string>& words);

}  // namespace vantrel::test
