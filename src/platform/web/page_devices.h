// The web back end's devices: the page's clock, the canvas and keyboard as the screen, and
// the card's output through the page's Web Audio worklet.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/audio_feed.h"
#include "platform/clocks.h"
#include "platform/devices.h"
#include "platform/web/page_bridge.h"

namespace platform {

// performance.now(), less the time spent paused.
class PageClock final : public RealClock {
protected:
    std::int64_t hostNs() const override;

private:
    const double startMs_ = page::nowMs();
};

// The page draws the frame on screen into its canvas at every animation frame, straight from
// the program's memory: the screen tells it where that frame is before every sleep. Keys come
// from a queue in the page's script; DOS text goes to the page's text screen.
class PageScreen final : public Screen {
public:
    explicit PageScreen(bool isHeadless);
    void displayChanged(bool isOn, HostInput& input) override;
    // Takes the page's keys, and gives the browser a turn when the demo has kept it for too
    // long (unpaced and virtual runs, which never sleep).
    void service(HostInput& input, const ScreenView& view) override;
    void wait(const ScreenView& view, std::int64_t ns) override;
    bool showText(std::string_view utf8) override;

private:
    void sleepMs(const ScreenView& view, int ms);

    const double busyYieldMs_;
    double lastYieldMs_;
    bool wasPaused_ = false;
};

// Normal runs feed the page's AudioWorklet in chunks; the worklet reports the frames it has
// played, and the feed makes what it played plus a lead, so that the card's timer follows the
// audio device's clock.
class PageAudio final : public AudioPath {
public:
    bool open(AudioSource& card) override;
    void close() override;
    void lock() override { feed_.lock(); }
    void unlock() override;
    void timePassed(std::int64_t nowNs) override;
    // The card's clock as the device plays it: its last report, and the page's clock since.
    std::optional<std::int64_t> deviceClockNs() override;
    void setPaused(bool isPaused) override;

private:
    void feed();

    bool isOpen_ = false;
    AudioFeed feed_;
};

}  // namespace platform
