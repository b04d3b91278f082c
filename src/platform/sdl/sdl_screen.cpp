/*
 * Runs the window from the caller's polls: each call of service drains SDL's queue into HostInput
 * calls or changes of the view, and about 60 times a second it also presents a picture. The
 * deadline nextRefreshNs_ ties the methods together: setting it to 0 makes the next poll redraw,
 * and wait sleeps no further than it. Presenting, fitting and the host line run on host time, so
 * they go on while the machine is paused. create must succeed before the other calls, which use
 * the window and the presenter it makes.
 */
#include "platform/sdl/sdl_screen.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <thread>

#include "data/embedded.h"
#include "platform/pictures_folder.h"
#include "platform/png_file.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/sdl/x11_probe.h"

namespace platform {
namespace {

// The 320x240 mode scans at 60 frames a second; the window shows a page at that rate.
constexpr std::int64_t RefreshNs = NsPerSecond / 60;
// How long a host line stays over the picture.
constexpr std::int64_t HostLineNs = 2 * NsPerSecond;

}  // namespace

SdlScreen::SdlScreen(const HostOptions& options)
    : window_(options),
      view_(options.view),
      screenshotFolder_(options.screenshotDirectory.empty() ? defaultScreenshotFolder()
                                                            : options.screenshotDirectory),
      isFittedAtStart_(options.isFitted) {}

// The window comes first because the presenter is built on its handle; if it fails, the presenter
// is not tried and `error` keeps the window's reason.
bool SdlScreen::create(std::string& error) {
    if (!window_.create(error) || !presenter_.create(window_.handle(), error)) {
        return false;
    }
    presenter_.setFitted(isFittedAtStart_);
    return true;
}

// An empty line clears the one on show. Clearing the deadline brings the change up at the next
// poll instead of up to a sixtieth of a second later.
void SdlScreen::say(std::string line) {
    hostLine_ = std::move(line);
    hostLineEndNs_ = hostNs() + HostLineNs;
    nextRefreshNs_ = 0;
}

// Both are told before the members' own destructors run, which would otherwise destroy a window
// that no longer exists. presenter_ is declared after window_, so it goes first, while SDL is
// still running.
SdlScreen::~SdlScreen() {
    if (window_.isGone()) {
        presenter_.abandon();
        window_.abandon();
    }
}

std::int64_t SdlScreen::hostNs() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                start_)
        .count();
}

void SdlScreen::displayChanged(bool isOn, HostInput& input) {
    if (isOn && window_.isGone()) {
        input.closeRequested();  // closed before it was shown: the demo ends at its first look
    } else if (isOn) {
        window_.show();
        nextRefreshNs_ = 0;
    } else if (!window_.isGone()) {
        window_.hide();  // a destroyed one would keep the end screen waiting for ever
    }
}

void SdlScreen::service(HostInput& input, const ScreenView& view) {
    if (!hasToldPanel_) {
        // A run started with --view voices shows the panel from the start.
        hasToldPanel_ = true;
        input.voicePanelShown(view_.view == View::Voices);
    }
    // Asking the window system for new events costs microseconds, a tenth of an unpaced frame,
    // so that happens once a refresh; what SDL has queued already is taken at every poll.
    const std::int64_t now = hostNs();
    // Decided once, before the events: a handler that clears nextRefreshNs_ in this call gets its
    // redraw at the next poll if none was due now.
    const bool isRefreshDue = now >= nextRefreshNs_;
    if (isRefreshDue) {
        SDL_PumpEvents();
    }
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        handle(event, input, view);
    }
    if (takeXRequestFailure()) {
        input.closeRequested();  // the window is gone: a close, with the end screen
    }
    if (view.isPaused != wasPaused_) {
        wasPaused_ = view.isPaused;
        window_.updateTitle(view, true);
        // Paused, the line stays; going on, it goes.
        say(view.isPaused ? "paused" : "");
    }
    if (isRefreshDue) {
        // While paused, a passing message such as a saved screenshot's name gives way to "paused"
        // again after its two seconds.
        if (now >= hostLineEndNs_) {
            hostLine_ = view.isPaused ? "paused" : "";
        }
        if (view.isDisplayOn && view.video != nullptr) {
            const bool hasLine = view.isPaused && view.timeline != nullptr && view.shownFrame != 0;
            if (hasLine) {
                drawExploreLine(line_, *view.timeline,
                                {view.pass, view.frameInPass, view.speedLog2},
                                data::embeddedFile("font.bin"));
            }
            // This way of presenting takes neither the read-out nor the host line, so both show
            // over the plain picture only.
            if (view_.view != View::Picture && view.views != nullptr) {
                view.views->drawView(view_, *viewPixels_, caption_);
                presenter_.present(*viewPixels_);
            } else {
                presenter_.present(view.video->shownFrame(), hasLine ? &line_ : nullptr, hostLine_);
            }
        }
        // On time, the deadline moves by one period from the old deadline, so small delays do not
        // add up: due at 100 ms and served at 101, the next is at 116.7. After a stall until 500
        // ms it becomes 500, one prompt refresh rather than a burst for those missed.
        nextRefreshNs_ = std::max(nextRefreshNs_ + RefreshNs, now);
        // Must run once a refresh, since it counts its calls down to measure two seconds.
        window_.fitOnceFramed();
        window_.updateTitle(view, false);
    }
}

void SdlScreen::handle(const SDL_Event& event, HostInput& input, const ScreenView& view) {
    const HostEvent host = hostEventOf(event, view.isExploring);
    switch (host.kind) {
        case HostEvent::Kind::None:
            break;
        case HostEvent::Kind::BiosKey:
            input.keyPressed(host.biosKey);
            break;
        case HostEvent::Kind::Close:
            input.closeRequested();
            break;
        case HostEvent::Kind::Pause:
            input.pauseToggled();
            break;
        case HostEvent::Kind::Explore:
            input.exploreMoved(host.move);
            break;
        case HostEvent::Kind::Fullscreen:
            window_.toggleFullscreen();
            nextRefreshNs_ = 0;
            break;
        case HostEvent::Kind::Screenshot:
            if (view.video != nullptr) {
                const auto saved = saveScreenshot(view.video->shownFrame(), screenshotFolder_);
                say(saved ? "saved " + *saved : "cannot save the screenshot");
            }
            break;
        case HostEvent::Kind::Fit:
            // The height is known only after a present, so the frame is drawn in the new mode
            // before the message reads it: 720 window rows for a 240-row screen give "scale 3". If
            // another view is chosen, the refresh that say asks for brings it back.
            presenter_.setFitted(!presenter_.isFitted());
            if (view.isDisplayOn && view.video != nullptr) {
                presenter_.present(view.video->shownFrame(), nullptr, "");
            }
            say(presenter_.isFitted()
                    ? "fit: " + std::to_string(presenter_.pictureHeight()) + " rows"
                    : "scale " + std::to_string(presenter_.pictureHeight() / ScreenHeight));
            break;
        case HostEvent::Kind::View:
        case HostEvent::Kind::ViewStep:
        case HostEvent::Kind::MuteVoice:
        case HostEvent::Kind::SoloVoice:
            lookInside(host, input, view);
            break;
    }
}

void SdlScreen::lookInside(const HostEvent& host, HostInput& input, const ScreenView& view) {
    const std::uint32_t voiceBit = 1u << view_.voice;
    switch (host.kind) {
        case HostEvent::Kind::View:
            view_ = viewOfKey(host.number, view_);
            input.voicePanelShown(view_.view == View::Voices);
            break;
        case HostEvent::Kind::ViewStep:
            // The draw stepping's K, or the voice panel's voice.
            if (view_.view == View::Triangles) {
                // Widened to signed 64 bits so that stepping down from 0 gives -1 and is held at
                // 0, where unsigned arithmetic would wrap to 4294967295.
                view_.triangles = static_cast<std::uint32_t>(
                    std::max<std::int64_t>(0, std::int64_t{view_.triangles} + host.number));
            } else if (view_.view == View::Voices) {
                // A positive step goes to a lower voice number. The clamp also keeps the shift
                // that makes voiceBit within the card's voices.
                view_.voice = std::clamp(view_.voice - host.number, 0, CardVoices - 1);
            }
            break;
        case HostEvent::Kind::MuteVoice:
            input.voicesMuted(view.mutedVoices ^ voiceBit);
            break;
        case HostEvent::Kind::SoloVoice:
            // Solo mutes all bits but this voice's, and a second press finds exactly that mask and
            // unmutes everything. For voice 2 the mask is 0xFFFFFFFB; soloing another voice
            // meanwhile just moves the solo.
            input.voicesMuted(view.mutedVoices == ~voiceBit ? 0 : ~voiceBit);
            break;
        default:
            break;
    }
    nextRefreshNs_ = 0;
}

// Sleeps for the shorter of `ns` and the time to the next refresh: asked for 20 ms with a refresh
// in 5, it sleeps 5; with the refresh overdue, 0. `ns` must not be negative, as clamp needs its
// bounds in order.
void SdlScreen::wait(const ScreenView&, std::int64_t ns) {
    const std::int64_t untilRefresh = nextRefreshNs_ - hostNs();
    std::this_thread::sleep_for(
        std::chrono::nanoseconds(std::clamp<std::int64_t>(std::min(ns, untilRefresh), 0, ns)));
}

}  // namespace platform
