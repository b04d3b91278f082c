#include "platform/web/page_devices.h"

#include <algorithm>
#include <cmath>

#include "platform/pacing.h"

namespace platform {
namespace {

constexpr std::int64_t NsPerMs = 1'000'000;
// A frame loop that falls behind its pacing does not sleep: it still lets the page show a
// frame at every display refresh. A headless run that never sleeps lets the page draw and
// answer about every quarter second.
constexpr double BusyYieldMs = 16;
constexpr double HeadlessBusyYieldMs = 250;

}  // namespace

std::int64_t PageClock::hostNs() const {
    return static_cast<std::int64_t>(std::llround((page::nowMs() - startMs_) * NsPerMs));
}

PageScreen::PageScreen(bool isHeadless)
    : busyYieldMs_(isHeadless ? HeadlessBusyYieldMs : BusyYieldMs), lastYieldMs_(page::nowMs()) {}

void PageScreen::displayChanged(bool isOn, HostInput&) {
    page::setDisplay(isOn);
}

void PageScreen::service(HostInput& input, const ScreenView& view) {
    for (int key = page::takeKey(); key >= 0; key = page::takeKey()) {
        input.keyPressed(static_cast<std::uint16_t>(key));
    }
    for (int toggles = page::takePauseToggles(); toggles > 0; --toggles) {
        input.pauseToggled();
    }
    if (view.isPaused != wasPaused_) {
        wasPaused_ = view.isPaused;
        page::setPaused(view.isPaused);
    }
    if (page::nowMs() - lastYieldMs_ >= busyYieldMs_) {
        sleepMs(view, 0);
    }
}

void PageScreen::wait(const ScreenView& view, std::int64_t ns) {
    sleepMs(view, static_cast<int>((ns + NsPerMs - 1) / NsPerMs));
}

void PageScreen::sleepMs(const ScreenView& view, int ms) {
    // The page draws what is on screen while the program sleeps.
    if (view.isDisplayOn && view.video != nullptr) {
        const ShownFrame frame = view.video->shownFrame();
        if (frame.pixels.size() == ScreenPixels && frame.palette.size() == 3 * PaletteEntries) {
            page::showFrame(frame.pixels.data(), frame.palette.data());
        }
    }
    page::sleep(ms);
    lastYieldMs_ = page::nowMs();
}

bool PageScreen::showText(std::string_view utf8) {
    // A mode set clears the page's text screen: no fresh line is kept, and a missing file is
    // the page's own message.
    page::print(utf8.data(), static_cast<int>(utf8.size()));
    return true;
}

bool PageAudio::open(AudioSource& card) {
    // Without Web Audio there is no device, and the card counts as not present.
    if (!page::openAudio()) {
        return false;
    }
    isOpen_ = true;
    feed_.attach(&card);
    feed();
    return true;
}

void PageAudio::close() {
    if (!isOpen_) {
        return;
    }
    feed();
    feed_.attach(nullptr);
    page::closeAudio();
    isOpen_ = false;
}

void PageAudio::unlock() {
    if (feed_.unlock()) {
        feed();
    }
}

void PageAudio::timePassed(std::int64_t) {
    feed();
}

void PageAudio::feed() {
    if (!isOpen_) {
        return;
    }
    // The device pulls: what it has played plus its lead, so that card time follows the
    // device's clock and the queue neither runs dry nor grows.
    const auto wanted = static_cast<std::int64_t>(page::audioWanted());
    feed_.renderUpTo(
        feed_.framesDone() + wanted,
        [](AudioSource& card, std::span<std::int16_t> chunk) { card.renderAudio(chunk); },
        [](std::span<const std::int16_t> chunk) {
            page::audioPlay(chunk.data(), static_cast<int>(chunk.size()));
        });
}

void PageAudio::setPaused(bool isPaused) {
    if (isOpen_) {
        page::audioPause(isPaused);
    }
}

std::optional<std::int64_t> PageAudio::deviceClockNs() {
    if (!isOpen_) {
        return std::nullopt;
    }
    const auto played = static_cast<std::int64_t>(page::audioPlayed());
    const auto agoNs = static_cast<std::int64_t>(std::llround(page::audioPlayedAgoMs() * NsPerMs));
    return audioFramesToNs(played) + agoNs;
}

}  // namespace platform
