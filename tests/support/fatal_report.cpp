// SPDX-License-Identifier: MIT
#include "support/fatal_report.hpp"

#include <gtest/gtest.h>

namespace vantrel::test {

// Checks a finished run's signal, status and output, then cuts its error text apart at the first
// newline to check the report line, its location and the note after it.
void expect_fatal(const RunResult& r, const std::string& message, const std::string& file) {
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(r.out, "");
    const std::string head = "thread 'main' stopped at '" + message + "', " + file + ":";
    ASSERT_TRUE(r.err.starts_with(head)) << r.err;
    const std::size_t eol = r.err.find('\n');
    ASSERT_NE(eol, std::string::npos) << r.err;
    // With a report line ending in "a.cpp:12:5", `head` stops after "a.cpp:", which leaves "12:5"
    // here.
    const std::string where = r.err.substr(head.size(), eol - head.size());  // line:column
    EXPECT_NE(where.find(':'), std::string::npos) << where;
    EXPECT_EQ(where.find_first_not_of("0123456789:"), std::string::npos) << where;
    EXPECT_TRUE(r.err.substr(eol + 1).starts_with("note: ")) << r.err;
}

}  // namespace vantrel::test
