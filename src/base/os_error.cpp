// SPDX-License-Identifier: MIT
#include "base/os_error.hpp"

#include <cerrno>
#include <cstring>

namespace vantrel {

// Turns a stored errno value into text: a fixed category name, the system's own message, and a
// line that joins both with the number. Codes can share a category, as EACCES and EPERM do, and
// one without a case becomes "Uncategorized", so only the number identifies an error exactly.
std::string OsError::kind_name() const {
    switch (code) {
        case ENOENT: return "NotFound";
        case EACCES:
        case EPERM: return "PermissionDenied";
        case EEXIST: return "AlreadyExists";
        case EISDIR: return "IsADirectory";
        case ENOTDIR: return "NotADirectory";
        case EPIPE: return "BrokenPipe";
        case ENOSPC: return "StorageFull";
        case EROFS: return "ReadOnlyFilesystem";
        case EINTR: return "Interrupted";
        case EINVAL: return "InvalidInput";
        case ENOMEM: return "OutOfMemory";
        case EFBIG: return "FileTooLarge";
        case ENAMETOOLONG: return "InvalidFilename";
        case ELOOP: return "FilesystemLoop";
        case EBADF: return "BadDescriptor";
        case EIO: return "InputOutput";
        case EAGAIN: return "WouldBlock";
        case EDQUOT: return "QuotaExceeded";
        default: return "Uncategorized";
    }
}

std::string OsError::message() const {
    char buf[256];
    // GNU strerror_r returns a pointer that may or may not point into buf.
    const char* text = strerror_r(code, buf, sizeof buf);
    // The conversion to std::string copies the text while buf still exists.
    return text;
}

std::string OsError::describe() const {
    return message() + " (os error " + std::to_string(code) + ", kind " + kind_name() + ")";
}

// Call this before anything else that may overwrite errno.
OsError OsError::last() { return OsError{errno}; }

}  // namespace vantrel
