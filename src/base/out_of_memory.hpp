// SPDX-License-Identifier: MIT
// Running out of memory, and the C library's allocator set up for frames.
#pragma once

#include <cstddef>

namespace vantrel {

// Writes one line naming the bytes requested to standard error, then aborts.
[[noreturn]] void out_of_memory(std::size_t bytes_requested) noexcept;

// Sets the C library's allocator up for a run that handles whole frames:
// buffers of up to 32 MiB come from the heap, and memory freed at the end of
// one frame stays in the process for the next instead of going back to the
// system and being faulted in again page by page.
void keep_freed_frame_memory() noexcept;

}  // namespace vantrel
