// SPDX-License-Identifier: MIT
#include "base/memory.hpp"

#include <unistd.h>

#include <cstdio>

namespace vantrel {

void out_of_memory(std::size_t bytes_requested) noexcept {
    char line[96];
    int n = std::snprintf(line, sizeof line, "memory allocation of %zu bytes failed\n",
                          bytes_requested);
    if (n > 0) {
        ssize_t ignored = ::write(STDERR_FILENO, line, static_cast<std::size_t>(n));
        (void)ignored;
    }
    std::abort();
}

ByteBuffer::ByteBuffer(std::size_t size) : size_(size) {
    if (size == 0) return;
    auto* p = static_cast<std::uint8_t*>(std::calloc(size, 1));
    if (p == nullptr) out_of_memory(size);
    data_.reset(p);
}

}  // namespace vantrel
