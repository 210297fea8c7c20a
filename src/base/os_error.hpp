// SPDX-License-Identifier: MIT
// An operating-system error: the errno value of a failed system call.
#pragma once

#include <string>

namespace vantrel {

struct OsError {
    int code = 0;

    // The error's category name, such as "NotFound" or "PermissionDenied".
    std::string kind_name() const;
    // The system's message text for the code, such as "No such file or directory".
    std::string message() const;
    // "No such file or directory (os error 2, kind NotFound)"
    std::string describe() const;

    static OsError last();  // from the current errno
    bool operator==(const OsError&) const = default;
};

}  // namespace vantrel
