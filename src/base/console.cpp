// SPDX-License-Identifier: MIT
#include "base/console.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <expected>
#include <string>

#include "base/fd_write.hpp"

namespace vantrel {

// Text goes straight to descriptor 1 or 2 through write_fully, with no buffer in between.
// try_print_text hands a failure back as a value, and print_text turns it into a thrown FatalError
// carrying the caller's location.
std::expected<void, OsError> try_print_text(StdStream stream, std::string_view text) {
    const int fd = stream == StdStream::Stdout ? STDOUT_FILENO : STDERR_FILENO;
    auto r = write_fully(fd, text.data(), text.size());
    // A stream that is not open takes the text silently.
    if (!r && r.error().code == EBADF) return {};
    return r;
}

void print_text(StdStream stream, std::string_view text, Where where) {
    if (auto r = try_print_text(stream, text); !r) fatal_failed_print(stream, r.error(), where);
}

void print_line(StdStream stream, std::string_view text, Where where) {
    // The newline joins the text in one buffer, so both go to a single write_fully call.
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    print_text(stream, line, where);
}

void guard_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open takes the lowest free number, so going upwards it normally lands on fd itself; the
        // dup2 covers the other case.
        int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace vantrel
