// The BIOS keyboard buffer.
#pragma once

#include <cstdint>

namespace platform {

// A ring of 16 slots that holds at most 15 keys, as the PC's did.
struct KeyRing {
    static constexpr int Slots = 16;
    std::uint16_t keys[Slots] = {};
    int head = 0;
    int tail = 0;
    bool isEmpty() const { return head == tail; }
    // false when the ring is full: the key is dropped (the PC beeped).
    bool push(std::uint16_t key) {
        const int after = (tail + 1) % Slots;
        if (after == head) {
            return false;
        }
        keys[tail] = key;
        tail = after;
        return true;
    }
    void discard() { tail = head; }
};

// The key that every way out of the demo puts in the buffer (a signal, a closed window,
// --stop-after): the scan code and character of Esc.
constexpr std::uint16_t EscKey = 0x011B;

}  // namespace platform
