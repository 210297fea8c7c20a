// SPDX-License-Identifier: MIT
#include "base/out_of_memory.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/fd_write.hpp"

namespace vantrel {

// Formats its message in a stack array, needing no heap buffer, and aborts even when the write
// fails.
void out_of_memory(std::size_t bytes_requested) noexcept {
    // Even a 20-digit count gives only 55 characters, so n stays within the array.
    char line[96];
    int n = std::snprintf(line, sizeof line, "memory allocation of %zu bytes failed\n",
                          bytes_requested);
    if (n > 0) (void)write_fully(STDERR_FILENO, line, static_cast<std::size_t>(n));
    std::abort();
}

}  // namespace vantrel
