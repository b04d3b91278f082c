// Going back and on in time: snapshots of the whole run taken as pages are shown, and seeks to
// any shown frame by putting back the nearest snapshot at or before it and running on to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/state_source.h"

namespace platform {

// A machine owns one and calls it at the start of every pageShown, before it counts the page
// or changes anything of its own: that is the moment every snapshot stands for. Frames are
// numbered as the machine counts shown pages: 1 for the first, across passes.
class Seeker {
public:
    // `machine` is the machine's own part of the state (its clock, audio position, frame
    // schedule and count); the demo's part comes with attachDemo. Both live as long as this.
    explicit Seeker(StateSource& machine) : machine_(machine) {}

    // Snapshots are kept only when asked for: every `interval` frames of a pass, counted from
    // its first frame, in `slots` blocks of memory taken when the demo's state is attached.
    // Without them a seek can only go on, never back.
    void keepSnapshots(std::uint32_t interval, std::size_t slots);
    void attachDemo(StateSource& demo);
    // The next page shown is the first of a pass.
    void passStarting(std::uint32_t firstFrame);

    // Asks for frame `target`: at the next pageShown the machine goes to the nearest snapshot
    // at or before it (unless going on from where it is comes nearer) and the pages up to the
    // target are passed over. false, and nothing changes, for frame 0 or a frame before the
    // current one that no snapshot reaches.
    bool seek(std::uint32_t target);
    bool isSeeking() const { return isSeeking_; }
    std::uint32_t target() const { return target_; }

    enum class Page {
        Show,      // the page is shown as usual, with every output
        PassOver,  // a page on the way to the target: no output, no waiting, time moves as ever
    };
    // `frame` is the number the page is about to be counted as. When a seek puts a snapshot
    // back here, the machine's count and the demo's state are the snapshot's afterwards, and
    // the page handed to pageShown is no longer the one on screen: the machine reads it again.
    Page pageShown(std::uint32_t frame);
    // The frame of the snapshot put back by the last pageShown, or 0 when none was.
    std::uint32_t restoredFrame() const { return restoredFrame_; }

    // The first frame of the pass that `frame` belongs to, as far as passes have been seen.
    std::uint32_t passStartOf(std::uint32_t frame) const;

    // Memory held by the snapshot slots, and the bytes of one snapshot.
    std::size_t memoryBytes() const { return slotBytes_ * slots_.size(); }
    std::size_t snapshotBytes() const { return slotBytes_; }
    // The frames that have a snapshot now, lowest first.
    std::vector<std::uint32_t> snapshotFrames() const;

private:
    struct Slot {
        std::uint32_t frame = 0;  // 0: free
        std::uint32_t pass = 0;   // index into passStarts_
        bool isPassStart = false;
    };

    std::uint32_t passIndexOf(std::uint32_t frame) const;
    bool isSnapshotFrame(std::uint32_t frame) const;
    const Slot* nearestAtOrBefore(std::uint32_t frame) const;
    bool hasSnapshot(std::uint32_t frame) const;
    Slot* slotForSaving(std::uint32_t frame);
    std::span<std::uint8_t> bytesOf(const Slot& slot);
    void save(std::uint32_t frame);
    void restore(const Slot& slot);

    StateSource& machine_;
    StateSource* demo_ = nullptr;
    std::uint32_t interval_ = 0;  // 0: no snapshots
    std::size_t slotBytes_ = 0;
    std::vector<Slot> slots_;
    std::unique_ptr<std::uint8_t[]> memory_;
    std::vector<std::uint32_t> passStarts_;  // first frames of the passes seen, rising
    std::uint32_t lastFrame_ = 0;            // the page counted last
    bool isSeeking_ = false;
    std::uint32_t target_ = 0;
    std::uint32_t restoredFrame_ = 0;
};

}  // namespace platform
