// SPDX-License-Identifier: MIT
#include "base/io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/fd_write.hpp"

namespace vantrel {

// Carries bytes from files or memory to callers and back, with a buffering stream for each
// direction. On input, a read of zero bytes into a non-empty buffer means the end; InputStream's
// read() and skip() both loop over peek(), which refills the buffer once it is used up. On output,
// bytes stay in OutputStream until more arrive than fit or flush() is called, so flush() has to
// come before the writer is closed. Failures travel back as OsError values.
std::expected<FileReader, OsError> FileReader::open(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer, and some devices
    // wait on their own; with it, no open waits. Reads then wait as any
    // reader's do (the flag is cleared once the file is open): a FIFO is read
    // whole however slowly its writer writes, and one without a writer reads
    // as an empty file.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(OsError::last());
    // Owned before the fcntl calls, so that their error return does not leak the descriptor.
    UniqueFd owned(fd);
    const int flags = ::fcntl(owned.get(), F_GETFL);
    if (flags < 0 || ::fcntl(owned.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) return std::unexpected(OsError::last());
    return FileReader(std::move(owned));
}

FileReader::FileReader(UniqueFd fd) : fd_(std::move(fd)) {
    struct stat st {};
    // Only a regular file's st_size tells how much there is to read. Otherwise, or when fstat
    // fails, the size stays unknown and opening still succeeds.
    if (::fstat(fd_.get(), &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::uint64_t> FileReader::remaining() const {
    if (!size_) return std::nullopt;
    // A file may grow after its size was taken: with a size of 100 and 120 bytes read, this gives
    // 0 instead of wrapping around.
    return *size_ - std::min(*size_, read_);
}

std::expected<std::size_t, OsError> FileReader::read_some(std::span<std::uint8_t> dst) {
    if (dst.empty()) return 0;
    for (;;) {
        ssize_t n = ::read(fd_.get(), dst.data(), dst.size());
        if (n >= 0) {
            read_ += static_cast<std::uint64_t>(n);
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) return std::unexpected(OsError::last());
    }
}

std::expected<std::size_t, OsError> MemoryReader::read_some(std::span<std::uint8_t> dst) {
    std::size_t n = std::min(dst.size(), data_.size() - pos_);
    // An empty span may have a null pointer, which memcpy must not get even for zero bytes.
    if (n > 0) std::memcpy(dst.data(), data_.data() + pos_, n);
    pos_ += n;
    return n;
}

InputStream::InputStream(Reader& source) : source_(source), buf_(CAPACITY) {}

std::expected<std::span<const std::uint8_t>, OsError> InputStream::peek() {
    // The source is asked only when nothing is left, so the span returned earlier stays intact
    // until its bytes are consumed and peek() runs again. After a failed read the buffer is empty,
    // and the next call asks the source again.
    if (pos_ >= end_) {
        pos_ = end_ = 0;
        auto n = source_.read_some(buf_);
        if (!n) return std::unexpected(n.error());
        end_ = *n;
    }
    return std::span<const std::uint8_t>(buf_.data() + pos_, end_ - pos_);
}

std::expected<std::size_t, OsError> InputStream::read(std::span<std::uint8_t> dst) {
    std::size_t done = 0;
    while (done < dst.size()) {
        auto avail = peek();
        if (!avail) return std::unexpected(avail.error());
        // The end of the input is no error: the caller sees it as a count below dst.size().
        if (avail->empty()) break;
        std::size_t n = std::min(avail->size(), dst.size() - done);
        std::memcpy(dst.data() + done, avail->data(), n);
        consume(n);
        done += n;
    }
    return done;
}

std::expected<std::uint64_t, OsError> InputStream::skip(std::uint64_t n) {
    std::uint64_t done = 0;
    while (done < n) {
        auto avail = peek();
        if (!avail) return std::unexpected(avail.error());
        if (avail->empty()) break;
        // The minimum is taken in 64 bits before the cast, so a huge n is not cut short where
        // std::size_t is narrower.
        std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(avail->size(), n - done));
        consume(k);
        done += k;
    }
    return done;
}

std::expected<FileWriter, OsError> FileWriter::create(const std::string& path, Existing existing) {
    const int truncate = existing == Existing::Truncated ? O_TRUNC : 0;
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | truncate | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(OsError::last());
    UniqueFd owned(fd);
    // Only a regular file has a length to cut; O_TRUNC leaves the others
    // alone as well.
    bool truncate_first = false;
    // Here the old content survives opening; write_all() cuts it at the first non-empty write.
    if (existing == Existing::KeptUntilWritten) {
        struct stat st {};
        if (::fstat(owned.get(), &st) != 0) return std::unexpected(OsError::last());
        truncate_first = S_ISREG(st.st_mode) && st.st_size > 0;
    }
    return FileWriter(std::move(owned), truncate_first);
}

std::expected<void, OsError> FileWriter::write_all(std::span<const std::uint8_t> data) {
    if (data.empty()) return {};
    if (truncate_first_) {
        int r;
        do {
            r = ::ftruncate(fd_.get(), 0);
        } while (r != 0 && errno == EINTR);
        if (r != 0) return std::unexpected(OsError::last());
        // Cleared only after success, so a failed cut is tried again by the next write instead of
        // writing over the old content.
        truncate_first_ = false;
    }
    return write_fully(fd_.get(), data.data(), data.size());
}

std::expected<void, OsError> FileWriter::close() {
    // On Linux an interrupted close has already released the descriptor; closing again could hit a
    // file that has since taken its number.
    if (fd_.reset() != 0 && errno != EINTR) return std::unexpected(OsError::last());
    return {};
}

std::expected<void, OsError> VectorWriter::write_all(std::span<const std::uint8_t> data) {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return {};
}

// At least one byte of capacity: write() takes a remainder by the buffer's size, and write_byte()
// needs room after a flush.
OutputStream::OutputStream(Writer& sink, std::size_t capacity)
    : sink_(sink), buf_(std::max<std::size_t>(capacity, 1)) {}

std::expected<void, OsError> OutputStream::write(std::span<const std::uint8_t> data) {
    if (data.empty()) return {};
    total_ += data.size();
    if (len_ + data.size() <= buf_.size()) {
        std::memcpy(buf_.data() + len_, data.data(), data.size());
        len_ += data.size();
        return {};
    }
    // Top the buffer up and empty it, then pass whole buffers' worth straight through.
    std::size_t fill = buf_.size() - len_;
    // With a capacity of 8, 5 bytes held and 22 arriving, 3 fill the buffer and 8 are flushed; of
    // the 19 left, 16 go straight to the sink and 3 stay buffered.
    std::memcpy(buf_.data() + len_, data.data(), fill);
    len_ = buf_.size();
    data = data.subspan(fill);
    if (auto r = flush(); !r) return r;
    if (data.size() >= buf_.size()) {
        std::size_t direct = data.size() - data.size() % buf_.size();
        if (auto r = sink_.write_all(data.first(direct)); !r) return r;
        data = data.subspan(direct);
    }
    std::memcpy(buf_.data(), data.data(), data.size());
    len_ = data.size();
    return {};
}

std::expected<void, OsError> OutputStream::write_byte(std::uint8_t b) {
    if (len_ == buf_.size()) {
        if (auto r = flush(); !r) return r;
    }
    buf_[len_++] = b;
    ++total_;
    return {};
}

std::expected<void, OsError> OutputStream::flush() {
    if (len_ == 0) return {};
    auto r = sink_.write_all(std::span<const std::uint8_t>(buf_.data(), len_));
    // Emptied even when the sink failed, so the same bytes are never handed over twice.
    len_ = 0;
    return r;
}

}  // namespace vantrel
