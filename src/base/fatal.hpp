// SPDX-License-Identifier: MIT
// Fatal errors: the run stops where one is raised. The error travels as an
// exception to the entry point, so destructors run and files close on the
// way out; the entry point prints the report and ends with status 101.
#pragma once

#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "base/os_error.hpp"

namespace vantrel {

// The environment variable that asks for a backtrace in fatal-error reports.
inline constexpr const char* BACKTRACE_VARIABLE = "VANTREL_BACKTRACE";

enum class StdStream { Stdout, Stderr };

class FatalError {
public:
    FatalError(std::string message, std::source_location where);

    const std::string& message() const { return message_; }
    // "src/frames.cpp:57:13"
    std::string location() const;
    // The report line, without its newline.
    std::string report_line() const;
    // Program counters captured where the error was raised, when the
    // environment asked for a backtrace; empty otherwise.
    const std::vector<void*>& backtrace() const { return frames_; }

private:
    std::string message_;
    std::string file_;
    unsigned line_;
    unsigned column_;
    std::vector<void*> frames_;
};

using Where = std::source_location;

// Failed-result wording: an operation's result held an error; `rendering` is
// the error's diagnostic rendering.
[[noreturn]] void fatal_failed_result(std::string_view rendering, Where where = Where::current());
[[noreturn]] void fatal_failed_result(const OsError& error, Where where = Where::current());
// Absent-value wording: a value that had to be present was absent.
[[noreturn]] void fatal_absent_value(Where where = Where::current());
// Own message: a literal text, optionally followed by ": " and a rendering.
[[noreturn]] void fatal_own(std::string_view text, Where where = Where::current());
[[noreturn]] void fatal_own(std::string_view text, std::string_view rendering,
                            Where where = Where::current());
// Failed-print wording: a standard stream refused a line.
[[noreturn]] void fatal_failed_print(StdStream stream, const OsError& error,
                                     Where where = Where::current());
// Fault wordings: an index past the end, a remainder by zero.
[[noreturn]] void fatal_index_out_of_bounds(std::uint64_t length, std::uint64_t index,
                                            Where where = Where::current());
[[noreturn]] void fatal_remainder_by_zero(Where where = Where::current());

// Message texts of the wordings, for tests.
std::string failed_result_message(std::string_view rendering);
std::string absent_value_message();
std::string failed_print_message(StdStream stream, const OsError& error);
std::string index_out_of_bounds_message(std::uint64_t length, std::uint64_t index);
std::string remainder_by_zero_message();

// Writes the report of `error` to standard error, best effort: the report line,
// then either the backtrace (when the environment asks for one) or the note
// telling how to get one.
void write_fatal_report(const FatalError& error);

}  // namespace vantrel
