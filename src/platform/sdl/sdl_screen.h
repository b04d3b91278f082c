// The window back end's screen: the window refreshed 60 times a second from the display's
// current frame, and its events (keys, close) taken at every poll.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/devices.h"
#include "platform/host_options.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/sdl/sdl_presenter.h"
#include "platform/sdl/sdl_window.h"

union SDL_Event;

namespace platform {

class SdlScreen final : public Screen {
public:
    explicit SdlScreen(const HostOptions& options);
    ~SdlScreen() override;

    // The hidden window and its way of presenting; false with the reason in `error`.
    bool create(std::string& error);

    void displayChanged(bool isOn, HostInput& input) override;
    void service(HostInput& input, const ScreenView& view) override;
    void wait(const ScreenView& view, std::int64_t ns) override;

private:
    // Host time since start, which runs on while the machine stands still.
    std::int64_t hostNs() const;
    void handle(const SDL_Event& event, HostInput& input, const ScreenView& view);
    // A line over the picture for a moment.
    void say(std::string line);
    // The views' and the voice panel's keys.
    void lookInside(const HostEvent& host, HostInput& input, const ScreenView& view);

    SdlWindow window_;
    SdlPresenter presenter_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::int64_t nextRefreshNs_ = 0;
    bool wasPaused_ = false;
    // The view on screen (Alt+1 to Alt+8), drawn at each refresh into `viewPixels_`.
    ViewChoice view_;
    std::unique_ptr<ViewPixels> viewPixels_ = std::make_unique<ViewPixels>();
    std::string caption_;
    bool hasToldPanel_ = false;
    ExploreLinePixels line_{};  // the paused run's read-out, drawn at each refresh
    const std::string screenshotFolder_;
    const bool isFittedAtStart_;  // --scale fit
    std::string hostLine_;        // shown until hostLineEndNs_, or while paused: "paused"
    std::int64_t hostLineEndNs_ = 0;
};

}  // namespace platform
