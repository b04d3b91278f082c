// The console's keys for a recording on Windows: the console's own input events, read without
// waiting; the console's mode is left as it is, since key events arrive whatever it is.
#include <windows.h>

#include <thread>

#include "platform/headless/terminal_keys.h"
#include "platform/key_ring.h"

namespace platform {

bool TerminalKeys::start() {
    DWORD mode = 0;
    active_ = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
    if (active_) {
        FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
    }
    return active_;
}

TerminalKeys::~TerminalKeys() = default;

bool TerminalKeys::hasKeyArrived() {
    const auto now = std::chrono::steady_clock::now();
    if (!active_ || now < nextLook_) {
        return false;
    }
    nextLook_ = now + std::chrono::milliseconds(20);
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    bool typed = false;
    DWORD waiting = 0;
    while (GetNumberOfConsoleInputEvents(input, &waiting) && waiting > 0) {
        INPUT_RECORD record{};
        DWORD count = 0;
        if (!ReadConsoleInputW(input, &record, 1, &count) || count == 0) {
            break;
        }
        typed = typed || (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown);
    }
    return typed;
}

void TerminalKeyboard::service(HostInput& input, const ScreenView&) {
    if (keys_.hasKeyArrived()) {
        input.keyPressed(EscKey);
    }
}

void TerminalKeyboard::wait(const ScreenView&, std::int64_t ns) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

}  // namespace platform
