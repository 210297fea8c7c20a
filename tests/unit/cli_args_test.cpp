// SPDX-License-Identifier: MIT
#include "cli_args.hpp"

#include <gtest/gtest.h>

#include "support/case_name.hpp"
#include "support/cli_texts.hpp"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "base/fatal.hpp"

namespace vantrel {
namespace {

// Runs whole command lines through parse_cli_args and compares the result, either a CliArgs or a
// CliText, with exact expected values. The constants and string helpers below assemble the error
// texts, and parse() puts a program name in front of each word list. Two parameterised suites
// cover accepted lines and lines answered with text; single tests then cover colour, the name
// taken from argv[0] and invalid UTF-8. The last tests check jaro_winkler and best_suggestion
// directly, with scores worked out by hand.
const std::string PLAIN_USAGE = "USAGE:\n    vantrel [OPTIONS] <mode> <input-file>\n";
// Expected once -o or --output has been met, even if a later word is at fault, and when "output"
// is the suggested name. It names the option in place of [OPTIONS].
const std::string OUTPUT_USAGE = "USAGE:\n    vantrel <mode> <input-file> --output <output-file>\n";
// Starts with a newline because the usage texts end in one, which gives the blank line between
// them.
const std::string TAIL = "\nFor more information try --help\n";

const std::string& HELP = test::HELP_TEXT;

// `shown` is the piece the parser blames, which may be shorter than the word typed: "-xo" is
// reported as "-x", "--foo=bar" as "--foo" and "---" as "--". The caller picks the usage, since
// that depends on whether -o came before the bad word.
std::string unexpected(const std::string& shown, const std::string& usage) {
    return "error: Found argument '" + shown + "' which wasn't expected, or isn't valid in this context\n\n" +
           usage + TAIL;
}

// The green escapes are part of the expected text even with colour off, as the cases using this
// helper parse with `colour` false. The dashes and the name are coloured separately, hence the
// reset and restart between them.
std::string suggested(const std::string& shown, const std::string& name, const std::string& usage) {
    return "error: Found argument '" + shown +
           "' which wasn't expected, or isn't valid in this context\n"
           "\tDid you mean \x1b[32m--\x1b[0m\x1b[32m" +
           name + "\x1b[0m?\n\n" + usage + TAIL;
}

const std::string MISSING_BOTH =
    "error: The following required arguments were not provided:\n    <mode>\n    <input-file>\n\n";
// Lists just the positional still missing, so a lone "gif" gives this text and an empty command
// line gives MISSING_BOTH.
const std::string MISSING_INPUT =
    "error: The following required arguments were not provided:\n    <input-file>\n\n";
// Missing positionals are reported ahead of this: {"gif", "-o"} expects MISSING_INPUT, while
// {"gif", "a.gif", "-o"} expects this text.
const std::string NO_VALUE =
    "error: The argument '--output <output-file>' requires a value but none was supplied\n\n";
// Gives way to NO_VALUE when the last -o has no value: "-o x -o" expects NO_VALUE, but "-o -o x"
// expects this text, because the second -o is not taken as the value of the first.
const std::string TWICE =
    "error: The argument '--output <output-file>' was provided more than once, but cannot be used "
    "multiple times\n\n";

// Takes the words by value, so inserting the program name leaves the caller's list, often a shared
// test parameter, unchanged.
CliParse parse(std::vector<std::string> words, bool colour = false,
               std::string argv0 = "/usr/local/bin/vantrel") {
    // The program name must be element 0, as in argv. An empty `argv0` still adds an element, so
    // this helper cannot produce an empty argument list.
    words.insert(words.begin(), std::move(argv0));
    return parse_cli_args(words, colour);
}

struct ArgsCase {
    std::vector<std::string> words;
    std::string mode;
    std::string input;
    // nullopt means the option was absent, while an empty string means it was given an empty
    // value, as in "--output=". The comparison keeps the two apart.
    std::optional<std::string> output;
};

class AcceptedCommandLines : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(AcceptedCommandLines, GiveTheValues) {
    const ArgsCase& c = GetParam();
    CliParse r = parse(c.words);
    // The streamed std::get runs only when the assertion fails. On success the variant holds
    // CliArgs, and the same call would throw.
    ASSERT_TRUE(std::holds_alternative<CliArgs>(r)) << std::get<CliText>(r).text;
    const CliArgs& a = std::get<CliArgs>(r);
    EXPECT_EQ(a.mode, c.mode);
    EXPECT_EQ(a.input_file, c.input);
    EXPECT_EQ(a.output_file, c.output);
}

// An attached value loses its leading equals signs but keeps later ones: "--output==x=y" gives
// "x=y". A value starting with a dash is accepted when attached, as in "-o=-x", and refused as a
// separate word. After "--", even "--help" is an ordinary positional. Input and output names may
// hold bytes that are not UTF-8. GoogleTest needs distinct test names, so two cases must not get
// the same name from case_name.
INSTANTIATE_TEST_SUITE_P(
    Parser, AcceptedCommandLines,
    ::testing::Values(
        ArgsCase{{"gif", "a.gif"}, "gif", "a.gif", std::nullopt},
        ArgsCase{{"gif", "a.gif", "-o", "x.png"}, "gif", "a.gif", "x.png"},
        ArgsCase{{"-o", "x.png", "gif", "a.gif"}, "gif", "a.gif", "x.png"},
        ArgsCase{{"gif", "--output", "x.png", "a.gif"}, "gif", "a.gif", "x.png"},
        ArgsCase{{"gif", "a.gif", "-ox.png"}, "gif", "a.gif", "x.png"},
        ArgsCase{{"gif", "a.gif", "-o=x.png"}, "gif", "a.gif", "x.png"},
        ArgsCase{{"gif", "a.gif", "-o==x.png"}, "gif", "a.gif", "x.png"},
        ArgsCase{{"gif", "a.gif", "--output=x.png"}, "gif", "a.gif", "x.png"},
        ArgsCase{{"gif", "a.gif", "--output==x=y"}, "gif", "a.gif", "x=y"},
        ArgsCase{{"gif", "a.gif", "-o=-x"}, "gif", "a.gif", "-x"},
        ArgsCase{{"gif", "a.gif", "--output=-x"}, "gif", "a.gif", "-x"},
        ArgsCase{{"gif", "a.gif", "--output="}, "gif", "a.gif", ""},
        ArgsCase{{"gif", "a.gif", "-o="}, "gif", "a.gif", ""},
        ArgsCase{{"gif", "a.gif", "-o", ""}, "gif", "a.gif", ""},
        ArgsCase{{"gif", "a.gif", "-o", "-"}, "gif", "a.gif", "-"},
        ArgsCase{{"gif", "a.gif", "-o", "a,b"}, "gif", "a.gif", "a,b"},
        ArgsCase{{"-", ""}, "-", "", std::nullopt},
        ArgsCase{{"--", "-odd", "a.gif"}, "-odd", "a.gif", std::nullopt},
        ArgsCase{{"gif", "--", "--help"}, "gif", "--help", std::nullopt},
        ArgsCase{{"-o", "x", "--", "gif", "-V"}, "gif", "-V", "x"},
        ArgsCase{{"gif", "\xff\xfe.gif", "-o", "\x80"}, "gif", "\xff\xfe.gif", "\x80"}),
    [](const auto& info) { return test::case_name(info.param.words); });

// `text` is the complete output, compared byte for byte, so a change of wording or spacing in the
// parser has to be repeated here.
struct TextCase {
    std::vector<std::string> words;
    CliText::Kind kind;
    std::string text;
};

class RefusedOrAnswered : public ::testing::TestWithParam<TextCase> {};

TEST_P(RefusedOrAnswered, GiveTheExactText) {
    const TextCase& c = GetParam();
    CliParse r = parse(c.words);
    ASSERT_TRUE(std::holds_alternative<CliText>(r));
    const CliText& t = std::get<CliText>(r);
    EXPECT_EQ(t.kind, c.kind);
    EXPECT_EQ(t.text, c.text);
    // An error must exit with 1, while help and version are successful answers and exit with 0.
    EXPECT_EQ(t.status(), c.kind == CliText::Kind::Error ? 1 : 0);
}

using K = CliText::Kind;

// Words are judged from left to right: {"a", "b", "c", "--help"} expects the error for "c", while
// "--help" first hides a later "--bogus". A missing value is reported later than that, so "-o
// --help" still gives the help. Invalid bytes are shown as U+FFFD, and "-\xc3\xa9o" is cut after a
// whole character, not a byte. The literal "\xff" "b" is split because b is a hex digit and would
// otherwise join the escape.
INSTANTIATE_TEST_SUITE_P(
    Parser, RefusedOrAnswered,
    ::testing::Values(
        // Help and version act at once, wherever they stand.
        TextCase{{"--help"}, K::Help, HELP}, TextCase{{"-h"}, K::Help, HELP},
        TextCase{{"gif", "a.gif", "--help"}, K::Help, HELP},
        TextCase{{"--help", "anything", "else", "--bogus"}, K::Help, HELP},
        TextCase{{"-hx"}, K::Help, HELP}, TextCase{{"--help=no"}, K::Help, HELP},
        TextCase{{"gif", "a.gif", "-o", "--help"}, K::Help, HELP},
        TextCase{{"-V"}, K::Version, test::VERSION_TEXT},
        TextCase{{"--version", "-x"}, K::Version, test::VERSION_TEXT},
        TextCase{{"a", "b", "-V", "c"}, K::Version, test::VERSION_TEXT},
        // Missing positionals.
        TextCase{{}, K::Error, MISSING_BOTH + PLAIN_USAGE + TAIL},
        TextCase{{"gif"}, K::Error, MISSING_INPUT + PLAIN_USAGE + TAIL},
        TextCase{{"-o", "x.png"}, K::Error, MISSING_BOTH + OUTPUT_USAGE + TAIL},
        TextCase{{"gif", "--output=x"}, K::Error, MISSING_INPUT + OUTPUT_USAGE + TAIL},
        // Unexpected words; each stops the parse where it stands.
        TextCase{{"gif", "a.gif", "extra"}, K::Error, unexpected("extra", PLAIN_USAGE)},
        TextCase{{"a", "b", "c", "--help"}, K::Error, unexpected("c", PLAIN_USAGE)},
        TextCase{{"--", "a", "b", "-c"}, K::Error, unexpected("-c", PLAIN_USAGE)},
        TextCase{{"gif", "a", "\xff" "b"}, K::Error, unexpected("\xEF\xBF\xBD" "b", PLAIN_USAGE)},
        TextCase{{"-x", "gif", "a.gif"}, K::Error, unexpected("-x", PLAIN_USAGE)},
        TextCase{{"-xo"}, K::Error, unexpected("-x", PLAIN_USAGE)},
        TextCase{{"-\xc3\xa9o"}, K::Error, unexpected("-\xc3\xa9", PLAIN_USAGE)},
        TextCase{{"-\xff"}, K::Error, unexpected("-\xEF\xBF\xBD", PLAIN_USAGE)},
        TextCase{{"gif", "a.gif", "-o", "-x"}, K::Error, unexpected("-x", OUTPUT_USAGE)},
        TextCase{{"gif", "a.gif", "x", "-o", "y"}, K::Error, unexpected("x", PLAIN_USAGE)},
        TextCase{{"-o", "y", "gif", "a.gif", "x"}, K::Error, unexpected("x", OUTPUT_USAGE)},
        TextCase{{"--foo", "gif", "a.gif"}, K::Error, unexpected("--foo", PLAIN_USAGE)},
        TextCase{{"--foo=bar", "--help"}, K::Error, unexpected("--foo", PLAIN_USAGE)},
        TextCase{{"---"}, K::Error, unexpected("--", PLAIN_USAGE)},
        // Unknown long options close to a known one.
        TextCase{{"--outpt", "x.png", "gif", "a.gif"}, K::Error,
                 suggested("--outpt", "output", OUTPUT_USAGE)},
        TextCase{{"--hlep"}, K::Error,
                 suggested("--hlep", "help", "USAGE:\n    vantrel <mode> <input-file> --help\n")},
        TextCase{{"gif", "--versoin"}, K::Error,
                 suggested("--versoin", "version", "USAGE:\n    vantrel <mode> <input-file> --version\n")},
        TextCase{{"-o", "x", "--hepl"}, K::Error,
                 suggested("--hepl", "help",
                           "USAGE:\n    vantrel <mode> <input-file> --output <output-file> --help\n")},
        // -o without a value.
        TextCase{{"gif", "a.gif", "-o"}, K::Error, NO_VALUE + OUTPUT_USAGE + TAIL},
        TextCase{{"gif", "a.gif", "--output"}, K::Error, NO_VALUE + OUTPUT_USAGE + TAIL},
        TextCase{{"gif", "-o"}, K::Error, MISSING_INPUT + OUTPUT_USAGE + TAIL},
        TextCase{{"-o", "--", "gif", "a.gif"}, K::Error, NO_VALUE + OUTPUT_USAGE + TAIL},
        // -o more than once, also when the last one lacks its value.
        TextCase{{"gif", "a.gif", "-o", "x.png", "-o", "y.png"}, K::Error, TWICE + OUTPUT_USAGE + TAIL},
        TextCase{{"gif", "a.gif", "-ox", "--output=y"}, K::Error, TWICE + OUTPUT_USAGE + TAIL},
        TextCase{{"gif", "a.gif", "-o", "x", "-o"}, K::Error, NO_VALUE + OUTPUT_USAGE + TAIL},
        TextCase{{"-o", "-o", "x", "gif", "a.gif"}, K::Error, TWICE + OUTPUT_USAGE + TAIL}),
    [](const auto& info) { return test::case_name(info.param.words); });

TEST(ParserColour, ColoursEveryPieceOfAnError) {
    const std::string red_error = "\x1b[1;31merror:\x1b[0m";
    // TAIL holds "--help" without escapes, so the coloured expectations spell out the closing line
    // themselves.
    const std::string green_help = "\x1b[32m--help\x1b[0m";
    // The deduced return type is a std::string by value, so the text outlives the temporary
    // variant it is read from.
    auto text = [](std::vector<std::string> words) {
        return std::get<CliText>(parse(std::move(words), true)).text;
    };
    // The indentation and line breaks stay outside the escapes, and the usage text carries no
    // colour.
    EXPECT_EQ(text({}), red_error +
                            " The following required arguments were not provided:\n"
                            "    \x1b[1;31m<mode>\x1b[0m\n    \x1b[1;31m<input-file>\x1b[0m\n\n" +
                            PLAIN_USAGE + "\nFor more information try " + green_help + "\n");
    // The quotes stay outside the yellow part. The suggestion has the same bytes as in an
    // uncoloured error.
    EXPECT_EQ(text({"--outpt"}), red_error + " Found argument '\x1b[33m--outpt\x1b[0m' which wasn't expected, "
                                             "or isn't valid in this context\n"
                                             "\tDid you mean \x1b[32m--\x1b[0m\x1b[32moutput\x1b[0m?\n\n" +
                                     OUTPUT_USAGE + "\nFor more information try " + green_help + "\n");
    EXPECT_EQ(text({"gif", "a", "-o"}), red_error +
                                            " The argument '\x1b[33m--output <output-file>\x1b[0m' requires a "
                                            "value but none was supplied\n\n" +
                                            OUTPUT_USAGE + "\nFor more information try " + green_help + "\n");
    EXPECT_EQ(text({"gif", "a", "-oa", "-ob"}),
              red_error +
                  " The argument '\x1b[33m--output <output-file>\x1b[0m' was provided more than once, but "
                  "cannot be used multiple times\n\n" +
                  OUTPUT_USAGE + "\nFor more information try " + green_help + "\n");
    // The help text is never coloured.
    EXPECT_EQ(std::get<CliText>(parse({"-h"}, true)).text, HELP);
}

// The usage line and the header line derive their names from argv[0] by different rules. In these
// cases the header stays "vantrel" unless the usage name contains a space, and then it is that
// name with dashes for spaces: "my tool" gives "my-tool", but "strip-tool" gives "vantrel".
struct NameCase {
    std::string argv0;
    std::string usage_name;
    std::string header;
};

TEST(ParserInvokedName, ShowsTheLastComponentOfArgvZero) {
    // A trailing slash or "/." is skipped, so "bin/strips/." yields "strips". Paths without a
    // final name, such as "/", "bin/.." or an empty string, fall back to "vantrel". So does
    // invalid UTF-8 in a directory part, although the last component is readable.
    const NameCase cases[] = {
        {"./build/vantrel", "vantrel", "vantrel"},
        {"strip-tool", "strip-tool", "vantrel"},
        {"/opt/x/my tool", "my tool", "my-tool"},
        {"a b c/", "a b c", "a-b-c"},
        {"bin/strips/.", "strips", "vantrel"},
        {"bin/..", "vantrel", "vantrel"},
        {"/", "vantrel", "vantrel"},
        {"", "vantrel", "vantrel"},
        {"dir/\xff tool", "vantrel", "vantrel"},
        {"\xff/strips", "vantrel", "vantrel"},
    };
    for (const NameCase& c : cases) {
        std::string help = std::get<CliText>(parse({"--help"}, false, c.argv0)).text;
        EXPECT_EQ(help.substr(0, help.find('\n')), c.header + " " + test::VERSION) << c.argv0;
        // The leading newline and indentation anchor the name at the start of its line; without
        // them, "tool" would also be found inside "my tool".
        EXPECT_NE(help.find("\n    " + c.usage_name + " [OPTIONS] <mode> <input-file>\n"), std::string::npos)
            << c.argv0;
        EXPECT_EQ(std::get<CliText>(parse({"-V"}, false, c.argv0)).text, c.header + " " + test::VERSION + "\n") << c.argv0;
        // Leaving out both positionals while giving -o forces an error that contains the output
        // form of the usage.
        std::string error = std::get<CliText>(parse({"-o", "x"}, false, c.argv0)).text;
        EXPECT_NE(error.find("\n    " + c.usage_name + " <mode> <input-file> --output <output-file>\n"),
                  std::string::npos)
            << c.argv0;
    }
    // No argv at all.
    std::vector<std::string> none;
    // Calls the parser directly because parse() would insert a program name. The expected text is
    // the one for no words under the default name.
    EXPECT_EQ(std::get<CliText>(parse_cli_args(none, false)).text, MISSING_BOTH + PLAIN_USAGE + TAIL);
}

TEST(ParserUtf8, RefusesInvalidModeAndUnknownLongOptions) {
    // The mode and an unknown long option must be valid UTF-8, and so must the words that follow
    // such an option: "\xc3" after "--bogus" is fatal instead of giving the ordinary error.
    const std::vector<std::vector<std::string>> fatal = {
        {"\xff", "a.gif"},
        {"gif", "a.gif", "--b\xffr"},
        {"--bogus", "x", "\xc3"},
        {"--bogus", "gif", "a.gif", "-o", "\xe2\x82"},
    };
    for (const auto& words : fatal) {
        try {
            parse(words);
            ADD_FAILURE() << "no fatal error for " << words.back();
        } catch (const FatalError& e) {
            EXPECT_EQ(e.message(), "unexpected invalid UTF-8 code point");
            // Compares just the file prefix, so the throwing line can move without breaking the
            // test.
            EXPECT_TRUE(e.location().starts_with("src/cli_args.cpp:")) << e.location();
        }
    }
    // Invalid bytes before the unknown option, or inside its value, are fine.
    EXPECT_EQ(std::get<CliText>(parse({"\xff", "--bogus=\xff"})).text, unexpected("--bogus", PLAIN_USAGE));
}

struct SimilarityCase {
    const char* a;
    const char* b;
    double expected;
};

TEST(JaroWinkler, MatchesHandComputedValues) {
    // In the first row all 6 letters match with one transposition, so the Jaro score is (1 + 1 +
    // 5/6) / 3 = 17/18. The shared prefix "MAR" then adds 3 * 0.1 of the remaining 1/18. In the
    // capped row the prefix of 12 gives a factor of 1.2, which would push the score above 1.
    const SimilarityCase cases[] = {
        {"MARTHA", "MARHTA", 17.0 / 18 + 0.3 * (1.0 / 18)},
        {"DWAYNE", "DUANE", 37.0 / 45 + 0.1 * (8.0 / 45)},
        {"DIXON", "DICKSONX", 23.0 / 30 + 0.2 * (7.0 / 30)},
        // A match left of the previous match counts as one transposition.
        {"cabxyz", "abcxyz", 17.0 / 18},
        // The common prefix is not limited to four characters.
        {"outpu", "output", 17.0 / 18 + 0.5 * (1.0 / 18)},
        {"outpt", "output", 17.0 / 18 + 0.4 * (1.0 / 18)},
        // Capped at 1.
        {"abcdefghijkl", "abcdefghijklm", 1.0},
        // Characters, not bytes: one differing character out of four.
        {"h\xc3\xa9lp", "help", 5.0 / 6 + 0.1 * (1.0 / 6)},
        {"same", "same", 1.0},
        {"x", "y", 0.0},
        {"", "help", 0.0},
        {"zzz", "help", 0.0},
    };
    // The expected values are floating-point formulas too, so a tiny tolerance absorbs differences
    // in rounding.
    for (const SimilarityCase& c : cases) EXPECT_NEAR(jaro_winkler(c.a, c.b), c.expected, 1e-12) << c.a << " " << c.b;
}

TEST(JaroWinkler, SuggestsTheBestCandidateAboveTheThreshold) {
    const std::array<std::string_view, 3> longs = {"help", "version", "output"};
    EXPECT_EQ(best_suggestion("outpt", longs), "output");
    // All four letters match with one transposition: (1 + 1 + 3/4) / 3 = 11/12, and the shared "h"
    // raises that to 0.925.
    EXPECT_EQ(best_suggestion("hlep", longs), "help");
    EXPECT_EQ(best_suggestion("versio", longs), "version");
    EXPECT_EQ(best_suggestion("foo", longs), std::nullopt);
    EXPECT_EQ(best_suggestion("", longs), std::nullopt);
    // "hel" is equally close to both; the earlier one wins.
    const std::array<std::string_view, 2> tied = {"helo", "hell"};
    // Both score 11/12 + 0.3 * 1/12, about 0.942, so a later candidate must score strictly higher
    // to replace an earlier one. The reversed list below shows that position decides, not
    // spelling.
    EXPECT_EQ(best_suggestion("hel", tied), "helo");
    const std::array<std::string_view, 2> tied_reversed = {"hell", "helo"};
    EXPECT_EQ(best_suggestion("hel", tied_reversed), "hell");
    // "hxxp" scores 2/3 + 0.1 * 1/3 = 0.7 against "help": too far.
    EXPECT_EQ(best_suggestion("hxxp", longs), std::nullopt);
}

}  // namespace
}  // namespace vantrel
