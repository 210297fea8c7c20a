// SPDX-License-Identifier: MIT
// The argument parser and the path rules on arbitrary command lines: the input
// is split at zero bytes into words. The first byte holds flags: bit 0 asks
// for colour, bit 1 takes the first word as the invoked name (otherwise it is
// "vantrel"), bit 2 with bit 1 and no further byte gives no arguments at all.
// Every outcome is a parsed command line, a text with its status, or a fatal
// error; nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "base/fatal.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "cli_args.hpp"

namespace {

void check_path(const std::string& path) {
    using namespace vantrel::paths;
    auto ext = extension(path);
    auto name = last_name(path);
    if (ext && (!name || name->size() <= ext->size())) std::abort();
    auto par = parent(path);
    if (par && par->size() > path.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool colour = (data[0] & 1) != 0;
    const bool own_name = (data[0] & 2) != 0;
    std::vector<std::string> words;
    if (!own_name) words.emplace_back("vantrel");
    std::string word;
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[i]));
        }
    }
    if (!(own_name && (data[0] & 4) && size == 1)) words.push_back(word);
    try {
        vantrel::CliParse result = vantrel::parse_cli_args(words, colour);
        if (auto* args = std::get_if<vantrel::CliArgs>(&result)) {
            if (!vantrel::utf8::is_valid(args->mode)) std::abort();
            check_path(args->input_file);
            if (args->output_file) check_path(*args->output_file);
        } else {
            const auto& text = std::get<vantrel::CliText>(result);
            if (text.text.empty() || text.text.back() != '\n') std::abort();
            if (!vantrel::utf8::is_valid(text.text)) std::abort();
        }
    } catch (const vantrel::FatalError& error) {
        if (error.message() != "unexpected invalid UTF-8 code point") std::abort();
    }
    return 0;
}
