// The fields of the demo's state, listed once for its size, its save and its restore.
#include "control/demo_state.h"

#include <algorithm>

#include "control/demo.h"

namespace control {
namespace {

// The text line: rows 234 to 239 of every page keep what was drawn there (the loop text, the
// bottom of the first title), because the frame clear leaves them alone.
constexpr std::size_t TextLineOffset = std::size_t{display::SceneRows} * display::Width;
constexpr std::size_t TextLineBytes = display::PagePixels - TextLineOffset;

std::span<std::uint8_t> pagePixels(display::Adapter& adapter, int page) {
    return std::span(adapter.pixels)
        .subspan(static_cast<std::size_t>(page) * display::PagePixels, display::PagePixels);
}

template <typename Io>
void visitScene(scene::Scene& scene, Io& io) {
    io.field(scene.objects);
    io.field(scene.followedObject);
    io.field(scene.scripts);
    io.field(scene.shipModel);
    io.field(scene.lightingChanges);
}

// The shade bytes are the light cache's results, kept from the frame that prepared it; the
// visible bytes are rewritten by the culling of every mesh drawn, but cost little to keep.
template <typename Io>
void visitModel(render::ModelBlock& model, Io& io) {
    for (std::uint32_t n = 0; n < model.normalCount; ++n) {
        io.field(model.normals[n].shade);
    }
    for (std::uint32_t p = 0; p < model.polygonCount; ++p) {
        io.field(model.polygons[p].visible);
    }
}

template <typename Io>
void visitRenderer(render::Renderer& renderer, Io& io) {
    // The current-model record views this renderer's own blocks, so it is kept as it is.
    io.field(renderer.current);
    io.field(renderer.lightingChangesSeen);
    io.field(renderer.camera);
    io.field(renderer.object);
    io.field(renderer.eye);
    io.field(renderer.light);
    io.field(renderer.lightVector);
    visitModel(renderer.modelA, io);
    visitModel(renderer.modelB, io);
}

template <typename Io>
void visitDisplay(display::Display& display, Io& io) {
    display::Adapter& adapter = display.adapter;
    // The start register first: it says which page is kept whole.
    io.atomic(adapter.startHigh);
    const int shown = display::shownPage(adapter);
    for (int page = 0; page < display::PageCount; ++page) {
        const std::span<std::uint8_t> pixels = pagePixels(adapter, page);
        io.bytes(page == shown ? pixels : pixels.subspan(TextLineOffset, TextLineBytes));
    }
    io.field(adapter.mapMask);
    io.field(adapter.dac);
    io.field(adapter.dacWriteIndex);
    io.field(adapter.dacComponent);
    io.field(display.drawingPage);
    io.field(display.textColour);
}

// Card memory is left out: nothing writes it once the banks are loaded.
template <typename Io>
void visitCard(music::Card& card, Io& io) {
    io.field(card.present);
    io.field(card.basePort);
    io.field(card.mixControl);
    io.field(card.irqLatch);
    io.field(card.dmaLatch);
    io.field(card.voiceSelect);
    io.field(card.registerSelect);
    io.field(card.memoryAddress);
    io.field(card.dmaControl);
    io.field(card.samplingControl);
    io.field(card.timerEnable);
    io.field(card.timer1Count);
    io.field(card.reset);
    io.field(card.activeVoices);
    io.field(card.timer1Running);
    io.field(card.timer1Expired);
    io.field(card.timer1Remaining);
    io.field(card.voices);
}

// The song itself stays as the player's start set it; its position, tick and fade move.
template <typename Io>
void visitPlayer(music::SongPlayer& player, Io& io) {
    io.field(player.position);
    io.field(player.lastVoice);
    io.atomic(player.musicTick);
    io.atomic(player.fadeState);
    io.field(player.isHandlerRouted);
    io.field(player.handlerIrq);
    io.field(player.interrupts);
    io.field(player.isInHandler);
}

template <typename Io>
void visitDemo(Demo& demo, Io& io) {
    visitScene(demo.scene, io);
    visitRenderer(demo.renderer, io);
    visitDisplay(demo.display, io);
    visitCard(demo.music.card, io);
    visitPlayer(demo.music.player, io);
    io.field(demo.frameCount);
    io.field(demo.startTick);
    io.field(demo.pass);
    io.field(demo.communicationArea);
}

}  // namespace

std::size_t DemoState::stateBytes() const {
    // Only the shown page's number decides the layout, and every layout has the same size.
    platform::StateSizer sizer;
    visitDemo(demo_, sizer);
    return sizer.size();
}

void DemoState::saveState(std::span<std::uint8_t> into) {
    platform::StateWriter writer(into);
    visitDemo(demo_, writer);
    assert(writer.used() == into.size());
}

void DemoState::restoreState(std::span<const std::uint8_t> from) {
    platform::StateReader reader(from);
    visitDemo(demo_, reader);
    assert(reader.used() == from.size());
    // The scene area of the pages off screen is cleared before it is drawn into again; it is
    // cleared here too, so that a restore leaves the same memory whatever came before it.
    display::Adapter& adapter = demo_.display.adapter;
    const int shown = display::shownPage(adapter);
    for (int page = 0; page < display::PageCount; ++page) {
        if (page != shown) {
            const std::span<std::uint8_t> pixels = pagePixels(adapter, page);
            std::fill_n(pixels.begin(), TextLineOffset, std::uint8_t{0});
        }
    }
}

}  // namespace control
