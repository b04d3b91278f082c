// The card trace file and the ring that carries the audio path's lines to it.
#include "platform/card_trace_file.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/console.h"
#include "platform/output_files.h"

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

bool CardTraceFile::open(const std::string& path) {
    const int descriptor = createOutputFile(path, failure_);
    if (descriptor < 0) {
        return false;
    }
    file_ = ::fdopen(descriptor, "wb");
    if (file_ == nullptr) {
        failure_ = std::strerror(errno);
        ::close(descriptor);
        return false;
    }
    path_ = path;
    ring_ = std::make_unique<TraceRing>(RingBytes);
    return true;
}

void CardTraceFile::writeBytes(std::string_view bytes) {
    // Every byte of the trace reaches the file here; the first failure stops the rest.
    if (failure_.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        failure_ = std::strerror(errno != 0 ? errno : EIO);
    }
}

void CardTraceFile::writeLine(std::string_view line) {
    if (file_ == nullptr) {
        return;
    }
    flush();
    writeBytes(line);
    writeBytes("\n");
}

void CardTraceFile::queueLine(std::string_view line) {
    if (file_ != nullptr) {
        static_cast<void>(ring_->push(line));
    }
}

void CardTraceFile::flush() {
    if (file_ == nullptr) {
        return;
    }
    for (std::string_view piece = ring_->oldest(); !piece.empty(); piece = ring_->oldest()) {
        writeBytes(piece);
        ring_->release(piece.size());
    }
}

void CardTraceFile::flushToDisk() {
    flush();
    if (file_ != nullptr) {
        std::fflush(file_);
    }
}

bool CardTraceFile::close() {
    if (file_ == nullptr) {
        return !hasFailed();
    }
    flush();
    if (std::fclose(file_) != 0 && failure_.empty()) {
        failure_ = std::strerror(errno);
    }
    file_ = nullptr;
    if (const std::uint32_t lost = ring_->lostLines(); lost > 0) {
        std::fprintf(stderr,
                     "starwake: %s lacks %u interrupt lines: they came faster than they could "
                     "be written\n",
                     quote(path_).c_str(), lost);
    }
    return !hasFailed();
}

}  // namespace platform
