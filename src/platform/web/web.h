// The browser back end: the shown page drawn by the page into a canvas, the keyboard from the
// page, the card's output through Web Audio, and the page's clock. The only code that includes
// emscripten headers. The demo's waits yield to the browser through Asyncify: a poll or a
// paced frame sleeps, and the browser runs its tasks (drawing, input, audio) meanwhile.
#pragma once

#include <cstdint>

#include "platform/audio_feed.h"
#include "platform/host.h"
#include "platform/pacing.h"

namespace platform {

// The options the page's address selects: `headless` (virtual clock, no audio device, the
// card's output kept for the page), `stop-after=N`, `once`, `fps=N` and `no-sound`. Bank files
// are looked up in the folder the page wrote its downloads into.
HostOptions pageOptions();

class WebPlatform final : public HostPlatform {
public:
    explicit WebPlatform(const HostOptions& options);

    std::uint32_t biosTicks() override;
    bool isKeyWaiting() override;
    void printText(std::span<const std::uint8_t> text) override;
    void pageShown(const ShownFrame& frame) override;
    void setTimeline(const Timeline& timeline) override;
    [[nodiscard]] bool openAudio(AudioSource& source) override;
    void closeAudio() override;
    void lockAudio() override { audio_.lock(); }
    void unlockAudio() override;

    // Tells the page that the run is over, with the frames shown and the measured rate.
    void finish();

private:
    void displayChanged(DisplayState state) override;
    // Virtual time, the page's clock, or, while the audio device plays, the card's clock as
    // the device has played it: the picture follows the music that is heard.
    std::int64_t pacingClockNs() override;
    std::int64_t nowNs() const;
    // A poll: keys from the page, time moves on, the card's output that fell due is made.
    void poll();
    void moveTimeTo(std::int64_t ns);
    void feedAudio();
    // Sleeps on the page's clock until `ns`, feeding the audio device meanwhile.
    void waitUntil(std::int64_t ns);
    // A wait loop polls again and again without drawing: let the browser run for a while.
    void restIfWaiting();
    // Gives the browser a turn when the demo has kept it for too long (unpaced and virtual
    // runs, which never sleep).
    void yieldIfBusy();
    void sleepMs(int ms);
    // Tells the page where the frame on screen is now.
    void tellShownFrame(const ShownFrame& frame);

    const bool virtualClock_;
    const double busyYieldMs_;
    std::int64_t pollStepNs_;  // how far a poll moves the virtual clock; set with the pacing
    const double startMs_;
    std::int64_t nowNs_ = 0;  // the virtual clock
    std::int64_t lastPacingNs_ = 0;
    double lastYieldMs_ = 0;
    int pollsSinceFrame_ = 0;
    bool hasAudioDevice_ = false;  // the page's Web Audio node, outside headless runs
    AudioFeed audio_;
};

}  // namespace platform
