// The command line: vantrel <mode> <input-file> [-o <output-file>].
#pragma once

#include <optional>
#include <string>

namespace vantrel {

struct CliArgs {
    std::string mode;                        // valid UTF-8
    std::string input_file;                  // raw bytes
    std::optional<std::string> output_file;  // raw bytes
};

// Parses the process arguments. Prints the help or version text and ends the
// process with status 0, or prints an argument error and ends it with status
// 1, instead of returning, when the command line asks for it.
CliArgs read_cli_args(int argc, const char* const* argv);

}  // namespace vantrel
