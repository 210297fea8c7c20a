// SPDX-License-Identifier: MIT
// The two byte buffers of whole images: one that starts zero-filled, one
// whose bytes start unset and that grows keeping them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "base/out_of_memory.hpp"

namespace vantrel {

// How a large buffer's pages are brought in.
enum class Commit {
    // Page by page as they are first written: for a buffer that fills while
    // other memory is given back, so the two never peak together.
    AsWritten,
    // As they are first written too, but as transparent huge pages where the
    // system has them: for a buffer that is written from its start on, whose
    // memory then follows what has been written to within one huge page.
    AsWrittenHuge,
    // All at once when the buffer is made, as transparent huge pages where the
    // system has them: for a buffer that is written in full anyway, which
    // then takes one batch of faults instead of one fault per 4 KiB page.
    AtOnce,
};

// A move-only, zero-filled byte buffer. A small one comes from calloc; a large
// one gets a mapping of its own, whose pages the system zeroes as it brings
// them in, so no pass over the bytes is needed either way.
class ByteBuffer {
public:
    // From this size on a buffer gets a mapping of its own.
    static constexpr std::size_t MAPPED_MIN = std::size_t{2} << 20;

    ByteBuffer() = default;
    // Out of memory when the memory cannot be had.
    explicit ByteBuffer(std::size_t size, Commit commit = Commit::AsWritten);
    // None when the memory cannot be had.
    static std::optional<ByteBuffer> try_allocate(std::size_t size, Commit commit = Commit::AsWritten);
    ByteBuffer(ByteBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          mapped_(std::exchange(other.mapped_, 0)) {}
    ByteBuffer& operator=(ByteBuffer&& other) noexcept {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            mapped_ = std::exchange(other.mapped_, 0);
        }
        return *this;
    }
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer() { release(); }

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Brings in the pages of `count` byte ranges of `length` bytes, `stride`
    // bytes apart from `first` on, now, in one batch per run of touching
    // pages, instead of one fault per page as they are written. A request:
    // false when the system would not (then the pages still come as they are
    // written).
    bool bring_in(std::size_t first, std::size_t length, std::size_t stride, std::size_t count);
    std::uint8_t& operator[](std::size_t i) { return data_[i]; }
    const std::uint8_t& operator[](std::size_t i) const { return data_[i]; }
    std::span<std::uint8_t> span() { return {data_, size_}; }
    std::span<const std::uint8_t> span() const { return {data_, size_}; }

private:
    void release() noexcept;

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;  // length of the own mapping; 0: from calloc
};

// How the pages of a RawBuffer's own mapping come in as it is written.
enum class Pages {
    // 4 KiB at a time.
    Small,
    // As transparent huge pages where the system has them: for a large buffer
    // that is written from its start on, such as a compressed stream, which
    // then takes one fault per 2 MiB instead of one per 4 KiB.
    Huge,
};

namespace detail {
// The storage of RawBuffer: bytes that keep their contents when resized. Up
// to 64 KiB they come from the heap; larger blocks get a mapping of their
// own, which grows by remapping its pages rather than copying them, keeps its
// pages when the buffer shrinks, and goes back to the system the moment it is
// freed. Failure is out of memory.
class RawBlock {
public:
    static constexpr std::size_t MAPPED_MIN = 64 * 1024;

    RawBlock() = default;
    explicit RawBlock(Pages pages) : pages_(pages) {}
    RawBlock(RawBlock&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          mapped_(std::exchange(other.mapped_, 0)),
          pages_(other.pages_) {}
    RawBlock& operator=(RawBlock&& other) noexcept {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            mapped_ = std::exchange(other.mapped_, 0);
            pages_ = other.pages_;
        }
        return *this;
    }
    RawBlock(const RawBlock&) = delete;
    RawBlock& operator=(const RawBlock&) = delete;
    ~RawBlock() { release(); }

    // Holds at least `bytes` bytes afterwards, the first min(old, bytes) kept.
    void resize(std::size_t old_bytes, std::size_t bytes);
    void* data() const { return data_; }

private:
    void release() noexcept;

    void* data_ = nullptr;
    std::size_t mapped_ = 0;  // length of the own mapping; 0: from the heap
    Pages pages_ = Pages::Small;
};
}  // namespace detail

// A move-only buffer of `T` (a trivially copyable type) whose elements start
// unset, for data that is written in full before it is read, and that grows
// keeping its contents.
template <class T>
class RawBuffer {
public:
    RawBuffer() = default;
    explicit RawBuffer(std::size_t size, Pages pages = Pages::Small) : block_(pages) { resize(size); }
    RawBuffer(RawBuffer&& other) noexcept
        : block_(std::move(other.block_)), size_(std::exchange(other.size_, 0)) {}
    RawBuffer& operator=(RawBuffer&& other) noexcept {
        if (this != &other) {
            block_ = std::move(other.block_);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }

    // Keeps the first min(size(), size) elements; the others are unset.
    void resize(std::size_t size) {
        if (size > SIZE_MAX / sizeof(T)) out_of_memory(SIZE_MAX);
        block_.resize(size_ * sizeof(T), size * sizeof(T));
        size_ = size;
    }

    T* data() { return static_cast<T*>(block_.data()); }
    const T* data() const { return static_cast<const T*>(block_.data()); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::span<T> span() { return {data(), size_}; }
    std::span<const T> span() const { return {data(), size_}; }

private:
    detail::RawBlock block_;
    std::size_t size_ = 0;
};

}  // namespace vantrel
