// SPDX-License-Identifier: MIT
#include "base/paths.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantrel::paths {

namespace {

// Splits paths into begin and end offsets, answers name, parent and extension queries from them,
// and wraps the system calls for status and directory listing. The name queries work on the bytes
// alone and return views into the caller's path, whose storage must outlive them. A listing is
// built in full before it is returned, and the descriptor it keeps serves later entry status
// queries.
struct Span {
    std::size_t begin;
    std::size_t end;
};

// Component positions within the path; a root component spans the first "/".
std::vector<Span> component_spans(std::string_view p) {
    std::vector<Span> out;
    std::size_t i = 0;
    if (!p.empty() && p[0] == '/') {
        out.push_back({0, 1});
        while (i < p.size() && p[i] == '/') ++i;
    } else if (p.size() >= 1 && p[0] == '.' && (p.size() == 1 || p[1] == '/')) {
        // Kept only when the "." stands alone or precedes a "/": "./a" gives {0,1} and {2,3},
        // while ".a" is left to the loop as an ordinary name.
        out.push_back({0, 1});
        i = 1;
    }
    while (i < p.size()) {
        while (i < p.size() && p[i] == '/') ++i;
        std::size_t start = i;
        while (i < p.size() && p[i] != '/') ++i;
        // Only trailing separators were left, so no component follows.
        if (i == start) break;
        std::string_view c = p.substr(start, i - start);
        if (c == ".") continue;
        out.push_back({start, i});
    }
    return out;
}

bool is_normal(std::string_view path, Span s) {
    std::string_view c = path.substr(s.begin, s.end - s.begin);
    // In an absolute path only the root can begin at 0, since later components start after a "/".
    if (s.begin == 0 && !path.empty() && path[0] == '/') return false;  // the root
    return c != "." && c != "..";
}

}  // namespace

std::optional<std::string_view> last_name(std::string_view path) {
    auto spans = component_spans(path);
    if (spans.empty() || !is_normal(path, spans.back())) return std::nullopt;
    return path.substr(spans.back().begin, spans.back().end - spans.back().begin);
}

std::optional<std::string_view> parent(std::string_view path) {
    auto spans = component_spans(path);
    if (spans.empty()) return std::nullopt;
    Span last = spans.back();
    bool is_root = last.begin == 0 && path[0] == '/';
    if (is_root) return std::nullopt;
    // A lone relative component has an empty parent, which callers can tell apart from none.
    if (spans.size() == 1) return path.substr(0, 0);
    // Ending where the previous component ends also drops what lies between: "a/./b" has spans
    // {0,1} and {4,5}, so the result is "a".
    return path.substr(0, spans[spans.size() - 2].end);
}

std::optional<std::string_view> extension(std::string_view path) {
    auto name = last_name(path);
    if (!name) return std::nullopt;
    std::size_t dot = name->rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name->substr(dot + 1);
}

std::string join(std::string_view base, std::string_view name) {
    std::string out(base);
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

bool exists(const std::string& path) {
    struct stat st;
    // Any failure counts as absent, including a dangling link or a directory that may not be
    // searched.
    return ::stat(path.c_str(), &st) == 0;
}

std::expected<struct stat, OsError> status(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(OsError::last());
    return st;
}

bool is_directory(const struct stat& st) { return S_ISDIR(st.st_mode); }
bool is_regular_file(const struct stat& st) { return S_ISREG(st.st_mode); }

std::expected<struct stat, OsError> Listing::entry_status(const DirEntry& entry) const {
    struct stat st;
    if (::fstatat(dir_.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(OsError::last());
    return st;
}

std::expected<Listing, OsError> list(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(OsError::last());
    Listing listing;
    listing.dir_ = UniqueFd(fd);
    // fdopendir takes over its descriptor, so it gets a duplicate of ours.
    int scan_fd = ::dup(fd);
    if (scan_fd < 0) return std::unexpected(OsError::last());
    DIR* dir = ::fdopendir(scan_fd);
    if (dir == nullptr) {
        // Saved first, because close may change errno.
        OsError err = OsError::last();
        ::close(scan_fd);
        return std::unexpected(err);
    }
    // Closes the stream, and scan_fd with it, on each way out of the loop.
    struct DirCloser {
        DIR* d;
        ~DirCloser() { ::closedir(d); }
    } closer{dir};
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        struct dirent* ent = ::readdir(dir);
        if (ent == nullptr) {
            if (errno != 0) return std::unexpected(OsError::last());
            break;
        }
        std::string_view name(ent->d_name);
        if (name == "." || name == "..") continue;
        listing.entries_.push_back(DirEntry{std::string(name), join(path, name)});
    }
    return listing;
}

}  // namespace vantrel::paths
