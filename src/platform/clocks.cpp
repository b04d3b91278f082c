#include "platform/clocks.h"

namespace platform {

std::int64_t RealClock::nowNs() const {
    // Standing still: the moment the pause began.
    const std::int64_t pausedAt = pauseStartNs_.load(std::memory_order_acquire);
    const std::int64_t host = pausedAt >= 0 ? pausedAt : hostNs();
    return host - pausedNs_.load(std::memory_order_acquire);
}

void RealClock::pause() {
    if (pauseStartNs_.load(std::memory_order_relaxed) < 0) {
        pauseStartNs_.store(hostNs(), std::memory_order_release);
    }
}

void RealClock::resume() {
    const std::int64_t pausedAt = pauseStartNs_.load(std::memory_order_relaxed);
    if (pausedAt >= 0) {
        pausedNs_.fetch_add(hostNs() - pausedAt, std::memory_order_release);
        pauseStartNs_.store(-1, std::memory_order_release);
    }
}

void RealClock::setTo(std::int64_t ns) {
    const std::int64_t pausedAt = pauseStartNs_.load(std::memory_order_relaxed);
    const std::int64_t host = pausedAt >= 0 ? pausedAt : hostNs();
    pausedNs_.store(host - ns, std::memory_order_release);
}

std::int64_t WallClock::hostNs() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                start_)
        .count();
}

}  // namespace platform
