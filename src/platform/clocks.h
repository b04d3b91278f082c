// The machine's clocks: virtual time, which moves only when the machine moves it, and real
// time, which leaves out the time spent paused.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/devices.h"

namespace platform {

class VirtualClock final : public Clock {
public:
    std::int64_t nowNs() const override { return nowNs_; }
    bool isVirtual() const override { return true; }
    void moveTo(std::int64_t ns) override { nowNs_ = ns > nowNs_ ? ns : nowNs_; }
    void pause() override {}
    void resume() override {}
    void setTo(std::int64_t ns) override { nowNs_ = ns; }

private:
    std::int64_t nowNs_ = 0;
};

// A host clock without the time spent paused.
class RealClock : public Clock {
public:
    std::int64_t nowNs() const override;
    void moveTo(std::int64_t ns) override;
    void pause() override;
    void resume() override;
    void setTo(std::int64_t ns) override;
    void setVirtual(bool isVirtual) override;
    bool isVirtual() const override { return isVirtual_.load(std::memory_order_acquire); }

protected:
    // The host's clock in nanoseconds since start.
    virtual std::int64_t hostNs() const = 0;

private:
    // Written by the main thread only; read by any.
    std::atomic<std::int64_t> pausedNs_{0};  // host time spent paused so far
    std::atomic<std::int64_t> pauseStartNs_{-1};
    std::atomic<bool> isVirtual_{false};
    std::atomic<std::int64_t> virtualNs_{0};  // the time while running as a virtual clock
};

// The host's steady clock.
class WallClock final : public RealClock {
protected:
    std::int64_t hostNs() const override;

private:
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Virtual time, or the host's clock `Real`.
template <class Real>
std::unique_ptr<Clock> makeClock(bool isVirtual) {
    if (isVirtual) {
        return std::make_unique<VirtualClock>();
    }
    return std::make_unique<Real>();
}

}  // namespace platform
