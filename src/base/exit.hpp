// SPDX-License-Identifier: MIT
// Ending the process early with a status (help, version, refused command
// lines). Thrown to the entry point, which returns the status, so that every
// owner on the way releases what it holds.
#pragma once

namespace vantrel {

struct ExitRequest {
    int status;
};

}  // namespace vantrel
