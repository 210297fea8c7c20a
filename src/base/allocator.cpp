// SPDX-License-Identifier: MIT
#include "base/allocator.hpp"

#include <malloc.h>

namespace vantrel {

void keep_freed_frame_memory() noexcept {
    // A fixed threshold also stops glibc from moving it on its own; the trim
    // threshold keeps up to twice that at the top of the heap.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(HEAP_BUFFER_MAX));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * HEAP_BUFFER_MAX));
}

}  // namespace vantrel
