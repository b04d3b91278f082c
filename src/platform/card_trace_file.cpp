// The card trace file and the ring that carries the audio path's lines to it.
#include "platform/card_trace_file.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/console.h"

namespace platform {

static_assert(std::atomic<std::size_t>::is_always_lock_free &&
              std::atomic<std::uint32_t>::is_always_lock_free);

TraceRing::TraceRing(std::size_t capacityBytes)
    : capacity_(capacityBytes), bytes_(new char[capacityBytes]) {
    assert(capacityBytes > 0 && (capacityBytes & (capacityBytes - 1)) == 0);
}

bool TraceRing::push(std::string_view line) {
    const std::size_t pushed = pushed_.load(std::memory_order_relaxed);
    const std::size_t used = pushed - released_.load(std::memory_order_acquire);
    if (capacity_ - used < line.size() + 1) {
        lost_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    const std::size_t at = pushed & (capacity_ - 1);
    const std::size_t beforeEnd = std::min(line.size(), capacity_ - at);
    std::memcpy(bytes_.get() + at, line.data(), beforeEnd);
    std::memcpy(bytes_.get(), line.data() + beforeEnd, line.size() - beforeEnd);
    bytes_[(pushed + line.size()) & (capacity_ - 1)] = '\n';
    pushed_.store(pushed + line.size() + 1, std::memory_order_release);
    return true;
}

std::string_view TraceRing::oldest() const {
    const std::size_t released = released_.load(std::memory_order_relaxed);
    const std::size_t ready = pushed_.load(std::memory_order_acquire) - released;
    const std::size_t at = released & (capacity_ - 1);
    return {bytes_.get() + at, std::min(ready, capacity_ - at)};
}

void TraceRing::release(std::size_t bytes) {
    released_.store(released_.load(std::memory_order_relaxed) + bytes, std::memory_order_release);
}

namespace {

// The file is written in pieces of this size, whole lines each.
constexpr std::size_t BufferBytes = 64 * 1024;

}  // namespace

bool CardTraceFile::open(const std::string& path) {
    if (!file_.create(path, Links::Follow, failure_)) {
        return false;
    }
    path_ = path;
    ring_ = std::make_unique<TraceRing>(RingBytes);
    buffer_.reserve(2 * BufferBytes);
    linesEndAt_ = 0;
    return true;
}

void CardTraceFile::writeBuffer() {
    if (!failure_.empty() || buffer_.empty()) {
        buffer_.clear();
        return;
    }
    std::size_t written = 0;
    if (!writeFully(file_.descriptor(),
                    {reinterpret_cast<const std::uint8_t*>(buffer_.data()), buffer_.size()},
                    written)) {
        failure_ = std::strerror(errno);
        // A reader of the trace takes it line by line: the part of a line that reached the
        // disk goes again.
        const std::size_t lineEnd =
            written == 0 ? std::string::npos : buffer_.rfind('\n', written - 1);
        const std::size_t whole = lineEnd == std::string::npos ? 0 : lineEnd + 1;
        // Shortening a file needs no space; should it fail all the same, the file is as long
        // as what was written.
        if (whole == written ||
            ::ftruncate(file_.descriptor(), static_cast<off_t>(linesEndAt_ + whole)) == 0) {
            written = whole;
        }
    }
    linesEndAt_ += written;
    buffer_.clear();
}

void CardTraceFile::writeBytes(std::string_view bytes) {
    // Every byte of the trace reaches the file here; the first failure stops the rest.
    if (failure_.empty()) {
        buffer_.append(bytes);
    }
}

void CardTraceFile::writeLine(std::string_view line) {
    if (!file_.isOpen()) {
        return;
    }
    flush();
    writeBytes(line);
    writeBytes("\n");
}

void CardTraceFile::queueLine(std::string_view line) {
    if (file_.isOpen()) {
        static_cast<void>(ring_->push(line));
    }
}

void CardTraceFile::flush() {
    if (!file_.isOpen()) {
        return;
    }
    for (std::string_view piece = ring_->oldest(); !piece.empty(); piece = ring_->oldest()) {
        writeBytes(piece);
        ring_->release(piece.size());
    }
    // The ring gives whole lines by the time it is empty, so the buffer ends with a line end.
    if (buffer_.size() >= BufferBytes) {
        writeBuffer();
    }
}

void CardTraceFile::flushToDisk() {
    flush();
    if (file_.isOpen()) {
        writeBuffer();
    }
}

bool CardTraceFile::close() {
    if (!file_.isOpen()) {
        return !hasFailed();
    }
    flush();
    writeBuffer();
    // What reached the file takes its name even after a failure: the lines up to it hold.
    std::string reason;
    if (!file_.finish(reason) && failure_.empty()) {
        failure_ = reason;
    }
    const std::uint32_t lost = ring_->lostLines();
    if (lost > 0) {
        std::fprintf(stderr,
                     "starwake: %s lacks %u interrupt lines: they came faster than they could "
                     "be written\n",
                     quote(path_).c_str(), lost);
    }
    return !hasFailed() && lost == 0;
}

}  // namespace platform
