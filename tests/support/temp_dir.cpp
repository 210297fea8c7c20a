// SPDX-License-Identifier: MIT
#include "support/temp_dir.hpp"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vantrel::test {

// An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the X's inside tmpl itself, so
// path_ must be copied after the call.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vantrel-test-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
}

// FTW_PHYS keeps both walks from following symbolic links out of the tree. The second adds
// FTW_DEPTH because a directory can be removed only once it is empty.
TempDir::~TempDir() {
    // Restore permissions that a test may have taken away, then remove all.
    ::nftw(
        path_.c_str(),
        [](const char* p, const struct stat* st, int type, struct FTW*) {
            // Directories are enough: deleting a file needs permission on its directory, not on
            // the file.
            if (type == FTW_D || type == FTW_DNR) ::chmod(p, 0700);
            (void)st;
            return 0;
        },
        16, FTW_PHYS);
    ::nftw(
        path_.c_str(),
        [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::write(const std::string& name, std::span<const std::uint8_t> bytes) const {
    std::string full = *this / name;
    // For "a/b/c.bin" this makes "a", then "a/b". A directory that already exists is no error
    // here.
    for (std::size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1))
        ::mkdir((*this / name.substr(0, slash)).c_str(), 0755);
    std::ofstream f(full, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("write " + full);
    return full;
}

std::string TempDir::write(const std::string& name, const std::string& text) const {
    return write(name, std::span<const std::uint8_t>(
                           reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Makes a single level, so parents named in `name` must exist already.
std::string TempDir::mkdir(const std::string& name) const {
    std::string full = *this / name;
    ::mkdir(full.c_str(), 0755);
    return full;
}

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("read " + path);
    // Stream buffer iterators take every byte as it is, whitespace included; an empty file gives
    // an empty vector.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// True for directories too; stat follows links, so a dangling link counts as absent.
bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace vantrel::test
