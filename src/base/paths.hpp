// SPDX-License-Identifier: MIT
// Path rules on byte strings, and the file-system queries built on them.
// Paths are raw bytes as the operating system passes them; every comparison is
// bytewise.
//
// Components: a path splits at "/"; repeated separators count as one; a
// trailing separator is ignored; "." components are dropped except a "." at
// the very start of a relative path. A leading "/" is the root component.
#pragma once

#include <sys/stat.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/os_error.hpp"
#include "base/unique_fd.hpp"

namespace vantrel::paths {

// The last component when it is a normal name (not the root, ".", or "..").
std::optional<std::string_view> last_name(std::string_view path);

// The path up to its last component, with separators and "." components at
// its end removed; possibly empty. None for the root and the empty path.
// "dir/out.png" -> "dir", "/out.png" -> "/", "./out.png" -> ".", "out.png" -> "".
std::optional<std::string_view> parent(std::string_view path);

// The bytes after the last "." of the last name. None when there is no last
// name, no ".", or the only "." is the name's first character.
// "a.tar.gif" -> "gif", "a." -> "", ".gif" -> none.
std::optional<std::string_view> extension(std::string_view path);

// base, a "/" unless base is empty or already ends in "/", then name.
std::string join(std::string_view base, std::string_view name);

// True when a status query that follows symbolic links succeeds.
bool exists(const std::string& path);

// Status query that follows symbolic links.
std::expected<struct stat, OsError> status(const std::string& path);

bool is_directory(const struct stat& st);
bool is_regular_file(const struct stat& st);

struct DirEntry {
    std::string name;
    std::string path;  // the listed directory joined with name
};

// A directory's entries (without "." and ".."), in the order the operating
// system returns them. The directory stays open so that entry status queries
// are made relative to it.
class Listing {
public:
    const std::vector<DirEntry>& entries() const { return entries_; }
    std::vector<DirEntry> take_entries() { return std::move(entries_); }
    // Status of an entry that does not follow a symbolic link.
    std::expected<struct stat, OsError> entry_status(const DirEntry& entry) const;

private:
    friend std::expected<Listing, OsError> list(const std::string& path);
    UniqueFd dir_;
    std::vector<DirEntry> entries_;
};

// Lists the whole directory. Fails when the listing cannot be started or when
// reading any entry fails.
std::expected<Listing, OsError> list(const std::string& path);

}  // namespace vantrel::paths
