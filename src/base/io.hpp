// SPDX-License-Identifier: MIT
// Byte sources and sinks over file descriptors or memory, and the buffered
// streams that the codecs read from and write to. Errors are values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/os_error.hpp"
#include "base/unique_fd.hpp"

namespace vantrel {

// Something bytes can be read from, front to back.
class Reader {
public:
    virtual ~Reader() = default;
    // Reads up to dst.size() bytes; 0 means the end of the input (or an empty dst).
    virtual std::expected<std::size_t, OsError> read_some(std::span<std::uint8_t> dst) = 0;
    // The bytes still to come, when known before reading them.
    virtual std::optional<std::uint64_t> remaining() const { return std::nullopt; }
};

// A file opened for reading only.
class FileReader final : public Reader {
public:
    static std::expected<FileReader, OsError> open(const std::string& path);
    explicit FileReader(UniqueFd fd);
    std::expected<std::size_t, OsError> read_some(std::span<std::uint8_t> dst) override;
    // A regular file's size when it was opened, less what has been read.
    std::optional<std::uint64_t> remaining() const override;

private:
    UniqueFd fd_;
    std::optional<std::uint64_t> size_;
    std::uint64_t read_ = 0;
};

// Bytes held in memory (tests, fuzzing, embedded data). Does not own them.
class MemoryReader final : public Reader {
public:
    explicit MemoryReader(std::span<const std::uint8_t> data) : data_(data) {}
    std::expected<std::size_t, OsError> read_some(std::span<std::uint8_t> dst) override;
    std::optional<std::uint64_t> remaining() const override { return data_.size() - pos_; }

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

// Reads a Reader through a buffer, once and sequentially.
class InputStream {
public:
    static constexpr std::size_t CAPACITY = 64 * 1024;
    explicit InputStream(Reader& source);
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    // The bytes buffered so far, refilled from the source when none are left.
    // Empty only at the end of the input.
    std::expected<std::span<const std::uint8_t>, OsError> peek();
    // Drops n bytes of what peek() returned.
    void consume(std::size_t n) { pos_ += n; }
    // Copies as many bytes as possible into dst; returns how many (less than
    // dst.size() only at the end of the input).
    std::expected<std::size_t, OsError> read(std::span<std::uint8_t> dst);
    // Skips up to n bytes; returns how many were skipped.
    std::expected<std::uint64_t, OsError> skip(std::uint64_t n);
    // The bytes not yet consumed, buffered or still in the source, when the
    // source knows its own.
    std::optional<std::uint64_t> remaining() const {
        auto left = source_.remaining();
        if (!left) return std::nullopt;
        return *left + (end_ - pos_);
    }

private:
    Reader& source_;
    std::vector<std::uint8_t> buf_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

// Something bytes can be written to.
class Writer {
public:
    virtual ~Writer() = default;
    virtual std::expected<void, OsError> write_all(std::span<const std::uint8_t> data) = 0;
};

// What creating a file does to one that is already there.
enum class Existing {
    Truncated,         // emptied when it is opened
    KeptUntilWritten,  // left as it is until the first byte is written to it
};

// A file created (or truncated) for writing only.
class FileWriter final : public Writer {
public:
    // Opens for writing, creating the file with mode 0666 (before the umask)
    // or truncating an existing regular file, at once or just before the
    // first write.
    static std::expected<FileWriter, OsError> create(const std::string& path,
                                                     Existing existing = Existing::Truncated);
    explicit FileWriter(UniqueFd fd, bool truncate_first = false)
        : fd_(std::move(fd)), truncate_first_(truncate_first) {}
    std::expected<void, OsError> write_all(std::span<const std::uint8_t> data) override;
    std::expected<void, OsError> close();

private:
    UniqueFd fd_;
    bool truncate_first_ = false;
};

// Appends to a byte vector in memory.
class VectorWriter final : public Writer {
public:
    std::expected<void, OsError> write_all(std::span<const std::uint8_t> data) override;
    std::vector<std::uint8_t>& bytes() { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// Writes to a Writer through a fixed buffer. Large writes bypass the buffer
// once it has been emptied.
class OutputStream {
public:
    static constexpr std::size_t DEFAULT_CAPACITY = 8192;
    explicit OutputStream(Writer& sink, std::size_t capacity = DEFAULT_CAPACITY);
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    std::expected<void, OsError> write(std::span<const std::uint8_t> data);
    std::expected<void, OsError> write_byte(std::uint8_t b);
    std::expected<void, OsError> flush();
    std::uint64_t bytes_written() const { return total_; }

private:
    Writer& sink_;
    std::vector<std::uint8_t> buf_;
    std::size_t len_ = 0;
    std::uint64_t total_ = 0;
};

}  // namespace vantrel
