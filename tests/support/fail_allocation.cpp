// SPDX-License-Identifier: MIT
// Preloaded (LD_PRELOAD) into the binary under test to make one allocation
// fail: the Nth call of malloc, calloc or realloc that asks for at least
// VANTREL_FAIL_MIN_BYTES bytes, N taken from VANTREL_FAIL_ALLOCATION. Just
// before it fails, it writes "failing allocation of M bytes" to standard
// error, so that a test can compare M with what the program reports.
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t n, std::size_t size);
extern "C" void* __libc_realloc(void* p, std::size_t size);

namespace {

// The counter of one process: the whole point of this library.
unsigned long seen = 0;

unsigned long number_from(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::strtoul(v, nullptr, 10) : 0;
}

bool fails(std::size_t size) {
    static const unsigned long target = number_from("VANTREL_FAIL_ALLOCATION");
    static const unsigned long min_bytes = number_from("VANTREL_FAIL_MIN_BYTES");
    if (target == 0 || size < min_bytes || ++seen != target) return false;
    char line[64];
    const int n = std::snprintf(line, sizeof line, "failing allocation of %zu bytes\n", size);
    if (n > 0 && ::write(STDERR_FILENO, line, static_cast<std::size_t>(n)) < 0) return true;
    errno = ENOMEM;  // as the system's allocator sets it
    return true;
}

}  // namespace

extern "C" void* malloc(std::size_t size) {
    return fails(size) ? nullptr : __libc_malloc(size);
}

extern "C" void* calloc(std::size_t n, std::size_t size) {
    std::size_t bytes = 0;
    if (!__builtin_mul_overflow(n, size, &bytes) && fails(bytes)) return nullptr;
    return __libc_calloc(n, size);
}

extern "C" void* realloc(void* p, std::size_t size) {
    return fails(size) ? nullptr : __libc_realloc(p, size);
}
