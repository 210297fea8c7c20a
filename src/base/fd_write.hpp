// SPDX-License-Identifier: MIT
// Writing a whole buffer to a file descriptor.
#pragma once

#include <cstddef>
#include <expected>

#include "base/os_error.hpp"

namespace vantrel {

// Writes all `size` bytes, as many write calls as it takes, each one
// interrupted by a signal made again; the first other failure ends it.
std::expected<void, OsError> write_fully(int fd, const void* data, std::size_t size);

}  // namespace vantrel
