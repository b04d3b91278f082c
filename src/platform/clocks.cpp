/*
 * Turns a host clock into machine time that can pause, run at a power-of-two speed or be moved by
 * hand. The time is kept as an anchor, a pair of machine and host times, which is renewed at each
 * change of mode or speed so that the clock does not jump. Writers bracket their stores with a
 * sequence count, and readers retry until both their reads of it give the same even number.
 */
#include "platform/clocks.h"

namespace platform {

std::int64_t RealClock::timeAt(std::int64_t host) const {
    const std::int64_t machine = anchorMachineNs_.load(std::memory_order_acquire);
    if (isPaused_.load(std::memory_order_acquire) || isVirtual_.load(std::memory_order_acquire)) {
        return machine;
    }
    const std::int64_t elapsed = host - anchorHostNs_.load(std::memory_order_acquire);
    const int speed = speedLog2_.load(std::memory_order_acquire);
    // 100 ns of host time count as 400 at speed 2 and as 50 at speed -1.
    return machine + (speed >= 0 ? elapsed << speed : elapsed >> -speed);
}

std::int64_t RealClock::nowNs() const {
    while (true) {
        const std::uint32_t before = sequence_.load(std::memory_order_acquire);
        if (before % 2 != 0) {
            continue;
        }
        // The fields' acquiring loads keep the second read of the count after them.
        const std::int64_t now = timeAt(hostNs());
        if (sequence_.load(std::memory_order_acquire) == before) {
            return now;
        }
    }
}

// Callers hold a Writing: between the two stores a reader would pair the new machine time with the
// old host time.
void RealClock::reanchor(std::int64_t machineNs) {
    anchorMachineNs_.store(machineNs, std::memory_order_release);
    anchorHostNs_.store(hostNs(), std::memory_order_release);
}

namespace {

// The writer's side of the clock's sequence count: odd while the fields change.
class Writing {
public:
    // The fields' releasing stores stay after the first count and before the second.
    explicit Writing(std::atomic<std::uint32_t>& sequence) : sequence_(sequence) {
        sequence_.fetch_add(1, std::memory_order_acq_rel);
    }
    ~Writing() { sequence_.fetch_add(1, std::memory_order_release); }
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;

private:
    std::atomic<std::uint32_t>& sequence_;
};

}  // namespace

// Has an effect only on a virtual clock, and only forwards.
void RealClock::moveTo(std::int64_t ns) {
    if (isVirtual_.load(std::memory_order_relaxed) &&
        ns > anchorMachineNs_.load(std::memory_order_relaxed)) {
        const Writing writing(sequence_);
        anchorMachineNs_.store(ns, std::memory_order_release);
    }
}

void RealClock::pause() {
    if (!isPaused_.load(std::memory_order_relaxed)) {
        // Read before Writing begins: nowNs() spins while the count is odd, so it would never
        // return after that.
        const std::int64_t now = nowNs();
        const Writing writing(sequence_);
        reanchor(now);
        isPaused_.store(true, std::memory_order_release);
    }
}

void RealClock::resume() {
    if (isPaused_.load(std::memory_order_relaxed)) {
        const Writing writing(sequence_);
        // The machine time stays and the host time is renewed, which leaves out the pause: paused
        // at 500, the clock resumes from 500.
        reanchor(anchorMachineNs_.load(std::memory_order_relaxed));
        isPaused_.store(false, std::memory_order_release);
    }
}

void RealClock::setTo(std::int64_t ns) {
    const Writing writing(sequence_);
    reanchor(ns);
}

void RealClock::setVirtual(bool isVirtual) {
    if (isVirtual == isVirtual_.load(std::memory_order_relaxed)) {
        return;
    }
    // Either way the time goes on from the time reached.
    const std::int64_t now = nowNs();
    const Writing writing(sequence_);
    reanchor(now);
    isVirtual_.store(isVirtual, std::memory_order_release);
}

void RealClock::setSpeed(int speedLog2) {
    const std::int64_t now = nowNs();
    const Writing writing(sequence_);
    reanchor(now);
    speedLog2_.store(speedLog2, std::memory_order_release);
}

// Counted from construction, so it starts near 0 like the initial anchors.
std::int64_t WallClock::hostNs() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                start_)
        .count();
}

}  // namespace platform
