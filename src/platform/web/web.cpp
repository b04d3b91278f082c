// The browser back end: the page's clock (virtual in headless runs), its keyboard, its canvas
// and its Web Audio node, reached through the functions the page's script keeps in
// Module.starwakePage (web/starwake.js).
#include "platform/web/web.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace platform {
namespace {

// The page's side of the bridge. Each call goes to the page script's object of the same name.
EM_JS(double, pageNowMs, (), { return performance.now(); });
EM_JS(int, pageFlag, (const char* name),
      { return Module.starwakePage.flag(UTF8ToString(name)) ? 1 : 0; });
// A whole number from the address, or -1 when it is not there (the page checked its form).
EM_JS(double, pageNumber, (const char* name),
      { return Module.starwakePage.number(UTF8ToString(name)); });
EM_JS(int, pageTakeKey, (), { return Module.starwakePage.takeKey(); });
EM_JS(void, pagePrint, (const char* text, int length),
      { Module.starwakePage.print(UTF8ToString(text, length)); });
EM_JS(void, pageSetDisplay, (int on), { Module.starwakePage.setDisplay(Boolean(on)); });
// Where the frame on screen is: 76800 palette indices and 768 DAC levels in the program's
// memory, which the page reads whenever it draws (only while the program sleeps).
EM_JS(void, pageShowFrame, (const std::uint8_t* pixels, const std::uint8_t* palette),
      { Module.starwakePage.showFrame(pixels, palette); });
EM_JS(void, pageFrameShown, (double frame, double periodMs),
      { Module.starwakePage.frameShown(frame, periodMs); });
EM_JS(int, pageOpenAudio, (), { return Module.starwakePage.openAudio() ? 1 : 0; });
EM_JS(double, pageAudioWanted, (), { return Module.starwakePage.audioWanted(); });
// The card frames the audio device has played, and how many milliseconds ago it said so.
EM_JS(double, pageAudioPlayed, (), { return Module.starwakePage.audioPlayed(); });
EM_JS(double, pageAudioPlayedAgoMs, (), { return Module.starwakePage.audioPlayedAgoMs(); });
EM_JS(void, pageAudioPlay, (const std::int16_t* samples, int count),
      { Module.starwakePage.audioPlay(samples, count); });
EM_JS(void, pageAudioKeep, (const std::int16_t* samples, int count),
      { Module.starwakePage.audioKeep(samples, count); });
EM_JS(void, pageCloseAudio, (), { Module.starwakePage.closeAudio(); });
EM_JS(void, pageFinished, (double frames, double ticks, double fps),
      { Module.starwakePage.finished(frames, ticks, fps); });

constexpr std::int64_t NsPerMs = 1'000'000;
// A frame loop that falls behind its pacing does not sleep: it still lets the page show a
// frame at every display refresh. A headless run that never sleeps lets the page draw and
// answer about every quarter second.
constexpr double BusyYieldMs = 16;
constexpr double HeadlessBusyYieldMs = 250;
// While a paced frame waits, the audio device is fed at least this often.
constexpr int LongestSleepMs = 8;

}  // namespace

HostOptions pageOptions() {
    HostOptions options;
    options.headless = pageFlag("headless") != 0;
    options.noSound = pageFlag("no-sound") != 0;
    if (const double frames = pageNumber("stop-after"); frames >= 0) {
        options.stopAfter = static_cast<std::uint32_t>(frames);
    }
    if (const double fps = pageNumber("fps"); fps >= 0) {
        options.fps = static_cast<int>(fps);
    }
    if (pageFlag("once") != 0) {
        options.programArguments.push_back("-once");
    }
    options.directory = "/banks";
    return options;
}

WebPlatform::WebPlatform(const HostOptions& options)
    : HostPlatform(options),
      virtualClock_(options.headless && !(options.fps && *options.fps == 0)),
      busyYieldMs_(options.headless ? HeadlessBusyYieldMs : BusyYieldMs),
      pollStepNs_(VirtualPollStepNs),
      startMs_(pageNowMs()),
      lastYieldMs_(startMs_) {}

std::int64_t WebPlatform::nowNs() const {
    if (virtualClock_) {
        return nowNs_;
    }
    return static_cast<std::int64_t>(std::llround((pageNowMs() - startMs_) * NsPerMs));
}

void WebPlatform::tellShownFrame(const ShownFrame& frame) {
    if (frame.pixels.size() == ScreenPixels && frame.palette.size() == 3 * PaletteEntries) {
        pageShowFrame(frame.pixels.data(), frame.palette.data());
    }
}

void WebPlatform::sleepMs(int ms) {
    // The page draws what is on screen while the program sleeps.
    if (isDisplayOn() && video() != nullptr) {
        tellShownFrame(video()->shownFrame());
    }
    emscripten_sleep(static_cast<unsigned>(std::max(ms, 0)));
    lastYieldMs_ = pageNowMs();
}

void WebPlatform::yieldIfBusy() {
    if (pageNowMs() - lastYieldMs_ >= busyYieldMs_) {
        sleepMs(0);
    }
}

void WebPlatform::restIfWaiting() {
    if (!virtualClock_ && ++pollsSinceFrame_ > 1) {
        sleepMs(1);
    }
}

void WebPlatform::moveTimeTo(std::int64_t ns) {
    nowNs_ = std::max(nowNs_, ns);
    feedAudio();
}

void WebPlatform::poll() {
    flushCardTrace();
    for (int key = pageTakeKey(); key >= 0; key = pageTakeKey()) {
        putKey(static_cast<std::uint16_t>(key));
    }
    moveTimeTo(virtualClock_ ? nowNs_ + pollStepNs_ : nowNs());
    yieldIfBusy();
}

void WebPlatform::feedAudio() {
    if (hasAudioDevice_) {
        // The device pulls: what it has played plus its lead, so that card time follows the
        // device's clock and the queue neither runs dry nor grows.
        const auto wanted = static_cast<std::int64_t>(pageAudioWanted());
        renderFeed(audio_, audio_.framesDone() + wanted, [](std::span<const std::int16_t> chunk) {
            pageAudioPlay(chunk.data(), static_cast<int>(chunk.size()));
        });
        return;
    }
    // Headless: made as time moves, and kept for the page.
    const std::int64_t due = audioFramesAt(nowNs());
    if (!audio_.hasSource()) {
        if (!audio_.isLocked()) {
            audio_.skipTo(due);
        }
        return;
    }
    renderFeed(audio_, due, [](std::span<const std::int16_t> chunk) {
        pageAudioKeep(chunk.data(), static_cast<int>(chunk.size()));
    });
}

std::uint32_t WebPlatform::biosTicks() {
    restIfWaiting();
    poll();
    const std::int64_t now = nowNs();
    noteTickRead(now);
    return biosTicksAt(now);
}

bool WebPlatform::isKeyWaiting() {
    restIfWaiting();
    poll();
    return hasKeyInRing();
}

void WebPlatform::printText(std::span<const std::uint8_t> text) {
    const std::string out = dosTextToUtf8(text);
    pagePrint(out.data(), static_cast<int>(out.size()));
}

void WebPlatform::displayChanged(DisplayState state) {
    pageSetDisplay(state == DisplayState::On ? 1 : 0);
}

std::int64_t WebPlatform::pacingClockNs() {
    if (!hasAudioDevice_) {
        return nowNs();
    }
    // The card's clock as the device plays it: its last report, and the page's clock since.
    const auto played = static_cast<std::int64_t>(pageAudioPlayed());
    const auto agoNs = static_cast<std::int64_t>(std::llround(pageAudioPlayedAgoMs() * NsPerMs));
    lastPacingNs_ = std::max(lastPacingNs_, audioFramesToNs(played) + agoNs);
    return lastPacingNs_;
}

void WebPlatform::setTimeline(const Timeline& timeline) {
    HostPlatform::setTimeline(timeline);
    pollStepNs_ = virtualPollStep(pacing());
}

void WebPlatform::waitUntil(std::int64_t ns) {
    for (std::int64_t now = pacingClockNs(); now < ns; now = pacingClockNs()) {
        const auto ms = static_cast<int>((ns - now + NsPerMs - 1) / NsPerMs);
        sleepMs(std::min(ms, LongestSleepMs));
        feedAudio();
    }
}

void WebPlatform::pageShown(const ShownFrame& shown) {
    pollsSinceFrame_ = 0;
    const std::uint32_t frame = countShownFrame();
    const std::optional<std::int64_t> end = shownFrameEndNs();
    tellShownFrame(shown);
    const FramePacing& paced = pacing();
    const double periodMs = paced.isPaced()
                                ? static_cast<double>(paced.periodNumeratorNs) /
                                      static_cast<double>(paced.periodDenominator * NsPerMs)
                                : 0.0;
    pageFrameShown(frame, periodMs);
    if (end) {
        if (virtualClock_) {
            moveTimeTo(*end);
            yieldIfBusy();
        } else {
            waitUntil(*end);
            poll();
        }
    } else {
        poll();
    }
    deliverStopKey(frame);
}

bool WebPlatform::openAudio(AudioSource& source) {
    if (options_.noSound) {
        return false;
    }
    if (!options_.headless) {
        // Without Web Audio there is no device, and the card counts as not present.
        if (pageOpenAudio() == 0) {
            return false;
        }
        hasAudioDevice_ = true;
    }
    audio_.attach(&source);
    feedAudio();
    return true;
}

void WebPlatform::closeAudio() {
    feedAudio();
    audio_.attach(nullptr);
    if (hasAudioDevice_) {
        pageCloseAudio();
        hasAudioDevice_ = false;
    }
}

void WebPlatform::unlockAudio() {
    if (audio_.unlock()) {
        feedAudio();
    }
}

void WebPlatform::finish() {
    const Summary figures = summary();
    pageFinished(framesShown(), figures.ticks, figures.fps);
}

}  // namespace platform
