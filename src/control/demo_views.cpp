// The renderer's views of the frame on screen, from the demo's state as the frame left it.
#include "control/demo_views.h"

#include "music/voice_table.h"

namespace control {

void DemoViews::drawView(const platform::ViewChoice& choice, platform::ViewPixels& pixels,
                         std::string& caption) {
    // The card's registers as one moment holds them: the audio path mixes meanwhile in the
    // window.
    const platform::AudioLock lock(platform_);
    const inspect::FrameState frame{display::shownFrame(demo_.display.adapter),
                                    &demo_.renderer,
                                    &demo_.scene,
                                    demo_.display.depth,
                                    &demo_.music.card,
                                    music::musicTick(demo_.music),
                                    scopes_,
                                    muted_ == nullptr ? 0 : muted_->load()};
    // The title pictures have no scene behind them: only the picture, the palette and the
    // voices.
    const bool drawsScene = choice.view != platform::View::Picture &&
                            choice.view != platform::View::Palette &&
                            choice.view != platform::View::Voices;
    const platform::ViewChoice shown =
        drawsScene && !hasSceneFrame() ? platform::ViewChoice{} : choice;
    if (!inspector_) {
        inspector_ = std::make_unique<inspect::Inspector>();
    }
    inspector_->drawView(shown, frame, {pixels, caption});
}

std::span<const std::uint16_t> DemoViews::shownDepth() const {
    if (!hasSceneFrame()) {
        return {};
    }
    return demo_.display.depth;
}

void DemoViews::listVoices(std::uint32_t frame, std::string& lines) {
    lines.clear();
    if (frame == 0) {
        lines = music::voiceTableHeader() + "\n";
        return;
    }
    // The registers as one moment holds them: the audio path mixes meanwhile in the window.
    const platform::AudioLock lock(platform_);
    const std::uint32_t tick = music::musicTick(demo_.music);
    for (int voice = 0; voice < demo_.music.card.activeVoices; ++voice) {
        lines += music::voiceTableLine(frame, tick, music::describeVoice(demo_.music.card, voice));
        lines += '\n';
    }
}

}  // namespace control
