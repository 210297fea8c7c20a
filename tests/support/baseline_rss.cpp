// SPDX-License-Identifier: MIT
#include "support/baseline_rss.hpp"

#include <gtest/gtest.h>

#include "support/gif_builder.hpp"
#include "support/process.hpp"

namespace vantrel::test {

long baseline_peak_rss_kib(TempDir& dir) {
    // Names of their own keep these files apart from the in.gif and out.png that callers put in
    // the same directory.
    const std::string small =
        dir.write("baseline.gif", GifBuilder(1, 1, FOUR_COLOURS).image(gif_frame(1, 1, {1})).trailer().take());
    const RunResult r = run_vantrel({"gif", small, "-o", dir / "baseline.png"});
    // ASSERT_EQ needs a void function, so a failed run is recorded and its figure still returned.
    EXPECT_EQ(r.status, 0) << r.err;
    return r.peak_rss_kib;
}

}  // namespace vantrel::test
