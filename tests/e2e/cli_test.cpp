// SPDX-License-Identifier: MIT
// The command line and validation, seen from outside: exact bytes on both
// streams and the exit status of the built binary.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "support/cli_texts.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::test {
namespace {

const std::string& HELP = HELP_TEXT;

const std::string PLAIN_USAGE = "\nUSAGE:\n    vantrel [OPTIONS] <mode> <input-file>\n\nFor more information try --help\n";
const std::string OUTPUT_USAGE =
    "\nUSAGE:\n    vantrel <mode> <input-file> --output <output-file>\n\nFor more information try --help\n";
const std::string MISSING_BOTH =
    "error: The following required arguments were not provided:\n    <mode>\n    <input-file>\n";

const std::string CONFIG_PREFIX = "Error parsing command arguments: ";

struct CliCase {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
};

// Runs every case through the binary, started by its full path: the usage
// lines show only its last component, "vantrel".
void expect_runs(const std::vector<CliCase>& cases, const std::string& cwd = "") {
    for (const CliCase& c : cases) {
        RunOptions o;
        o.args = c.args;
        o.cwd = cwd;
        RunResult r = run_vantrel(o);
        std::string shown;
        for (const auto& a : c.args) shown += "[" + a + "] ";
        EXPECT_EQ(r.status, c.status) << shown;
        EXPECT_EQ(r.out, c.out) << shown;
        EXPECT_EQ(r.err, c.err) << shown;
    }
}

TEST(CliEndToEnd, HelpAndVersionWhereverTheyStand) {
    expect_runs({
        {{"--help"}, 0, HELP, ""},
        {{"-h"}, 0, HELP, ""},
        {{"gif", "a.gif", "--help"}, 0, HELP, ""},
        {{"--help", "anything", "else"}, 0, HELP, ""},
        {{"gif", "-o", "x", "-h", "--bogus"}, 0, HELP, ""},
        {{"-V"}, 0, VERSION_TEXT, ""},
        {{"--version"}, 0, VERSION_TEXT, ""},
        {{"gif", "a.gif", "-V", "extra", "more"}, 0, VERSION_TEXT, ""},
        {{"a", "b", "c", "--help"}, 1, "",
         "error: Found argument 'c' which wasn't expected, or isn't valid in this context\n" + PLAIN_USAGE},
    });
}

// VANTREL_CPU in any case lowers the level quietly; a value that names no
// level is said in one line on standard error, and the run goes on.
TEST(CliEndToEnd, UnknownProcessorLevelIsSaidOnceAndTheRunGoesOn) {
    const std::string walk = std::string(VANTREL_SOURCE_DIR) + "/examples/walk.gif";
    TempDir dir;
    for (const char* value : {"X86-64-V2", "avx512"}) {
        SCOPED_TRACE(value);
        RunOptions o;
        o.args = {"gif", walk, "-o", dir / "out.png"};
        o.set_env = {{"VANTREL_CPU", value}};
        const RunResult r = run_vantrel(o);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "Animation frames exported to file at " + (dir / "out.png") + "\n");
        const std::string warning = std::string("vantrel: VANTREL_CPU=") + value +
                                    " names no processor level (portable, x86-64-v2, x86-64-v3); running at ";
        if (std::string(value) == "avx512") {
            EXPECT_TRUE(r.err.starts_with(warning)) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
    }
}

// The parser's texts are the unit tests' job; here, that a refused command
// line reaches standard error alone with status 1, from a process started
// with no words at all and from bytes that are not UTF-8 in argv.
TEST(CliEndToEnd, RefusedCommandLines) {
    expect_runs({
        {{}, 1, "", MISSING_BOTH + PLAIN_USAGE},
        {{"gif", "a.gif", "\xff\xfe"}, 1, "",
         "error: Found argument '\xEF\xBF\xBD\xEF\xBF\xBD' which wasn't expected, or isn't valid in this context\n" +
             PLAIN_USAGE},
    });
}

TEST(CliEndToEnd, ValuesThatLookLikeOptions) {
    TempDir dir;
    dir.write("a.gif", "GIF89a");
    expect_runs(
        {
            // "--" ends the options: "-odd" is the mode, which validation refuses.
            {{"--", "-odd", "a.gif"}, 1, "", CONFIG_PREFIX + "Invalid image sequence type, must be gif or png_folder\n"},
            // An attached value may begin with "-"; having no directory part it has
            // the empty path as parent, which does not exist.
            {{"gif", "a.gif", "-o=-x"}, 1, "", CONFIG_PREFIX + "Output file destination does not exist.\n"},
            {{"gif", "a.gif", "--output=-x"}, 1, "", CONFIG_PREFIX + "Output file destination does not exist.\n"},
        },
        dir.path());
}

TEST(CliEndToEnd, InvokedNameInUsageAndHeader) {
    struct NameCase {
        std::string argv0;
        std::string header;
        std::string usage;
    };
    // The parser's rules for the name are the unit tests' job; here, that the
    // name a process is started under reaches them, bytes that are not UTF-8
    // included.
    const NameCase cases[] = {
        {"/somewhere/strip tool", "strip-tool", "strip tool"},
        {"/\xff/strips", "vantrel", "vantrel"},
    };
    for (const NameCase& c : cases) {
        RunOptions o;
        o.argv0 = c.argv0;
        o.args = {"-V"};
        EXPECT_EQ(run_vantrel(o).out, c.header + " " + VERSION + "\n");
        o.args = {"-h"};
        RunResult help = run_vantrel(o);
        EXPECT_EQ(help.out.substr(0, help.out.find("FLAGS")),
                  c.header + " " + VERSION + "\n\nUSAGE:\n    " + c.usage + " [OPTIONS] <mode> <input-file>\n\n");
        o.args = {};
        EXPECT_EQ(run_vantrel(o).err, MISSING_BOTH + "\nUSAGE:\n    " + c.usage +
                                          " [OPTIONS] <mode> <input-file>\n\nFor more information try --help\n");
    }
}

// What a pseudo-terminal makes of the lines: each newline arrives as "\r\n".
std::string as_terminal(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (ch == '\n') out.push_back('\r');
        out.push_back(ch);
    }
    return out;
}

TEST(CliEndToEnd, ColoursOnATerminalUnlessTermIsDumb) {
    const std::string red = "\x1b[1;31m", yellow = "\x1b[33m", green = "\x1b[32m", reset = "\x1b[0m";
    const std::string coloured_missing = red + "error:" + reset +
                                         " The following required arguments were not provided:\n    " + red + "<mode>" +
                                         reset + "\n    " + red + "<input-file>" + reset +
                                         "\n\nUSAGE:\n    vantrel [OPTIONS] <mode> <input-file>\n\n"
                                         "For more information try " +
                                         green + "--help" + reset + "\n";
    const std::string coloured_suggestion =
        red + "error:" + reset + " Found argument '" + yellow + "--outpt" + reset +
        "' which wasn't expected, or isn't valid in this context\n\tDid you mean " + green + "--" + reset + green +
        "output" + reset + "?\n\nUSAGE:\n    vantrel <mode> <input-file> --output <output-file>\n\n"
                           "For more information try " +
        green + "--help" + reset + "\n";
    const std::string coloured_twice = red + "error:" + reset + " The argument '" + yellow + "--output <output-file>" +
                                       reset +
                                       "' was provided more than once, but cannot be used multiple times\n" +
                                       "\nUSAGE:\n    vantrel <mode> <input-file> --output <output-file>\n\n"
                                       "For more information try " +
                                       green + "--help" + reset + "\n";

    struct TermCase {
        std::vector<std::pair<std::string, std::string>> env;
        std::vector<std::string> args;
        std::string err;
    };
    const TermCase cases[] = {
        {{}, {}, coloured_missing},  // TERM unset counts as not dumb
        {{{"TERM", "xterm"}}, {}, coloured_missing},
        {{{"TERM", "xterm"}}, {"--outpt"}, coloured_suggestion},
        {{{"TERM", "xterm"}}, {"gif", "a", "-o", "x", "-ox"}, coloured_twice},
        {{{"TERM", "dumb"}}, {}, MISSING_BOTH + PLAIN_USAGE},
        {{{"TERM", "dumb"}},
         {"--outpt"},
         "error: Found argument '--outpt' which wasn't expected, or isn't valid in this context\n"
         "\tDid you mean " +
             green + "--" + reset + green + "output" + reset + "?\n" + OUTPUT_USAGE},
        {{{"TERM", ""}}, {}, coloured_missing},
    };
    for (const TermCase& c : cases) {
        RunOptions o;
        o.args = c.args;
        o.set_env = c.env;
        o.stderr_terminal = true;
        RunResult r = run_vantrel(o);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, as_terminal(c.err)) << (c.env.empty() ? "TERM unset" : c.env[0].second);
    }
    // Not a terminal: no colour whatever TERM says.
    RunOptions o;
    o.set_env = {{"TERM", "xterm"}};
    EXPECT_EQ(run_vantrel(o).err, MISSING_BOTH + PLAIN_USAGE);
    // The help text is never coloured, even with a terminal on stderr.
    o.args = {"--help"};
    o.stderr_terminal = true;
    EXPECT_EQ(run_vantrel(o).out, HELP);
}


TEST(CliEndToEnd, ValidationMessages) {
    TempDir dir;
    dir.write("run.gif", "GIF89a");
    dir.write("run.GIF", "GIF89a");
    dir.write("notes.txt", "x");
    dir.write("frames/0001.png", "x");
    dir.mkdir("frames/inner.png");
    dir.write("texts/0001.txt", "x");
    dir.write("linked/0001.png", "x");
    ASSERT_EQ(::symlink("0001.png", (dir / "linked/0002.png").c_str()), 0);
    ASSERT_EQ(::symlink("missing.gif", (dir / "dangling.gif").c_str()), 0);
    std::vector<CliCase> cases;
    auto refused = [&](std::vector<std::string> args, const std::string& message) {
        cases.push_back({std::move(args), 1, "", CONFIG_PREFIX + message + "\n"});
    };
    refused({"GIF", "run.gif"}, INVALID_MODE);
    refused({"png-folder", "missing"}, INVALID_MODE);
    refused({"gif", "missing.gif", "-o", "missing/out.png"}, SOURCE_MISSING);
    refused({"gif", "dangling.gif"}, SOURCE_MISSING);
    refused({"gif", ""}, SOURCE_MISSING);
    refused({"gif", "run.GIF"}, NOT_A_GIF);
    refused({"gif", "notes.txt"}, NOT_A_GIF);
    refused({"png_folder", "notes.txt"}, NOT_A_DIRECTORY);
    refused({"png_folder", "frames"}, FOLDER_HAS_NON_FILE);
    refused({"png_folder", "linked"}, FOLDER_HAS_NON_FILE);
    refused({"png_folder", "texts"}, FOLDER_HAS_NON_PNG);
    refused({"gif", "run.gif", "-o", "out.png"}, OUTPUT_DIR_MISSING);
    refused({"gif", "run.gif", "--output", "missing/out.png"}, OUTPUT_DIR_MISSING);
    refused({"gif", "run.gif", "-oout/"}, OUTPUT_DIR_MISSING);
    expect_runs(cases, dir.path());
    // Nothing was created by any of these runs.
    for (const char* name : {"animation.png", "out.png", "frames/animation.png", "missing"})
        EXPECT_FALSE(file_exists(dir / name)) << name;
}

// The report of a fatal error: the line naming the thread, the message and
// the raising source location, then the backtrace note.
void expect_fatal_report(const RunResult& r, const std::string& message, const std::string& file) {
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(r.out, "");
    std::regex shape("thread 'main' stopped at '" + message + "', " + file +
                     ":[0-9]+:[0-9]+\n"
                     "note: [^\n]*VANTREL_BACKTRACE[^\n]*\n");
    EXPECT_TRUE(std::regex_match(r.err, shape)) << r.err;
}

TEST(CliEndToEnd, FatalErrorReport) {
    RunOptions o;
    o.args = {"\xff", "a.gif"};
    expect_fatal_report(run_vantrel(o), "unexpected invalid UTF-8 code point", "src/cli_args\\.cpp");
    o.args = {"--b\xe2r"};
    expect_fatal_report(run_vantrel(o), "unexpected invalid UTF-8 code point", "src/cli_args\\.cpp");
    o.args = {"--bar", "gif", "\xe2"};
    expect_fatal_report(run_vantrel(o), "unexpected invalid UTF-8 code point", "src/cli_args\\.cpp");
    TempDir dir;
    dir.write("a.gif", "GIF89a");
    o.cwd = dir.path();
    // An output path without a parent: the root, or the empty value of "--output=".
    o.args = {"gif", "a.gif", "-o", "/"};
    expect_fatal_report(run_vantrel(o), "[^']+", "src/cli_config\\.cpp");
    o.args = {"gif", "a.gif", "--output="};
    expect_fatal_report(run_vantrel(o), "[^']+", "src/cli_config\\.cpp");

    // Asked for, a backtrace takes the place of the note.
    o.args = {"\xff", "a.gif"};
    o.set_env = {{"VANTREL_BACKTRACE", "1"}};
    RunResult r = run_vantrel(o);
    EXPECT_EQ(r.status, 101);
    std::regex with_trace(
        "thread 'main' stopped at 'unexpected invalid UTF-8 code point', src/cli_args\\.cpp:[0-9]+:[0-9]+\n"
        "stack backtrace:\n(.+\n)+");
    EXPECT_TRUE(std::regex_match(r.err, with_trace)) << r.err;
    EXPECT_EQ(r.err.find("note:"), std::string::npos);
}

TEST(CliEndToEnd, FolderWithoutAccessIsFatalInValidation) {
    // Without read permission the listing cannot start; without search
    // permission the listing works but no entry's status can be taken.
    for (mode_t mode : {0300, 0600}) {
        TempDir dir;
        dir.write("frames/0001.png", "x");
        ASSERT_EQ(::chmod((dir / "frames").c_str(), mode), 0);
        RunOptions o;
        o.cwd = dir.path();
        o.args = {"png_folder", "frames"};
        o.honour_file_permissions = true;
        RunResult r = run_vantrel(o);
        ::chmod((dir / "frames").c_str(), 0700);
        if (r.status == 126) GTEST_SKIP() << "running as root without the right to drop file capabilities";
        expect_fatal_report(r, "[^']*Permission denied \\(os error 13, kind PermissionDenied\\)",
                            "src/cli_config\\.cpp");
    }
}

TEST(CliEndToEnd, ClosedStandardStreams) {
    TempDir dir;
    dir.write("a.gif", "GIF89a");
    RunOptions o;
    o.cwd = dir.path();
    o.close_stdout = true;
    for (auto args : std::vector<std::vector<std::string>>{{"--help"}, {"-V"}}) {
        o.args = args;
        RunResult r = run_vantrel(o);
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_EQ(r.err, "") << args[0];
    }
    // Errors still reach stderr, and nothing lands in a file of the run.
    o.args = {"bogus", "a.gif"};
    RunResult r = run_vantrel(o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, CONFIG_PREFIX + INVALID_MODE + "\n");
    o.args = {};
    r = run_vantrel(o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, MISSING_BOTH + PLAIN_USAGE);
    // All three closed: the statuses stay the same.
    o.close_stderr = true;
    o.close_stdin = true;
    EXPECT_EQ(run_vantrel(o).status, 1);
    o.args = {"-h"};
    EXPECT_EQ(run_vantrel(o).status, 0);
    std::vector<std::string> left;
    for (const char* name : {"animation.png", "a.gif"})
        if (file_exists(dir / name)) left.push_back(name);
    EXPECT_EQ(left, std::vector<std::string>{"a.gif"});
    EXPECT_EQ(read_file(dir / "a.gif").size(), 6u);
}

TEST(CliEndToEnd, HelpRefusedByABrokenPipe) {
    RunOptions o;
    o.stdout_broken_pipe = true;
    o.args = {"--help"};
    expect_fatal_report(run_vantrel(o),
                        "Error writing Error to stdout: Broken pipe \\(os error 32, kind BrokenPipe\\)",
                        "src/cli_args\\.cpp");
    // The version text is an ordinary line: the failed-print wording.
    o.args = {"--version"};
    RunResult r = run_vantrel(o);
    EXPECT_EQ(r.status, 101);
    EXPECT_NE(r.err.find("stdout"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Error writing Error"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("src/cli_args.cpp:"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vantrel::test
