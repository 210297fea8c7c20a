// SPDX-License-Identifier: MIT
#include "base/out_of_memory.hpp"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/fd_write.hpp"

namespace vantrel {

void out_of_memory(std::size_t bytes_requested) noexcept {
    char line[96];
    int n = std::snprintf(line, sizeof line, "memory allocation of %zu bytes failed\n",
                          bytes_requested);
    if (n > 0) (void)write_fully(STDERR_FILENO, line, static_cast<std::size_t>(n));
    std::abort();
}

void keep_freed_frame_memory() noexcept {
    // 32 MiB is the largest mapping threshold glibc accepts. A fixed threshold
    // also stops it from moving the threshold on its own; the trim threshold
    // keeps up to twice that at the top of the heap.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

}  // namespace vantrel
