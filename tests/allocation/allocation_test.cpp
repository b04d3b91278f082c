// Frames and mixing allocate nothing once the program has started: the global operator new is
// replaced here and counts every allocation of the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "display/display.h"
#include "music/card.h"
#include "render/render.h"

namespace {

// Counts heap allocations so that a test can show that a stretch of code makes none. The replaced
// forms of operator new, plain and aligned, add one to a shared counter before taking memory from
// the C heap, and the delete forms give it back with free. A test does its set-up, reads the
// counter, runs its work and compares the difference, so what the set-up allocated does not
// matter. Direct calls to malloc are not counted.
std::atomic<long> Allocations{0};

void* allocate(std::size_t bytes) {
    // Relaxed order is enough: the increment must be atomic, but no other data is published
    // through the counter.
    Allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhaustion here, so an empty request takes
    // one byte.
    if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) {
        return p;
    }
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t bytes, std::align_val_t alignment) {
    Allocations.fetch_add(1, std::memory_order_relaxed);
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up:
    // 100 bytes at alignment 64 become 128.
    if (void* p = std::aligned_alloc(align, (bytes + align - 1) / align * align)) {
        return p;
    }
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t bytes) {
    return allocate(bytes);
}
void* operator new[](std::size_t bytes) {
    return allocate(bytes);
}
void* operator new(std::size_t bytes, std::align_val_t alignment) {
    return allocateAligned(bytes, alignment);
}
void* operator new[](std::size_t bytes, std::align_val_t alignment) {
    return allocateAligned(bytes, alignment);
}
// Replaced together with operator new, because the memory comes from malloc or aligned_alloc and
// free releases both.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace {

TEST(Allocation, CountingSeesAnAllocation) {
    const long before = Allocations.load();
    auto p = std::make_unique<std::vector<int>>(10);
    // One allocation for the vector object and one for its ten ints. Without this check, a zero in
    // the later tests could also mean that the counter is not hooked in.
    EXPECT_EQ(Allocations.load() - before, 2);
}

// Two hundred frames across the switch to model B (at step 1900), where the model, the
// lighting and the visible triangles all change.
TEST(Allocation, RendererAllocatesNothingPerFrame) {
    auto renderer = std::make_unique<render::Renderer>();
    auto display = std::make_unique<display::Display>();
    std::vector<std::uint16_t> depth(display::DepthEntries);
    display->depth = depth;
    scene::Scene scene;
    ASSERT_TRUE(scene::loadScene(scene));
    ASSERT_TRUE(render::prepareRenderer(*renderer));
    scene::initScene(scene);
    while (scene::cameraTick(scene) < 1800) {
        scene::updateScene(scene);
    }
    int framesWithShip = 0;
    const long before = Allocations.load();
    for (int frame = 0; frame < 200; ++frame) {
        scene::updateScene(scene);
        display::clearFrame(*display);
        render::renderScene(*renderer, scene, *display);
        display->drawingPage = (display->drawingPage + 1) % display::PageCount;
        const auto& polygons = renderer->current.polygons;
        // Adds one per frame with at least one visible polygon, however many there are.
        framesWithShip += std::any_of(polygons.begin(), polygons.end(),
                                      [](const raster::PolygonRecord& p) { return p.visible; });
    }
    EXPECT_EQ(Allocations.load() - before, 0);
    // The frames did the work that could allocate: both models were drawn.
    EXPECT_EQ(renderer->current.polygons.data(), renderer->modelB.polygons.data());
    EXPECT_GT(framesWithShip, 100);
}

// A minute of 14 voices on looping samples with moving volume ramps, in audio-callback blocks.
TEST(Allocation, MixerAllocatesNothing) {
    auto card = std::make_unique<music::Card>();
    card->reset = 0x07;
    card->mixControl = 0x09;
    // The product is cut to 8 bits, and as 7 is odd the pattern runs through all 256 values before
    // it repeats.
    for (std::uint32_t byte = 0; byte < music::CardMemoryBytes; ++byte) {
        card->memory[byte] = static_cast<std::uint8_t>(byte * 7);
    }
    for (int index = 0; index < 14; ++index) {
        music::Voice& voice = card->voices[static_cast<std::size_t>(index)];
        // Positions carry 9 fraction bits. The ranges overlap: voice 1 covers 0x400 to 0x2400,
        // inside most of voice 0's 0 to 0x2000.
        voice.start = (0x400u * static_cast<std::uint32_t>(index)) << 9;
        voice.end = voice.start + (0x2000u << 9);
        voice.position = voice.start;
        voice.frequency = static_cast<std::uint16_t>(0x200 + 0x31 * index);
        voice.control = static_cast<std::uint8_t>(index % 2 == 0 ? 0x0C : 0x1C);
        voice.volume = 0xE000;
        voice.rampStart = 0x80;
        voice.rampEnd = 0xF0;
        voice.rampRate = 0x21;
        voice.volumeControl = 0x10;
    }
    std::vector<std::int16_t> block(2 * 1024);
    long peak = 0;
    const long before = Allocations.load();
    // 2,646,000 frames in steps of 1024 make 2584 blocks, the last running slightly past the
    // minute.
    for (int frames = 0; frames < 60 * 44100; frames += 1024) {
        music::mixFrames(*card, block);
        for (const std::int16_t sample : block) {
            // abs works on the promoted int, so -32768 gives 32768 without overflow.
            peak = std::max<long>(peak, std::abs(sample));
        }
    }
    EXPECT_EQ(Allocations.load() - before, 0);
    EXPECT_GT(peak, 0) << "the voices were silent, so the mixer did no work";
}

}  // namespace
