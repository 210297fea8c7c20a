/*
 * Runs the tool on "missing.gif" and expects a non-zero exit status.
 */
#include <gtest/gtest.h>

#include "support/process.hpp"

namespace vantrel::test {
namespace {

TEST(Smoke, FatalReportShape) {
    auto r = run_vantrel({"gif", "missing.gif"});
    EXPECT_NE(r.status, 0);
}

}  // namespace
}  // namespace vantrel::test
