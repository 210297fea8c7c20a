// SPDX-License-Identifier: MIT
// Runs the built vantrel binary and captures what it does.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::test {

struct RunOptions {
    std::vector<std::string> args;            // after the program name
    std::optional<std::string> argv0;         // default: the binary's path
    std::string cwd;                          // default: the test's own
    std::vector<std::pair<std::string, std::string>> set_env;
    std::vector<std::string> unset_env;       // TERM and VANTREL_BACKTRACE are unset by default
    bool close_stdout = false;                // start with descriptor 1 closed
    bool close_stderr = false;
    bool close_stdin = false;
    bool stdout_broken_pipe = false;          // stdout a pipe whose reader is gone
    bool stderr_terminal = false;             // stderr a pseudo-terminal
    // Take away the capabilities that let root ignore file permissions, so
    // that permission tests mean the same for root; a child that cannot drop
    // them ends with status 126 before running vantrel.
    bool honour_file_permissions = false;
    // A limit on the child's address space (RLIMIT_AS), in bytes.
    std::optional<unsigned long> address_space_limit;
    // A limit on the size of the files the child writes (RLIMIT_FSIZE), in bytes.
    std::optional<unsigned long> file_size_limit;
    // The child is killed by SIGALRM after this many seconds of wall time.
    std::optional<unsigned> time_limit_seconds;
};

struct RunResult {
    int status = -1;        // exit status, or -1 when killed by a signal
    int signal = 0;         // the signal that ended it, if any
    std::string out;
    std::string err;
    long peak_rss_kib = 0;  // the child's largest resident set
};

RunResult run_vantrel(const RunOptions& options);

// Shorthand: run with these arguments and default options.
RunResult run_vantrel(std::vector<std::string> args);

// The path of the binary under test.
std::string vantrel_binary();

}  // namespace vantrel::test
