// A whole pass of the built-in scene through the renderer: start-up data, the aim of the
// camera, the model switch, the lazily refreshed lighting and the pass restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "render/render.h"
#include "render/scene_order.h"

namespace {

constexpr int ShipSlot = 2;

struct Pass {
    std::unique_ptr<render::Renderer> renderer = std::make_unique<render::Renderer>();
    scene::Scene scene;
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(320 * 240);
    std::vector<std::uint16_t> depth = std::vector<std::uint16_t>(320 * 234);

    Pass() {
        EXPECT_TRUE(scene::loadScene(scene));
        EXPECT_TRUE(render::prepareRenderer(*renderer));
        scene::initScene(scene);
    }
    void frame() {
        scene::updateScene(scene);
        std::fill(pixels.begin(), pixels.begin() + 320 * 234, std::uint8_t{0});
        std::fill(depth.begin(), depth.end(), std::uint16_t{0xFFFF});
        render::renderSceneInto(*renderer, scene, {pixels, depth});
    }
    std::uint32_t tick() const { return scene::cameraTick(scene); }
    const render::SlotView& view(int slot) const {
        return renderer->views[static_cast<std::size_t>(slot)];
    }
    bool shipDrawn() const {
        return view(ShipSlot).isDrawn && render::isInsideViewCone(view(ShipSlot).viewPosition);
    }
    // Whether a pixel of a planet's disc lands on screen in the frame just drawn: each disc the
    // renderer drew is drawn again on its own into an empty page.
    bool planetShows() {
        for (int slot = 0; slot < static_cast<int>(scene.objects.size()); ++slot) {
            const scene::SceneObject& o = scene.objects[static_cast<std::size_t>(slot)];
            if ((o.flags & scene::KindMask) != scene::PlanetKind || !view(slot).isDrawn ||
                !render::isInsideViewCone(view(slot).viewPosition)) {
                continue;
            }
            const render::PlanetDisc disc = render::planetDisc(view(slot).viewPosition, o.link);
            if (disc.radius == 0) {
                continue;
            }
            std::vector<std::uint8_t> alone(pixels.size());
            std::vector<std::uint16_t> aloneDepth(depth.size(), 0xFFFF);
            raster::Target target{alone, aloneDepth};
            raster::CircleTable circle;
            raster::drawPlanet(target, circle, renderer->lightVector, disc.centreX, disc.centreY,
                               disc.radius);
            if (std::any_of(alone.begin(), alone.end(), [](std::uint8_t p) { return p != 0; })) {
                return true;
            }
        }
        return false;
    }
};

TEST(Pass, CameraKeepsTheFollowedShipNearTheViewAxis) {
    Pass pass;
    int followedFrames = 0;
    while (pass.tick() < scene::PassSteps) {
        pass.frame();
        if (pass.scene.followedObject != ShipSlot || pass.tick() == 2000) {
            continue;  // at 2000 the target has just jumped back; the camera turns next step
        }
        const scene::Vec3 v = pass.view(ShipSlot).viewPosition;
        SCOPED_TRACE(testing::Message() << "step " << pass.tick());
        // Off the axis by at most the ship's motion in one step plus the aim's error.
        ASSERT_GT(v[2], 10000);
        ASSERT_LT(std::abs(v[0]), 3000 + v[2] / 64);
        ASSERT_LT(std::abs(v[1]), 3000 + v[2] / 64);
        ++followedFrames;
    }
    EXPECT_GT(followedFrames, 3000);
}

TEST(Pass, LightingIsRefreshedOnlyWhenTheShipTurnsOrChanges) {
    Pass pass;
    pass.frame();
    ASSERT_TRUE(pass.shipDrawn());
    ASSERT_TRUE(pass.renderer->light.valid);
    const render::LightCache first = pass.renderer->light;
    const std::uint8_t shadeSeen =
        pass.renderer->modelA.normals[pass.renderer->modelA.litFirst].shade;
    // The camera moves from step 500 on, but the ship does not turn before 600: the cache and
    // every computed shade stay as the first frame left them.
    while (pass.tick() < 599) {
        pass.frame();
        ASSERT_TRUE(pass.renderer->light.valid) << pass.tick();
        ASSERT_EQ(pass.renderer->light.lx, first.lx);
        ASSERT_EQ(pass.renderer->light.ly, first.ly);
        ASSERT_EQ(pass.renderer->light.lz, first.lz);
    }
    EXPECT_EQ(pass.renderer->modelA.normals[pass.renderer->modelA.litFirst].shade, shadeSeen);
    // A turning step changes the scene's lighting: the renderer drops its cache before the
    // frame's first ship, which refills it; following the same scene again keeps it.
    scene::updateScene(pass.scene);
    render::followScene(*pass.renderer, pass.scene);
    EXPECT_FALSE(pass.renderer->light.valid);
    render::renderSceneInto(*pass.renderer, pass.scene, {pass.pixels, pass.depth});
    EXPECT_TRUE(pass.renderer->light.valid);
    render::followScene(*pass.renderer, pass.scene);
    EXPECT_TRUE(pass.renderer->light.valid);
}

TEST(Pass, ModelBTakesOverAtTheSwitchAndModelAReturnsNextPass) {
    Pass pass;
    const render::ModelBlock& a = pass.renderer->modelA;
    const render::ModelBlock& b = pass.renderer->modelB;
    while (pass.tick() < 1899) {
        pass.frame();
    }
    EXPECT_EQ(pass.renderer->current.polygonCount, a.polygonCount);
    pass.frame();
    EXPECT_EQ(pass.renderer->current.polygonCount, b.polygonCount);
    EXPECT_EQ(pass.renderer->current.shadeSign, -1);
    while (pass.tick() < scene::PassSteps) {
        pass.frame();
    }
    scene::initScene(pass.scene);
    render::followScene(*pass.renderer, pass.scene);
    EXPECT_EQ(pass.renderer->current.polygonCount, a.polygonCount);
    EXPECT_EQ(pass.renderer->current.shadeBase, 0xA000);
    EXPECT_FALSE(pass.renderer->light.valid);
    EXPECT_EQ(scene::cameraTick(pass.scene), 0u);
}

TEST(Pass, FramesShowStarsAShipAndNothingInTheTextLine) {
    Pass pass;
    while (pass.tick() < 300) {
        pass.frame();
    }
    // The followed ship's origin is pinned to the centre, and model A's hull covers it.
    const std::uint8_t centre = pass.pixels[117 * 320 + 160];
    EXPECT_GE(centre, 96);
    EXPECT_LE(centre, 223);
    int stars = 0;
    for (std::size_t i = 0; i < 320 * 234; ++i) {
        stars += pass.pixels[i] >= 1 && pass.pixels[i] <= 32 ? 1 : 0;
    }
    EXPECT_GT(stars, 20);
    EXPECT_TRUE(std::all_of(pass.pixels.begin() + 320 * 234, pass.pixels.end(),
                            [](std::uint8_t p) { return p == 0; }));
    EXPECT_NE(std::count(pass.depth.begin(), pass.depth.end(), std::uint16_t{0xFFFF}),
              static_cast<std::ptrdiff_t>(pass.depth.size()));
}

TEST(Pass, LookAtTargetTakesPartInTheOrderButIsNeverDrawn) {
    Pass pass;
    while (pass.tick() < 300) {
        pass.frame();
    }
    const render::SlotView& target = pass.view(1);
    EXPECT_EQ(target.viewPosition, pass.view(ShipSlot).viewPosition);
    EXPECT_TRUE(target.isInFront);
    EXPECT_TRUE(target.isDrawn);
    // The camera is not ordered, and the marks stay out of the scene's table.
    EXPECT_FALSE(pass.view(0).isInFront || pass.view(0).isDrawn);
    EXPECT_EQ(pass.scene.objects[1].flags, scene::TargetKind);
    EXPECT_EQ(pass.scene.objects[0].flags, scene::CameraKind);
}

TEST(Pass, PlanetFartherThanItsSizeDrawsNothing) {
    Pass pass;
    scene::Scene& s = pass.scene;
    for (int slot = 1; slot < scene::ObjectSlots; ++slot) {
        s.objects[static_cast<std::size_t>(slot)] = scene::SceneObject{};
    }
    s.objects[0].angleX = s.objects[0].angleY = s.objects[0].angleZ = 0;
    render::renderSceneInto(*pass.renderer, s, {pass.pixels, pass.depth});
    const std::vector<std::uint8_t> withoutPlanet = pass.pixels;

    s.objects[3].flags = scene::PlanetKind;
    s.objects[3].position = {0, 0, 100000};
    s.objects[3].link = 99999;  // radius 99999 / 100000 = 0 pixels
    std::fill(pass.pixels.begin(), pass.pixels.end(), std::uint8_t{0});
    render::renderSceneInto(*pass.renderer, s, {pass.pixels, pass.depth});
    EXPECT_TRUE(pass.view(3).isDrawn);
    EXPECT_EQ(pass.pixels, withoutPlanet);

    s.objects[3].link = 100000;  // one pixel: now it shows
    std::fill(pass.pixels.begin(), pass.pixels.end(), std::uint8_t{0});
    render::renderSceneInto(*pass.renderer, s, {pass.pixels, pass.depth});
    EXPECT_NE(pass.pixels, withoutPlanet);
}

// Model B spends much of its half of the pass between the camera and the sun. Wherever it is
// the only object on screen and big enough to read, its light-independent detail must keep at
// least a quarter of it out of the dark band, or it shows as a black shape on black. Far off
// (frames 3300 to 3450) what shows of it against the sky must not be all teal, the lit ramp
// and the dark cyan livery alike: its strips and lights must make at least 40% of it. Only the
// filler writes depths, so the ship's pixels are the ones whose depth is no longer empty.
TEST(Pass, ModelBReadsWhenLitFromBehindAndFromAfar) {
    Pass pass;
    while (pass.tick() < 1900) {
        pass.frame();
    }
    int measured = 0;
    std::vector<std::uint32_t> tooDark;
    double lowestShare = 1;
    std::uint32_t lowestFrame = 0;
    constexpr std::uint8_t Livery = 3;
    long farShown = 0;
    long farTeal = 0;
    while (pass.tick() < scene::PassSteps) {
        pass.frame();
        int ship = 0;
        int dark = 0;
        int teal = 0;
        for (std::size_t i = 0; i < pass.depth.size(); ++i) {
            if (pass.depth[i] != 0xFFFF) {
                ++ship;
                dark += pass.pixels[i] >= 96 && pass.pixels[i] <= 159 ? 1 : 0;
                teal += (pass.pixels[i] >= 32 && pass.pixels[i] <= 95) || pass.pixels[i] == Livery;
            }
        }
        if (pass.tick() >= 3300 && pass.tick() <= 3450) {
            farShown += ship - dark;
            farTeal += teal;
        }
        if (ship < 300 || pass.planetShows()) {
            continue;
        }
        ++measured;
        const double share = static_cast<double>(ship - dark) / ship;
        if (share < lowestShare) {
            lowestShare = share;
            lowestFrame = pass.tick();
        }
        if (share < 0.25) {
            tooDark.push_back(pass.tick());
        }
    }
    std::printf(
        "model B alone on screen in %d frames; lowest share outside 96-159 %.1f%% at "
        "frame %u; %zu frames under 25%%\n",
        measured, 100 * lowestShare, lowestFrame, tooDark.size());
    const double farShare = farShown == 0 ? 0 : static_cast<double>(farShown - farTeal) / farShown;
    std::printf(
        "frames 3300-3450: %ld ship pixels outside the dark band, %.1f%% of them neither "
        "on the teal ramp 32-95 nor livery\n",
        farShown, 100 * farShare);
    EXPECT_GT(farShown, 10000) << "model B should be in view in frames 3300 to 3450";
    EXPECT_GE(farShare, 0.40);
    // The ship crosses empty sky for hundreds of frames: a measure that finds none is broken.
    EXPECT_GT(measured, 500);
    EXPECT_TRUE(tooDark.empty()) << tooDark.size() << " frames under 25%, the first "
                                 << (tooDark.empty() ? 0 : tooDark.front());
}

}  // namespace
