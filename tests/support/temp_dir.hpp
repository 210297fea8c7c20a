// SPDX-License-Identifier: MIT
// A temporary directory for one test, removed with everything in it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vantrel::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() joined with a relative name.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Writes a file (relative name), creating missing parent directories.
    std::string write(const std::string& name, std::span<const std::uint8_t> bytes) const;
    std::string write(const std::string& name, const std::string& text) const;
    std::string mkdir(const std::string& name) const;

private:
    std::string path_;
};

std::vector<std::uint8_t> read_file(const std::string& path);
bool file_exists(const std::string& path);

}  // namespace vantrel::test
