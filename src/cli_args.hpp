// SPDX-License-Identifier: MIT
// The command line: vantrel <mode> <input-file> [-o <output-file>].
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace vantrel {

struct CliArgs {
    std::string mode;                        // valid UTF-8
    std::string input_file;                  // raw bytes
    std::optional<std::string> output_file;  // raw bytes
};

// A text that the command line asks for instead of a run: the help or version
// text (standard output, status 0) or an argument error (standard error,
// status 1). The text holds its final newline.
struct CliText {
    enum class Kind { Help, Version, Error };
    Kind kind;
    std::string text;

    int status() const { return kind == Kind::Error ? 1 : 0; }
};

using CliParse = std::variant<CliArgs, CliText>;

// Parses the process arguments (argv[0] first, when there is one) without
// printing anything. `colour` decides whether argument errors carry colour
// sequences. A mode that is not valid UTF-8, or an unknown long option that is
// not (or is followed by a word that is not), is a fatal error.
CliParse parse_cli_args(std::span<const std::string> argv, bool colour);

// Parses the process arguments. Prints the help or version text and ends the
// process with status 0, or prints an argument error and ends it with status
// 1, instead of returning, when the command line asks for it.
CliArgs read_cli_args(int argc, const char* const* argv);

// Jaro-Winkler similarity of two valid UTF-8 texts, compared by characters;
// `a` is the typed text, `b` the candidate.
double jaro_winkler(std::string_view a, std::string_view b);

// The candidate most similar to `name` when the similarity exceeds 0.8; of
// equally similar candidates the earliest.
std::optional<std::string_view> best_suggestion(std::string_view name,
                                                std::span<const std::string_view> candidates);

}  // namespace vantrel
