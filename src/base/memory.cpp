#include "base/memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

namespace vantrel {

void out_of_memory(std::size_t bytes_requested) noexcept {
    char line[96];
    int n = std::snprintf(line, sizeof line, "memory allocation of %zu bytes failed\n",
                          bytes_requested);
    if (n > 0) {
        ssize_t ignored = ::write(STDERR_FILENO, line, static_cast<std::size_t>(n));
        (void)ignored;
    }
    std::abort();
}

namespace {

// From this size on a buffer gets its own mapping with huge pages.
constexpr std::size_t MAPPED_BUFFER_MIN = std::size_t{4} << 20;

}  // namespace

void ByteBuffer::Release::operator()(std::uint8_t* p) const {
    if (mapped_length != 0) {
        ::munmap(p, mapped_length);
    } else {
        std::free(p);
    }
}

ByteBuffer::ByteBuffer(std::size_t size) : size_(size) {
    if (size == 0) return;
    if (size >= MAPPED_BUFFER_MIN) {
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) out_of_memory(size);
        // Only a hint: without transparent huge pages the mapping works the same.
        ::madvise(p, size, MADV_HUGEPAGE);
        data_ = std::unique_ptr<std::uint8_t[], Release>(static_cast<std::uint8_t*>(p),
                                                         Release{size});
        return;
    }
    auto* p = static_cast<std::uint8_t*>(std::calloc(size, 1));
    if (p == nullptr) out_of_memory(size);
    data_ = std::unique_ptr<std::uint8_t[], Release>(p, Release{0});
}

}  // namespace vantrel
