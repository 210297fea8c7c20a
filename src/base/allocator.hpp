// SPDX-License-Identifier: MIT
// The C library's allocator, set up for a run that handles whole frames.
#pragma once

#include <cstddef>

namespace vantrel {

// The largest buffer that comes from the heap once the allocator is set up;
// larger ones get mappings of their own. It is the largest mapping threshold
// glibc accepts.
inline constexpr std::size_t HEAP_BUFFER_MAX = std::size_t{32} << 20;

// Buffers of up to HEAP_BUFFER_MAX come from the heap, and memory freed at
// the end of one frame stays in the process for the next instead of going
// back to the system and being faulted in again page by page.
void keep_freed_frame_memory() noexcept;

}  // namespace vantrel
