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

// A host clock without the time spent paused, at a speed of its own, and able to run as a
// virtual clock for a while.
class RealClock : public Clock {
public:
    std::int64_t nowNs() const override;
    void moveTo(std::int64_t ns) override;
    void pause() override;
    void resume() override;
    void setTo(std::int64_t ns) override;
    void setVirtual(bool isVirtual) override;
    bool isVirtual() const override { return isVirtual_.load(std::memory_order_acquire); }
    void setSpeed(int speedLog2) override;
    int speed() const override { return speedLog2_.load(std::memory_order_acquire); }

protected:
    // The host's clock in nanoseconds since start.
    virtual std::int64_t hostNs() const = 0;

private:
    // The time now from the anchor: the machine time at the anchor's host time, and from there
    // the host's time at the speed, unless paused or virtual.
    std::int64_t timeAt(std::int64_t host) const;
    // A new anchor at the time now, so that what follows changes nothing up to now.
    void reanchor(std::int64_t machineNs);

    // Written by the main thread only, read by any (the audio device's thread): a reader
    // takes the fields between two equal even counts.
    std::atomic<std::uint32_t> sequence_{0};
    std::atomic<std::int64_t> anchorMachineNs_{0};
    std::atomic<std::int64_t> anchorHostNs_{0};
    std::atomic<int> speedLog2_{0};
    std::atomic<bool> isPaused_{false};
    std::atomic<bool> isVirtual_{false};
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
