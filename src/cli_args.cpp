// SPDX-License-Identifier: MIT
#include "cli_args.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "base/console.hpp"
#include "base/exit.hpp"
#include "base/fatal.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"

namespace vantrel {

namespace {

// Turns the process arguments into either a CliArgs or a text to print. A Parser walks the words
// once, passing each to the handler for its form; a handler that returns a text stops the walk,
// and otherwise finish() checks what was collected. Errors about unknown long options draw on a
// similarity score over LONG_NAMES. Parsing itself prints no help, version or argument error text:
// read_cli_args does that and then throws ExitRequest.
constexpr std::string_view APP_NAME = "vantrel";
constexpr std::string_view APP_VERSION = VANTREL_VERSION;
constexpr std::string_view INVALID_UTF8 = "unexpected invalid UTF-8 code point";

// Long option names, in the order they are offered as suggestions.
constexpr std::array<std::string_view, 3> LONG_NAMES = {"help", "version", "output"};

// Pairs each character of a with the first equal, untaken character of b inside the window, then
// averages three shares: matches over each length, and matches found in order. For "ouput" against
// "output" the window is 2 and all 5 characters match, but the last "t" takes position 2 after
// position 4, one transposition: (5/5 + 5/6 + 4/5) / 3 is about 0.878.
double jaro(const std::u32string& a, const std::u32string& b) {
    if (a == b) return 1.0;
    std::size_t a_len = a.size();
    std::size_t b_len = b.size();
    // Two single characters that differ share nothing; this also keeps the
    // window below from going negative.
    if (a_len == 0 || b_len == 0 || (a_len == 1 && b_len == 1)) return 0.0;
    std::size_t window = std::max(a_len, b_len) / 2 - 1;
    std::vector<bool> b_taken(b_len, false);
    double matches = 0.0;
    double transpositions = 0.0;
    std::size_t previous = 0;
    for (std::size_t i = 0; i < a_len; ++i) {
        std::size_t low = i > window ? i - window : 0;
        // When a is much longer than b, low can pass high for the late characters; the inner loop
        // then does not run and they stay unmatched.
        std::size_t high = std::min(b_len - 1, i + window);
        for (std::size_t j = low; j <= high; ++j) {
            if (b_taken[j] || a[i] != b[j]) continue;
            b_taken[j] = true;
            matches += 1.0;
            // A match to the left of the previous one counts as a transposition.
            if (j < previous) transpositions += 1.0;
            previous = j;
            break;
        }
    }
    if (matches == 0.0) return 0.0;
    return (1.0 / 3.0) * ((matches / static_cast<double>(a_len)) +
                          (matches / static_cast<double>(b_len)) +
                          ((matches - transpositions) / matches));
}

// Colour sequences for argument errors; `on` is false when stderr should get
// plain text.
struct Painter {
    bool on;

    // Static, so it ignores `on`; the helpers below test that flag first. The closing reset keeps
    // the colour from running into the text that follows.
    static std::string paint(std::string_view code, std::string_view text) {
        std::string out = "\x1b[";
        out.append(code).append("m").append(text).append("\x1b[0m");
        return out;
    }
    std::string error(std::string_view text) const { return on ? paint("1;31", text) : std::string(text); }
    std::string warning(std::string_view text) const { return on ? paint("33", text) : std::string(text); }
    std::string good(std::string_view text) const { return on ? paint("32", text) : std::string(text); }
};

// The name shown in usage lines: the last component of argv[0] when argv[0]
// is valid UTF-8 and has one, else the application name.
std::string invoked_name(std::span<const std::string> argv) {
    if (argv.empty() || !utf8::is_valid(argv[0])) return std::string(APP_NAME);
    auto name = paths::last_name(argv[0]);
    return std::string(name ? *name : APP_NAME);
}

// The name heading the help and version texts: the application name, unless
// the invoked name holds blanks, which then become dashes.
std::string header_name(std::string_view invoked) {
    // Only the heading is changed: invoked as "my tool", the help text starts with "my-tool" while
    // its usage line still says "my tool".
    if (invoked.find(' ') == std::string_view::npos) return std::string(APP_NAME);
    std::string out(invoked);
    std::replace(out.begin(), out.end(), ' ', '-');
    return out;
}

std::string help_text(std::string_view invoked) {
    std::string out = header_name(invoked);
    out.append(" ").append(APP_VERSION).append("\n");
    out.append("\nUSAGE:\n    ").append(invoked).append(" [OPTIONS] <mode> <input-file>\n");
    out.append(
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
        "    <input-file>    \n");
    return out;
}

std::string version_text(std::string_view invoked) {
    std::string out = header_name(invoked);
    out.append(" ").append(APP_VERSION).append("\n");
    return out;
}

// A lone "-" is too short to count, so it can serve as a positional argument or as the value of
// -o.
bool begins_new_argument(std::string_view word) { return word.size() > 1 && word[0] == '-'; }

// Removes every leading "=" of an attached option value.
std::string attached_value(std::string_view text) {
    // "--output==x" arrives here as "=x" and yields "x". A text that is empty or holds nothing but
    // "=" yields an empty value, which still counts as supplied.
    std::size_t skip = text.find_first_not_of('=');
    return std::string(skip == std::string_view::npos ? std::string_view() : text.substr(skip));
}

// Single use: finish() moves the collected strings out, so run() must be called once per object.
// The words are only viewed through argv_ and must outlive the parser.
class Parser {
public:
    Parser(std::span<const std::string> argv, bool colour)
        : argv_(argv), invoked_(invoked_name(argv)), paint_{colour} {}

    // Starts at 1 to skip the program name. The first text a handler returns wins, so in "gif
    // a.gif extra --help" the surplus word is reported and the help request is not reached.
    CliParse run() {
        for (std::size_t i = 1; i < argv_.size(); ++i) {
            const std::string& word = argv_[i];
            // This comes before the other tests because a bare -o or --output claims the next
            // word, unless that word looks like an option.
            if (output_pending_) {
                output_pending_ = false;
                if (!begins_new_argument(word)) {
                    output_value_ = word;
                    continue;
                }
                // The word is not consumed but goes on to be parsed as an option. The missing
                // value is only noted, so "-o -h" still gives the help text; finish() reports it
                // if nothing else ends the parse first.
                output_lacks_value_ = true;
            }
            std::optional<CliText> ended;
            // Tested ahead of the dash forms, so that after "--" a word such as "-x", or a second
            // "--", is positional.
            if (options_ended_) {
                ended = positional(word);
            } else if (word == "--") {
                options_ended_ = true;
            } else if (word.starts_with("--")) {
                ended = long_option(word, i);
            } else if (begins_new_argument(word)) {
                ended = short_group(word);
            } else {
                ended = positional(word);
            }
            if (ended) return std::move(*ended);
        }
        return finish();
    }

private:
    std::optional<CliText> positional(const std::string& word) {
        // The first word becomes the mode and the second the input file; finish() relies on these
        // positions.
        if (positionals_.size() < 2) {
            positionals_.push_back(word);
            return std::nullopt;
        }
        return unexpected_argument(utf8::lossy(word), std::nullopt);
    }

    std::optional<CliText> long_option(const std::string& word, std::size_t index) {
        // All leading dashes are dropped, so "---help" is read like "--help".
        std::size_t dashes = word.find_first_not_of('-');
        std::string_view rest =
            dashes == std::string::npos ? std::string_view() : std::string_view(word).substr(dashes);
        std::size_t eq = rest.find('=');
        // Without "=", eq is npos and the name is the whole rest. With it, the name ends at the
        // first "=", so "--help=x" still asks for help and "--output=a=b" has the value "a=b".
        std::string_view name = rest.substr(0, eq);
        if (name == "help") return CliText{CliText::Kind::Help, help_text(invoked_)};
        if (name == "version") return CliText{CliText::Kind::Version, version_text(invoked_)};
        if (name == "output") {
            ++output_count_;
            if (eq != std::string_view::npos) {
                output_value_ = attached_value(rest.substr(eq + 1));
            } else {
                output_pending_ = true;
            }
            return std::nullopt;
        }
        // Must come before the similarity search, which expects valid UTF-8. A value attached to
        // this word and the words before it are not checked here.
        if (!utf8::is_valid(name)) fatal_own(INVALID_UTF8);
        for (std::size_t k = index + 1; k < argv_.size(); ++k)
            if (!utf8::is_valid(argv_[k])) fatal_own(INVALID_UTF8);
        std::string shown = "--";
        shown.append(name);
        return unexpected_argument(shown, best_suggestion(name, LONG_NAMES));
    }

    // Needs a word of at least two bytes, which begins_new_argument guarantees in run().
    std::optional<CliText> short_group(const std::string& word) {
        // Every recognised letter ends the group (help, version, or the value
        // of -o), so only the first letter is ever examined.
        char letter = word[1];
        if (letter == 'h') return CliText{CliText::Kind::Help, help_text(invoked_)};
        if (letter == 'V') return CliText{CliText::Kind::Version, version_text(invoked_)};
        if (letter == 'o') {
            ++output_count_;
            // Whatever follows the "o" is the value, even if it looks like another flag: "-oh"
            // sets the output to "h" and does not ask for help.
            if (word.size() > 2) {
                output_value_ = attached_value(std::string_view(word).substr(2));
            } else {
                output_pending_ = true;
            }
            return std::nullopt;
        }
        std::string shown = "-";
        // The first character after the dash, as it is or as one replacement.
        const std::string_view rest = std::string_view(word).substr(1);
        shown.append(utf8::lossy(rest.substr(0, utf8::first_character_size(rest))));
        return unexpected_argument(shown, std::nullopt);
    }

    // The order of the checks decides which error is shown when several apply. Missing positionals
    // come first, then an option left waiting at the end of the line, then repetition, then a
    // value skipped earlier. So "gif -o -o x a.gif" is reported as a repeated option, but "gif
    // a.gif -o x -o" as a missing value.
    CliParse finish() {
        if (output_pending_) {
            if (auto missing = missing_required()) return std::move(*missing);
            return no_value_error();
        }
        if (auto missing = missing_required()) return std::move(*missing);
        if (output_count_ > 1) {
            return argument_error(paint_.error("error:") + " The argument '" +
                                  paint_.warning("--output <output-file>") +
                                  "' was provided more than once, but cannot be used multiple times");
        }
        // An -o directly followed by another option or by "--" got no value
        // either; running on with the default output would ignore it.
        if (output_lacks_value_) {
            return no_value_error();
        }
        // Only the mode is held to UTF-8; both paths pass on as raw bytes.
        if (!utf8::is_valid(positionals_[0])) fatal_own(INVALID_UTF8);
        CliArgs args;
        args.mode = std::move(positionals_[0]);
        args.input_file = std::move(positionals_[1]);
        // Decided by the count and not by the text, so "--output=" gives a present but empty
        // output file instead of the default.
        if (output_count_ > 0) args.output_file = std::move(output_value_);
        return args;
    }

    CliText no_value_error() const {
        return argument_error(paint_.error("error:") + " The argument '" + paint_.warning("--output <output-file>") +
                              "' requires a value but none was supplied");
    }

    // A single positional is taken as the mode, so <mode> is listed only when there are none,
    // while <input-file> is listed in both cases.
    std::optional<CliText> missing_required() {
        if (positionals_.size() == 2) return std::nullopt;
        std::string first = paint_.error("error:") + " The following required arguments were not provided:";
        if (positionals_.empty()) first.append("\n    ").append(paint_.error("<mode>"));
        first.append("\n    ").append(paint_.error("<input-file>"));
        return argument_error(first);
    }

    // The suggestion is used twice: in the question added here and, through argument_error, in the
    // usage line.
    CliText unexpected_argument(std::string_view shown, std::optional<std::string_view> suggestion) {
        std::string first = paint_.error("error:") + " Found argument '" + paint_.warning(shown) +
                            "' which wasn't expected, or isn't valid in this context";
        if (suggestion) {
            // The suggestion is always green, whatever the rest of the text.
            first.append("\n\tDid you mean ")
                .append(Painter::paint("32", "--"))
                .append(Painter::paint("32", *suggestion))
                .append("?");
        }
        return argument_error(first, suggestion);
    }

    CliText argument_error(std::string_view first_lines,
                           std::optional<std::string_view> suggestion = std::nullopt) const {
        std::string out(first_lines);
        out.append("\n\nUSAGE:\n    ").append(usage_line(suggestion));
        out.append("\n\nFor more information try ").append(paint_.good("--help")).append("\n");
        return CliText{CliText::Kind::Error, std::move(out)};
    }

    // The usage line names the optional arguments met so far, and the one
    // that a suggestion points to.
    std::string usage_line(std::optional<std::string_view> suggestion) const {
        // An empty optional equals no string, so both tests are false without a suggestion. For
        // "--ouput" the suggestion "output" makes the line end in "--output <output-file>" even
        // though no output option was met.
        bool output = output_count_ > 0 || suggestion == "output";
        bool flag = suggestion == "help" || suggestion == "version";
        std::string out = invoked_;
        if (!output && !flag) return out.append(" [OPTIONS] <mode> <input-file>");
        out.append(" <mode> <input-file>");
        if (output) out.append(" --output <output-file>");
        if (flag) out.append(" --").append(*suggestion);
        return out;
    }

    std::span<const std::string> argv_;
    std::string invoked_;
    Painter paint_;
    std::vector<std::string> positionals_;
    // Counts occurrences, with or without a value; a later value overwrites output_value_, so this
    // count is what reveals a repetition.
    int output_count_ = 0;
    std::string output_value_;
    // Set by an option with no attached value and cleared by the next word. If still set in
    // finish(), the command line ended before a value came.
    bool output_pending_ = false;
    // Once set it stays set, even if a later -o does get a value.
    bool output_lacks_value_ = false;
    bool options_ended_ = false;
};

bool colour_wanted() {
    if (!stderr_is_terminal()) return false;
    const char* term = std::getenv("TERM");
    // An unset TERM still allows colour; the null test must come first because a string_view
    // cannot be built from a null pointer.
    return term == nullptr || std::string_view(term) != "dumb";
}

}  // namespace

double jaro_winkler(std::string_view a, std::string_view b) {
    std::u32string ca = utf8::code_points(a);
    std::u32string cb = utf8::code_points(b);
    double j = jaro(ca, cb);
    std::size_t prefix = 0;
    while (prefix < ca.size() && prefix < cb.size() && ca[prefix] == cb[prefix]) ++prefix;
    // Each shared leading character closes a tenth of the gap to 1. "ouput" and "output" share 2,
    // so 0.878 rises to about 0.902. The prefix length is not capped: past 10 characters the sum
    // can exceed 1, hence the limit on the next line.
    double score = j + (0.1 * static_cast<double>(prefix) * (1.0 - j));
    return score <= 1.0 ? score : 1.0;
}

// The result is a view of the winning candidate's characters, so those must outlive it.
std::optional<std::string_view> best_suggestion(std::string_view name,
                                                std::span<const std::string_view> candidates) {
    std::optional<std::string_view> best;
    double best_score = 0.0;
    for (std::string_view candidate : candidates) {
        double score = jaro_winkler(name, candidate);
        if (score > 0.8 && (!best || best_score < score)) {
            best = candidate;
            best_score = score;
        }
    }
    return best;
}

CliParse parse_cli_args(std::span<const std::string> argv, bool colour) {
    return Parser(argv, colour).run();
}

CliArgs read_cli_args(int argc, const char* const* argv) {
    std::vector<std::string> words;
    // A negative argc would turn into a huge size in the cast, so it is clamped to 0 first.
    words.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
    for (int i = 0; i < argc; ++i) words.emplace_back(argv[i]);
    CliParse parsed = parse_cli_args(words, colour_wanted());
    // The only path that returns; every text ends in the throw below.
    if (auto* args = std::get_if<CliArgs>(&parsed)) return std::move(*args);
    const CliText& text = std::get<CliText>(parsed);
    switch (text.kind) {
        case CliText::Kind::Help:
            // A failed write of the help text is a fatal error with its own message, so this case
            // uses the call that reports failure.
            if (auto written = try_print_text(StdStream::Stdout, text.text); !written)
                fatal_own("Error writing Error to stdout", written.error().describe());
            break;
        case CliText::Kind::Version:
            print_text(StdStream::Stdout, text.text);
            break;
        case CliText::Kind::Error:
            print_text(StdStream::Stderr, text.text);
            break;
    }
    throw ExitRequest{text.status()};
}

}  // namespace vantrel
