// The per-frame decisions of the scene renderer, apart from the drawing: which object comes
// next in the far-to-near order, which objects are culled whole, and where a planet lands.
#pragma once

#include <array>
#include <cstdint>

#include "scene/scene.h"

namespace render {

constexpr std::int32_t NearestDepth = 10000;  // objects nearer than this are not drawn

// The renderer's view of one slot of the object table in the current frame.
struct SlotView {
    scene::Vec3 viewPosition{};  // camera-space position of an object in use; 0 for the camera
    bool isInFront = false;      // in use, not the camera, and its depth is 0 or more
    bool isDrawn = false;        // taken by the far-to-near order (drawn or dropped)
};
// One per slot, in slot order; rebuilt at the start of every frame.
using FrameViews = std::array<SlotView, scene::ObjectSlots>;

// The slot in front, not yet drawn, with the largest camera-space depth; strictly greater
// from 0, so the lowest slot wins a tie and an object at depth 0 is never taken. -1 when none.
int nextToDraw(const FrameViews& views);

// At least NearestDepth ahead and inside the pyramid whose half-width and half-height are four
// times the depth (far wider than the screen: only objects far off to the side are dropped).
bool isInsideViewCone(const scene::Vec3& view);

struct PlanetDisc {
    int centreX = 0;
    int centreY = 0;
    int radius = 0;  // 0 to 240; 0 draws nothing
};
// The screen disc of a planet in the view cone; link is its radius times 256.
PlanetDisc planetDisc(const scene::Vec3& view, std::int32_t link);

}  // namespace render
