// The snapshots of a run and the seeks made with them.
#include "platform/seeker.h"

#include <algorithm>
#include <tuple>

namespace platform {
namespace {

// Passes are rare, one in a minute and a half: room for a day of them from the start.
constexpr std::size_t ReservedPasses = 1024;

std::uint32_t distance(std::uint32_t a, std::uint32_t b) {
    return a > b ? a - b : b - a;
}

}  // namespace

void Seeker::keepSnapshots(std::uint32_t interval, std::size_t slots) {
    interval_ = interval;
    slots_.assign(slots, Slot{});
    if (demo_ != nullptr) {
        attachDemo(*demo_);
    }
}

void Seeker::attachDemo(StateSource& demo) {
    demo_ = &demo;
    passStarts_.reserve(ReservedPasses);
    if (interval_ == 0 || slots_.empty()) {
        return;
    }
    slotBytes_ = machine_.stateBytes() + demo.stateBytes();
    // Left uninitialised: the system gives the pages of a slot only when it is first written.
    memory_.reset(new std::uint8_t[slotBytes_ * slots_.size()]);
    std::fill(slots_.begin(), slots_.end(), Slot{});
}

void Seeker::passStarting(std::uint32_t firstFrame) {
    if (passStarts_.empty() || firstFrame > passStarts_.back()) {
        passStarts_.push_back(firstFrame);
    }
}

std::uint32_t Seeker::passIndexOf(std::uint32_t frame) const {
    const auto after = std::upper_bound(passStarts_.begin(), passStarts_.end(), frame);
    return after == passStarts_.begin()
               ? 0
               : static_cast<std::uint32_t>(after - passStarts_.begin() - 1);
}

std::uint32_t Seeker::passStartOf(std::uint32_t frame) const {
    const std::uint32_t index = passIndexOf(frame);
    return index < passStarts_.size() && passStarts_[index] <= frame ? passStarts_[index] : 1;
}

bool Seeker::isSnapshotFrame(std::uint32_t frame) const {
    const std::uint32_t index = passIndexOf(frame);
    const std::uint32_t first = index < passStarts_.size() ? passStarts_[index] : 1;
    return frame >= first && (frame - first) % interval_ == 0;
}

const Seeker::Slot* Seeker::nearestAtOrBefore(std::uint32_t frame) const {
    const Slot* nearest = nullptr;
    for (const Slot& slot : slots_) {
        if (slot.frame != 0 && slot.frame <= frame && (!nearest || slot.frame > nearest->frame)) {
            nearest = &slot;
        }
    }
    return nearest;
}

bool Seeker::hasSnapshot(std::uint32_t frame) const {
    return std::any_of(slots_.begin(), slots_.end(),
                       [frame](const Slot& slot) { return slot.frame == frame; });
}

// A free slot, else the one least likely to be wanted again: a frame between two snapshots of
// another pass first, the farthest pass first; then other passes' first frames; only then
// frames of this pass, the farthest first. The run's first frame is never given up, so that
// every frame stays within reach.
Seeker::Slot* Seeker::slotForSaving(std::uint32_t frame) {
    const std::uint32_t pass = passIndexOf(frame);
    const std::uint32_t firstFrame = passStarts_.empty() ? 1 : passStarts_.front();
    Slot* chosen = nullptr;
    std::tuple<int, std::uint32_t, std::uint32_t> chosenRank{};
    for (Slot& slot : slots_) {
        if (slot.frame == 0) {
            return &slot;
        }
        if (slot.frame == firstFrame) {
            continue;
        }
        const bool isOtherPass = slot.pass != pass;
        const int kind = isOtherPass ? (slot.isPassStart ? 2 : 3) : (slot.isPassStart ? 0 : 1);
        const auto rank =
            std::make_tuple(kind, distance(slot.pass, pass), distance(slot.frame, frame));
        if (chosen == nullptr || rank > chosenRank) {
            chosen = &slot;
            chosenRank = rank;
        }
    }
    return chosen;
}

std::span<std::uint8_t> Seeker::bytesOf(const Slot& slot) {
    const auto index = static_cast<std::size_t>(&slot - slots_.data());
    return {memory_.get() + index * slotBytes_, slotBytes_};
}

void Seeker::save(std::uint32_t frame) {
    Slot* const free = slotForSaving(frame);
    if (free == nullptr) {
        return;  // a single slot, holding the first frame for good
    }
    Slot& slot = *free;
    const std::uint32_t pass = passIndexOf(frame);
    slot = {frame, pass, pass < passStarts_.size() && passStarts_[pass] == frame};
    const std::span<std::uint8_t> bytes = bytesOf(slot);
    const std::size_t machineBytes = machine_.stateBytes();
    machine_.saveState(bytes.first(machineBytes));
    demo_->saveState(bytes.subspan(machineBytes));
}

void Seeker::restore(const Slot& slot) {
    const std::span<std::uint8_t> bytes = bytesOf(slot);
    const std::size_t machineBytes = machine_.stateBytes();
    machine_.restoreState(bytes.first(machineBytes));
    demo_->restoreState(bytes.subspan(machineBytes));
}

bool Seeker::seek(std::uint32_t target) {
    if (target == 0 || (target <= lastFrame_ && nearestAtOrBefore(target) == nullptr)) {
        return false;
    }
    isSeeking_ = true;
    target_ = target;
    return true;
}

Seeker::Page Seeker::pageShown(std::uint32_t frame) {
    restoredFrame_ = 0;
    if (isSeeking_) {
        const Slot* nearest = nearestAtOrBefore(target_);
        if (nearest != nullptr && (target_ < frame || nearest->frame > frame)) {
            restore(*nearest);
            frame = nearest->frame;
            restoredFrame_ = frame;
        }
    }
    if (interval_ != 0 && memory_ && isSnapshotFrame(frame) && !hasSnapshot(frame)) {
        save(frame);
    }
    lastFrame_ = frame;
    if (!isSeeking_) {
        return Page::Show;
    }
    // A target behind the page that no snapshot reached any more is shown where the run is.
    if (frame >= target_) {
        isSeeking_ = false;
        return Page::Show;
    }
    return Page::PassOver;
}

std::vector<std::uint32_t> Seeker::snapshotFrames() const {
    std::vector<std::uint32_t> frames;
    for (const Slot& slot : slots_) {
        if (slot.frame != 0) {
            frames.push_back(slot.frame);
        }
    }
    std::sort(frames.begin(), frames.end());
    return frames;
}

}  // namespace platform
