// SPDX-License-Identifier: MIT
// What a run takes before its data: the yardstick of the memory bounds.
#pragma once

#include "support/temp_dir.hpp"

namespace vantrel::test {

// The peak resident set, in KiB, of a run on a one-pixel GIF (written into
// `dir`). A run that fails is a test failure.
long baseline_peak_rss_kib(TempDir& dir);

}  // namespace vantrel::test
