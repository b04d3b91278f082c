#include "platform/clocks.h"

namespace platform {

std::int64_t RealClock::nowNs() const {
    if (isVirtual_.load(std::memory_order_acquire)) {
        return virtualNs_.load(std::memory_order_acquire);
    }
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

void RealClock::moveTo(std::int64_t ns) {
    if (isVirtual_.load(std::memory_order_relaxed) &&
        ns > virtualNs_.load(std::memory_order_relaxed)) {
        virtualNs_.store(ns, std::memory_order_release);
    }
}

void RealClock::setVirtual(bool isVirtual) {
    if (isVirtual == isVirtual_.load(std::memory_order_relaxed)) {
        return;
    }
    if (isVirtual) {
        virtualNs_.store(nowNs(), std::memory_order_release);
        isVirtual_.store(true, std::memory_order_release);
    } else {
        // The host's time runs on from the time reached.
        isVirtual_.store(false, std::memory_order_release);
        setTo(virtualNs_.load(std::memory_order_relaxed));
    }
}

void RealClock::setTo(std::int64_t ns) {
    if (isVirtual_.load(std::memory_order_relaxed)) {
        virtualNs_.store(ns, std::memory_order_release);
        return;
    }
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
