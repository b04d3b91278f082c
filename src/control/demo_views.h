// The demo's side of the host's views: the renderer's views of the frame on screen, drawn on
// request from the demo's own state without touching it.
#pragma once

#include <memory>

#include "control/demo.h"
#include "inspect/inspect.h"
#include "platform/views.h"

namespace control {

class DemoViews final : public platform::ViewSource {
public:
    DemoViews(const Demo& demo, platform::Platform& platform) : demo_(demo), platform_(platform) {}
    void drawView(const platform::ViewChoice& choice, platform::ViewPixels& pixels,
                  std::string& caption) override;
    std::span<const std::uint16_t> shownDepth() const override;
    void listVoices(std::uint32_t frame, std::string& lines) override;
    int activeVoices() const override { return demo_.music.card.activeVoices; }
    void listenTo(const platform::VoiceScopes& scopes,
                  const std::atomic<std::uint32_t>& muted) override {
        scopes_ = &scopes;
        muted_ = &muted;
    }

private:
    bool hasSceneFrame() const { return demo_.frameCount > 0; }

    const Demo& demo_;
    platform::Platform& platform_;  // its audio lock, while the card's registers are read
    const platform::VoiceScopes* scopes_ = nullptr;
    const std::atomic<std::uint32_t>* muted_ = nullptr;
    // Made at the first view that draws the frame again: most runs never ask for one.
    std::unique_ptr<inspect::Inspector> inspector_;
};

}  // namespace control
