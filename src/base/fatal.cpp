// SPDX-License-Identifier: MIT
#include "base/fatal.hpp"

#include <execinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/fd_write.hpp"

namespace vantrel {

namespace {

// Each fatal_ function builds its wording and throws it as a FatalError with the caller's source
// location. The constructor decides, from the environment, whether to capture the call stack at
// that moment. Once the exception has been caught, write_fatal_report prints the message and
// either the captured frames or a hint. The message builders are separate from the throwing
// functions, so a text can be had without raising anything.
bool backtrace_requested() {
    const char* value = std::getenv(BACKTRACE_VARIABLE);
    // Unset, empty and exactly "0" mean no; any other value, even "00" or "no", means yes.
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

// Best-effort write of the whole text to standard error.
void write_stderr(std::string_view text) {
    (void)write_fully(STDERR_FILENO, text.data(), text.size());
}

}  // namespace

FatalError::FatalError(std::string message, std::source_location where)
    : message_(std::move(message)),
      file_(where.file_name()),
      line_(where.line()),
      column_(where.column()) {
    // The stack has to be captured here, before the throw: unwinding destroys the frames on the
    // way to the handler.
    if (backtrace_requested()) {
        // Room for 128 frames; a deeper stack keeps its innermost 128.
        frames_.resize(128);
        int n = ::backtrace(frames_.data(), static_cast<int>(frames_.size()));
        // Cut to the frames actually filled in. A capture that yields none leaves the vector
        // empty, which write_fatal_report treats like no request.
        frames_.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    }
}

std::string FatalError::location() const {
    return file_ + ":" + std::to_string(line_) + ":" + std::to_string(column_);
}

std::string FatalError::report_line() const {
    return "thread 'main' stopped at '" + message_ + "', " + location();
}

std::string failed_result_message(std::string_view rendering) {
    return "an operation returned an error: " + std::string(rendering);
}

std::string absent_value_message() { return "a required value was absent"; }

std::string failed_print_message(StdStream stream, const OsError& error) {
    // Error 28 on standard output, for example, reads "failed printing to stdout: ", the system's
    // text, then " (os error 28)".
    return std::string("failed printing to ") + (stream == StdStream::Stdout ? "stdout" : "stderr") +
           ": " + error.message() + " (os error " + std::to_string(error.code) + ")";
}

std::string index_out_of_bounds_message(std::uint64_t length, std::uint64_t index) {
    return "index out of bounds: the length is " + std::to_string(length) + " but the index is " +
           std::to_string(index);
}

std::string remainder_by_zero_message() {
    return "attempt to calculate the remainder with a divisor of zero";
}

void fatal_failed_result(std::string_view rendering, Where where) {
    throw FatalError(failed_result_message(rendering), where);
}

void fatal_failed_result(const OsError& error, Where where) {
    // where is passed on explicitly; left to its default, it would name this line instead of the
    // caller's.
    fatal_failed_result(error.describe(), where);
}

void fatal_absent_value(Where where) { throw FatalError(absent_value_message(), where); }

void fatal_own(std::string_view text, Where where) { throw FatalError(std::string(text), where); }

void fatal_own(std::string_view text, std::string_view rendering, Where where) {
    throw FatalError(std::string(text) + ": " + std::string(rendering), where);
}

void fatal_failed_print(StdStream stream, const OsError& error, Where where) {
    throw FatalError(failed_print_message(stream, error), where);
}

void fatal_index_out_of_bounds(std::uint64_t length, std::uint64_t index, Where where) {
    throw FatalError(index_out_of_bounds_message(length, index), where);
}

void fatal_remainder_by_zero(Where where) { throw FatalError(remainder_by_zero_message(), where); }

void write_fatal_report(const FatalError& error) {
    write_stderr(error.report_line() + "\n");
    // Goes by the frames captured at the throw, not by the environment as it is now.
    if (error.backtrace().empty()) {
        write_stderr(std::string("note: set the environment variable ") + BACKTRACE_VARIABLE +
                     "=1 to print a backtrace of the call stack\n");
        return;
    }
    // Everything here goes to the descriptor unbuffered, so this heading comes out before the
    // frames written below it.
    write_stderr("stack backtrace:\n");
    ::backtrace_symbols_fd(error.backtrace().data(), static_cast<int>(error.backtrace().size()),
                           STDERR_FILENO);
}

}  // namespace vantrel
