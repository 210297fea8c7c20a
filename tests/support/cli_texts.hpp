// SPDX-License-Identifier: MIT
// The texts the command line and validation must print, written out once for
// the unit and the end-to-end tests.
#pragma once

#include <string>

namespace vantrel::test {

// The version the build gives the program (the project version).
inline const std::string VERSION = VANTREL_VERSION;
inline const std::string VERSION_TEXT = "vantrel " + VERSION + "\n";

inline const std::string HELP_TEXT =
    "vantrel " + VERSION + "\n"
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

inline const std::string INVALID_MODE = "Invalid image sequence type, must be gif or png_folder";
inline const std::string SOURCE_MISSING = "Specified source path does not exist";
inline const std::string NOT_A_GIF =
    "Gif image sequence mode were specified but input path is not a .gif file";
inline const std::string NOT_A_DIRECTORY = "Input path should be a directory for png_folder mode";
inline const std::string FOLDER_HAS_NON_FILE =
    "Input directory should only contain png files but contains a subdirectory";
inline const std::string FOLDER_HAS_NON_PNG = "Input directory should only contain png files";
inline const std::string OUTPUT_DIR_MISSING = "Output file destination does not exist.";

}  // namespace vantrel::test
