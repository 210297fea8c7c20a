// SPDX-License-Identifier: MIT
#include "base/fd_write.hpp"

#include <unistd.h>

#include <cerrno>

namespace vantrel {

// Calls write until nothing is left, moving past what each call took, so a short write loses
// nothing.
std::expected<void, OsError> write_fully(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Bytes from earlier rounds stay written, and the error does not tell how many.
            return std::unexpected(OsError::last());
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace vantrel
