// Keys typed on the terminal a recording runs in, so that a key ends it as it would end the
// demo in the window.
#pragma once

#include <chrono>

#include "platform/devices.h"

namespace platform {

// While active, the terminal on standard input hands over each key at once and echoes none;
// Ctrl+C and Ctrl+Z keep their signals. The terminal is put back as it was when this ends,
// at exit, when the program is stopped (Ctrl+Z; taken over again at the return to the
// foreground) and on a signal that kills it. A SIGKILL leaves it as it is (`stty sane`).
class TerminalKeys {
public:
    TerminalKeys() = default;
    TerminalKeys(const TerminalKeys&) = delete;
    TerminalKeys& operator=(const TerminalKeys&) = delete;
    ~TerminalKeys();

    // Takes the terminal over when standard input is one and the program runs in its
    // foreground; false (and nothing changed) otherwise.
    bool start();
    bool isActive() const { return active_; }
    // Whether a key has been typed since the last look; what was typed is consumed. Looks at
    // most every few milliseconds of the wall clock, as the caller may ask far more often.
    bool hasKeyArrived();

private:
    bool active_ = false;
    std::chrono::steady_clock::time_point nextLook_;
};

// A headless run's only host events: the terminal's keys, each one the Esc that ends the demo.
// It shows nothing.
class TerminalKeyboard final : public Screen {
public:
    // Takes the terminal over (see TerminalKeys::start); isActive() tells whether it could.
    TerminalKeyboard() { static_cast<void>(keys_.start()); }
    bool isActive() const { return keys_.isActive(); }

    void displayChanged(bool, HostInput&) override {}
    void service(HostInput& input, const ScreenView&) override;
    void wait(const ScreenView&, std::int64_t ns) override;

private:
    TerminalKeys keys_;
};

}  // namespace platform
