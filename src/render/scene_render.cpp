// One frame of the scene: camera, background, camera-space positions, then the objects from
// the farthest to the nearest, planets as discs and ships as meshes.
#include "fixed/fixed.h"
#include "render/render.h"
#include "render/scene_order.h"

namespace render {
namespace {

void drawPlanet(Renderer& renderer, raster::Target& target, const scene::SceneObject& planet,
                const scene::Vec3& view, FrameTap* tap, int slot) {
    const PlanetDisc disc = planetDisc(view, planet.link);
    if (disc.radius == 0) {
        return;  // farther away than its size: nothing to draw, and the shading divides by r
    }
    if (tap != nullptr) {
        if (tap->objectCount < tap->objects.size()) {
            tap->objects[tap->objectCount++] = {slot, false, false, view[2], disc.radius, 0, 0};
        }
        if (!tap->isDrawn(PlanetsLayer)) {
            return;
        }
    }
    raster::drawPlanet(target, renderer.circle, renderer.lightVector, disc.centreX, disc.centreY,
                       disc.radius);
}

void drawMesh(Renderer& renderer, raster::Target& target, const scene::Scene& scene, int slot,
              FrameTap* tap) {
    const scene::SceneObject& ship = scene.objects[static_cast<std::size_t>(slot)];
    const scene::SceneObject& camera = scene.objects[scene::CameraSlot];
    const auto [x, y, z] = renderer.views[static_cast<std::size_t>(slot)].viewPosition;
    // The camera is aimed at the followed object, so its x and y are small; taking them as 0
    // pins its model origin to the screen centre.
    const bool followed = slot == scene.followedObject;
    const std::int32_t offsetX = followed ? 0 : fixed::mul32(x, 256);
    const std::int32_t offsetY = followed ? 0 : fixed::mul32(y, 256);
    const scene::TrigTables& trig = scene.data.trig;
    setObjectRotation(renderer.object, trig, static_cast<scene::Angle>(ship.angleX - camera.angleX),
                      static_cast<scene::Angle>(-camera.angleY), camera.angleZ);
    prepareLighting(renderer.light, renderer.current, renderer.object, trig, renderer.lightVector);
    computeEyePoint(renderer.eye, renderer.object, trig);
    cullPolygons(renderer.work, renderer.current, renderer.eye);
    if (tap != nullptr && tap->request.keepsCulled) {
        // The wireframe draws the culled triangles too: their corners are projected as well,
        // which leaves every other vertex's projection as it was.
        std::fill_n(renderer.work.vertexNeeded.begin(), renderer.current.vertexCount,
                    std::uint8_t{1});
    }
    projectVertices(renderer.work, renderer.current, renderer.object, offsetX, offsetY, z);
    const raster::TriangleSet triangles{renderer.current.polygons, renderer.current.polygonNormals,
                                        &renderer.work.projected, shadeSource(renderer)};
    if (tap != nullptr) {
        fillTapped(*tap, target, triangles, renderer.current.polygonCount, slot, z,
                   scene.shipModel == scene::ShipModel::B);
        return;
    }
    raster::fillTriangles(target, triangles, renderer.current.polygonCount);
}

}  // namespace

int nextToDraw(const FrameViews& views) {
    int best = -1;
    std::int32_t bestDepth = 0;
    for (int slot = 0; slot < scene::ObjectSlots; ++slot) {
        const SlotView& view = views[static_cast<std::size_t>(slot)];
        if (view.isInFront && !view.isDrawn && view.viewPosition[2] > bestDepth) {
            best = slot;
            bestDepth = view.viewPosition[2];
        }
    }
    return best;
}

bool isInsideViewCone(const scene::Vec3& view) {
    const auto [x, y, z] = view;
    return z >= NearestDepth && static_cast<std::uint32_t>(z) >= (fixed::magnitude32(x) >> 2) &&
           static_cast<std::uint32_t>(z) >= (fixed::magnitude32(y) >> 2);
}

PlanetDisc planetDisc(const scene::Vec3& view, std::int32_t link) {
    const auto [x, y, z] = view;
    const std::uint32_t radius = static_cast<std::uint32_t>(link) / static_cast<std::uint32_t>(z);
    // The cone keeps 256 * x / z within about 1024, so the centre fits an int.
    return {static_cast<int>(std::int64_t{256} * x / z) + raster::CentreColumn,
            static_cast<int>(std::int64_t{256} * y / z) + raster::CentreRow,
            radius > raster::MaxRadius ? raster::MaxRadius : static_cast<int>(radius)};
}

void renderSceneInto(Renderer& renderer, const scene::Scene& scene, raster::Target target,
                     FrameTap* tap) {
    followScene(renderer, scene);
    const scene::SceneObject& camera = scene.objects[scene::CameraSlot];
    setCameraRotation(renderer.camera, scene.data.trig, -camera.angleX, -camera.angleY,
                      camera.angleZ);
    const bool hasTap = tap != nullptr;
    renderer.lightVector =
        drawBackground(target.pixels, renderer.camera, renderer.stars, renderer.circle,
                       hasTap && !tap->isDrawn(StarsLayer) ? Stars::Hidden : Stars::Drawn,
                       hasTap && !tap->isDrawn(SunLayer) ? Sun::Hidden : Sun::Drawn);

    FrameViews& views = renderer.views;
    views = FrameViews{};
    for (int slot = 0; slot < scene::ObjectSlots; ++slot) {
        const scene::SceneObject& o = scene.objects[static_cast<std::size_t>(slot)];
        if ((o.flags & scene::InUse) == 0 || slot == scene::CameraSlot) {
            continue;
        }
        SlotView& view = views[static_cast<std::size_t>(slot)];
        view.viewPosition = rotateToCamera(renderer.camera, o.position);
        view.isInFront = view.viewPosition[2] >= 0;
    }

    for (int slot = nextToDraw(views); slot >= 0; slot = nextToDraw(views)) {
        const scene::SceneObject& o = scene.objects[static_cast<std::size_t>(slot)];
        SlotView& view = views[static_cast<std::size_t>(slot)];
        view.isDrawn = true;  // before the tests, so a dropped object is not looked at again
        if (!isInsideViewCone(view.viewPosition)) {
            continue;
        }
        const int kind = o.flags & scene::KindMask;
        if (kind == scene::PlanetKind) {
            drawPlanet(renderer, target, o, view.viewPosition, tap, slot);
        } else if (kind < scene::PlanetKind && (tap == nullptr || tap->isDrawn(ShipsLayer))) {
            drawMesh(renderer, target, scene, slot, tap);
        }
    }
}

}  // namespace render
