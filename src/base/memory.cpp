// SPDX-License-Identifier: MIT
// The buffers of whole images.
#include "base/memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vantrel {

namespace {

constexpr std::size_t PAGE = 4096;
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

// n rounded up to a multiple of `unit`, a power of two.
std::size_t round_up(std::size_t n, std::size_t unit) { return (n + unit - 1) & ~(unit - 1); }

// An anonymous mapping of `length` bytes (a multiple of the huge page size)
// that starts on a huge page boundary: a larger mapping with the ends cut off.
void* map_aligned(std::size_t length) {
    const std::size_t padded = length + HUGE_PAGE;
    void* raw = ::mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + HUGE_PAGE - 1) & ~std::uintptr_t{HUGE_PAGE - 1};
    if (aligned > start) ::munmap(raw, aligned - start);
    const std::size_t tail = start + padded - (aligned + length);
    if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + length), tail);
    return reinterpret_cast<void*>(aligned);
}

// Gives back a buffer's storage: its own mapping of `mapped` bytes, or a
// heap block when `mapped` is 0.
void free_storage(void* p, std::size_t mapped) noexcept {
    if (p == nullptr) return;
    if (mapped != 0) {
        ::munmap(p, mapped);
    } else {
        std::free(p);
    }
}

}  // namespace

ByteBuffer::ByteBuffer(std::size_t size, Commit commit) {
    std::optional<ByteBuffer> made = try_allocate(size, commit);
    if (!made) out_of_memory(size);
    *this = std::move(*made);
}

std::optional<ByteBuffer> ByteBuffer::try_allocate(std::size_t size, Commit commit) {
    ByteBuffer b;
    if (size == 0) return b;
    if (size < MAPPED_MIN) {
        b.data_ = static_cast<std::uint8_t*>(std::calloc(size, 1));
        if (b.data_ == nullptr) return std::nullopt;
        b.size_ = size;
        return b;
    }
    if (size > SIZE_MAX - 2 * HUGE_PAGE) return std::nullopt;
    const std::size_t length = round_up(size, HUGE_PAGE);
    void* p = map_aligned(length);
    if (p == nullptr) return std::nullopt;
    b.data_ = static_cast<std::uint8_t*>(p);
    b.size_ = size;
    b.mapped_ = length;
    if (commit == Commit::AsWritten) return b;
    // Both are requests. Without huge pages the batch still saves most of the
    // cost of one fault per page; a kernel without batch faulting leaves the
    // pages to the first writes.
    // Only the whole huge pages the buffer fills are asked for: a huge page
    // for its last few bytes would take memory the buffer never uses.
    if (size >= HUGE_PAGE) (void)::madvise(p, size & ~(HUGE_PAGE - 1), MADV_HUGEPAGE);
    if (commit == Commit::AsWrittenHuge) return b;
#ifdef MADV_POPULATE_WRITE
    if (::madvise(p, round_up(size, PAGE), MADV_POPULATE_WRITE) != 0 && errno == ENOMEM) return std::nullopt;
#endif
    return b;
}

bool ByteBuffer::bring_in(std::size_t first, std::size_t length, std::size_t stride, std::size_t count) {
#ifdef MADV_POPULATE_WRITE
    // A buffer from calloc may share its pages with other memory.
    if (mapped_ == 0 || length == 0) return false;
    std::size_t run_first = 0;
    std::size_t run_last = 0;
    for (std::size_t k = 0; k <= count; ++k) {
        const std::size_t at = first + k * stride;
        const std::size_t page_first = at & ~(PAGE - 1);
        if (k < count && run_last > run_first && page_first <= run_last) {
            run_last = round_up(at + length, PAGE);
            continue;
        }
        if (run_last > run_first && ::madvise(data_ + run_first, run_last - run_first, MADV_POPULATE_WRITE) != 0)
            return false;
        if (k < count) {
            run_first = page_first;
            run_last = round_up(at + length, PAGE);
        }
    }
    return true;
#else
    (void)first, (void)length, (void)stride, (void)count;
    return false;
#endif
}

void ByteBuffer::release() noexcept {
    free_storage(data_, mapped_);
    data_ = nullptr;
    size_ = 0;
    mapped_ = 0;
}

namespace detail {

void RawBlock::resize(std::size_t old_bytes, std::size_t bytes) {
    // The heap is asked for a byte at least, so that an empty block still
    // has storage of its own; that byte is what a failure names.
    const std::size_t heap_bytes = bytes == 0 ? 1 : bytes;
    if (bytes < MAPPED_MIN && mapped_ == 0) {
        void* p = std::realloc(data_, heap_bytes);
        if (p == nullptr) out_of_memory(heap_bytes);
        data_ = p;
        return;
    }
    if (bytes < MAPPED_MIN) {
        void* p = std::malloc(heap_bytes);
        if (p == nullptr) out_of_memory(heap_bytes);
        std::memcpy(p, data_, old_bytes < bytes ? old_bytes : bytes);
        release();
        data_ = p;
        return;
    }
    // A mapping for huge pages is a whole number of them, so that its last
    // one is huge too.
    const bool huge = pages_ == Pages::Huge && bytes >= HUGE_PAGE;
    if (bytes > SIZE_MAX - 2 * HUGE_PAGE) out_of_memory(bytes);
    const std::size_t length = round_up(bytes, huge ? HUGE_PAGE : PAGE);
    if (mapped_ != 0) {
        // A mapping keeps its length when the buffer shrinks, so that growing
        // it again finds its pages still there.
        if (length <= mapped_) return;
        void* p = ::mremap(data_, mapped_, length, MREMAP_MAYMOVE);
        if (p == MAP_FAILED) out_of_memory(bytes);
        // A mapping made for fewer bytes than a huge page has no advice yet.
        if (huge) (void)::madvise(p, length, MADV_HUGEPAGE);
        data_ = p;
        mapped_ = length;
        return;
    }
    void* p = nullptr;
    if (huge) {
        // Huge pages need a mapping that starts on a huge page boundary. The
        // advice is a request; without it the pages come 4 KiB at a time.
        // Growing it later keeps the advice.
        p = map_aligned(length);
        if (p == nullptr) out_of_memory(bytes);
        (void)::madvise(p, length, MADV_HUGEPAGE);
    } else {
        p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) out_of_memory(bytes);
    }
    if (data_ != nullptr) std::memcpy(p, data_, old_bytes < bytes ? old_bytes : bytes);
    release();
    data_ = p;
    mapped_ = length;
}

void RawBlock::release() noexcept {
    free_storage(data_, mapped_);
    data_ = nullptr;
    mapped_ = 0;
}

}  // namespace detail

}  // namespace vantrel
