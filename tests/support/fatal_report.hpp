// SPDX-License-Identifier: MIT
// The check that a run of the binary ended in a fatal error.
#pragma once

#include <string>

#include "support/process.hpp"

namespace vantrel::test {

// A run that ended in a fatal error raised in `file`: no signal, status 101,
// nothing on standard output, the report line with this message and a
// line:column location, then the backtrace note.
void expect_fatal(const RunResult& r, const std::string& message, const std::string& file);

}  // namespace vantrel::test
