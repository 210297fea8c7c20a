// SPDX-License-Identifier: MIT
#include "base/paths.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantrel::paths {

namespace {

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
        out.push_back({0, 1});
        i = 1;
    }
    while (i < p.size()) {
        while (i < p.size() && p[i] == '/') ++i;
        std::size_t start = i;
        while (i < p.size() && p[i] != '/') ++i;
        if (i == start) break;
        std::string_view c = p.substr(start, i - start);
        if (c == ".") continue;
        out.push_back({start, i});
    }
    return out;
}

bool is_normal(std::string_view path, Span s) {
    std::string_view c = path.substr(s.begin, s.end - s.begin);
    if (s.begin == 0 && !path.empty() && path[0] == '/') return false;  // the root
    return c != "." && c != "..";
}

}  // namespace

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    for (Span s : component_spans(path)) out.push_back(path.substr(s.begin, s.end - s.begin));
    return out;
}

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
    if (spans.size() == 1) return path.substr(0, 0);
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
        OsError err = OsError::last();
        ::close(scan_fd);
        return std::unexpected(err);
    }
    struct DirCloser {
        DIR* d;
        ~DirCloser() { ::closedir(d); }
    } closer{dir};
    for (;;) {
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

namespace {

struct Utf8Step {
    bool valid;        // a whole, valid sequence starts here
    std::size_t size;  // its length; when invalid, the bytes one replacement stands for
};

// Classifies the UTF-8 sequence that starts at s[i]. An invalid one covers the
// longest prefix that could have started a valid sequence (at least 1 byte).
Utf8Step utf8_step(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return {true, 1};
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return {false, 1};
    }
    std::size_t k = 1;
    for (; k < len && i + k < s.size(); ++k) {
        unsigned char x = b(i + k);
        if (k == 1 ? (x < lo || x > hi) : (x < 0x80 || x > 0xBF)) break;
    }
    return {k == len, k};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        Utf8Step step = utf8_step(bytes, i);
        if (!step.valid) return false;
        i += step.size;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        Utf8Step step = utf8_step(bytes, i);
        if (step.valid) {
            out.append(bytes.substr(i, step.size));
        } else {
            out.append("\xEF\xBF\xBD");
        }
        i += step.size;
    }
    return out;
}

}  // namespace vantrel::paths
