// SPDX-License-Identifier: MIT
// Running out of memory: one line naming the bytes requested, then abort.
#pragma once

#include <cstddef>

namespace vantrel {

// Writes one line naming the bytes requested to standard error, then aborts.
[[noreturn]] void out_of_memory(std::size_t bytes_requested) noexcept;

}  // namespace vantrel
