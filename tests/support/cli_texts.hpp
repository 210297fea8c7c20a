// SPDX-License-Identifier: MIT
// The texts the command line and validation must print, written out once for
// the unit and the end-to-end tests.
#pragma once

#include <string>

namespace vantrel::test {

inline const std::string HELP_TEXT =
    "vantrel 0.1.1\n"
    "\n"
    "USAGE:\n"
    "    vantrel [OPTIONS] <mode> <input-file>\n"
    "\n"
    "FLAGS:\n"
    "    -h, --help       Prints help information\n"
    "    -V, --version    Prints version information\n"
    "\n"
    "OPTIONS:\n"
    "    -o, --output <output-file>    \n"
    "\n"
    "ARGS:\n"
    "    <mode>          \n"
    "    <input-file>    \n";

inline const std::string M1 = "Invalid image sequence type, must be gif or png_folder";
inline const std::string M2 = "Specified source path does not exist";
inline const std::string M3 =
    "Gif image sequence mode were specified but input path is not a .gif file";
inline const std::string M4 = "Input path should be a directory for png_folder mode";
inline const std::string M5 =
    "Input directory should only contain png files but contains a subdirectory";
inline const std::string M6 = "Input directory should only contain png files";
inline const std::string M7 = "Output file destination does not exist.";

}  // namespace vantrel::test
