// SPDX-License-Identifier: MIT
// Lines to standard output and standard error. Each line goes out whole, at
// once, so nothing is ever left buffered at exit. A stream whose descriptor is
// not open takes the line silently; any other failure is a fatal error in the
// failed-print wording, located at the caller.
#pragma once

#include <expected>
#include <string_view>

#include "base/fatal.hpp"

namespace vantrel {

// Writes text and a newline. Fatal on failure (closed descriptors excepted).
void print_line(StdStream stream, std::string_view text, Where where = Where::current());
// Writes text as it is (it may hold several lines). Fatal on failure.
void print_text(StdStream stream, std::string_view text, Where where = Where::current());
// Writes text as it is; returns the error instead of raising one. A closed
// descriptor counts as success.
std::expected<void, OsError> try_print_text(StdStream stream, std::string_view text);

// Makes sure descriptors 0, 1 and 2 are open, opening /dev/null on any that is
// closed, so that no file opened later takes one of those numbers and receives
// printed lines. What is written to such a stream is dropped.
void guard_standard_descriptors();

bool stderr_is_terminal();

}  // namespace vantrel
