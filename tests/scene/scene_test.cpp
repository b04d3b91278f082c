// The object table over the built-in scripts: initial state, key timing, the model switch,
// the target riding on the ship, and the camera shift.
#include <gtest/gtest.h>

#include <memory>

#include "scene/scene.h"

namespace {

using scene::Scene;
using scene::ShipModel;
using scene::Vec3;

constexpr int TargetSlot = 1;
constexpr int ShipSlot = 2;

// A scene with the built-in data loaded and nothing built yet.
const Scene& loadedScene() {
    static const std::unique_ptr<Scene> loaded = [] {
        auto s = std::make_unique<Scene>();
        EXPECT_TRUE(scene::loadScene(*s));
        return s;
    }();
    return *loaded;
}

// Runs steps until the camera's tick reaches `tick`.
void runTo(Scene& s, std::uint32_t tick) {
    while (scene::cameraTick(s) < tick) {
        scene::updateScene(s);
    }
}

Scene freshScene() {
    Scene s = loadedScene();
    scene::initScene(s);
    return s;
}

bool samePosition(const scene::SceneObject& a, const scene::SceneObject& b) {
    return a.position == b.position;
}

TEST(Scene, InitialTable) {
    Scene s = freshScene();
    EXPECT_EQ(s.followedObject, ShipSlot);
    EXPECT_EQ(s.shipModel, ShipModel::A);
    EXPECT_EQ(s.lightingChanges, loadedScene().lightingChanges + 1);
    EXPECT_EQ(s.objects[0].flags, scene::CameraKind);
    EXPECT_EQ(s.objects[0].link, TargetSlot);
    EXPECT_EQ(s.objects[1].link, ShipSlot);
    EXPECT_EQ(s.objects[2].position, (Vec3{-400000, 20000, 4000}));
    EXPECT_EQ(s.objects[4].link, 25600000);
    for (int slot = 7; slot < scene::ObjectSlots; ++slot) {
        EXPECT_EQ(s.objects[static_cast<std::size_t>(slot)].flags, 0) << slot;
    }
}

TEST(Scene, FirstStepTicksTheMovingObjectsOnly) {
    Scene s = freshScene();
    scene::updateScene(s);
    for (int slot = 0; slot <= 2; ++slot) {
        EXPECT_EQ(s.objects[static_cast<std::size_t>(slot)].tick, 1u) << slot;
    }
    for (int slot = 3; slot <= 6; ++slot) {
        EXPECT_EQ(s.objects[static_cast<std::size_t>(slot)].tick, 0u) << slot;
    }
    // The target's first key (tick 0) was taken in this very step: it copied the ship and moved.
    EXPECT_EQ(s.scripts.target, 1);
    EXPECT_EQ(s.objects[TargetSlot].position, (Vec3{-400000 + 1024, 20000, 4000}));
    EXPECT_EQ(s.objects[ShipSlot].position, (Vec3{-400000 + 1024, 20000, 4000}));
    // The camera has no key yet, so it did not move the world.
    EXPECT_EQ(s.objects[3].position, (Vec3{2500000, 20000, 4000}));
}

TEST(Scene, PlanetsMoveOnlyByTheCameraVelocity) {
    Scene s = freshScene();
    runTo(s, 499);  // the camera stands still for 499 steps
    EXPECT_EQ(s.objects[3].position, (Vec3{2500000, 20000, 4000}));
    EXPECT_EQ(s.objects[0].velocity, (Vec3{0, 0, 0}));
    runTo(s, 500);  // key 0 of the camera takes effect in step 500 and shifts the world at once
    EXPECT_EQ(s.objects[0].velocity, (Vec3{1600, 0, -60}));
    runTo(s, 501);
    EXPECT_EQ(s.objects[3].position, (Vec3{2500000 - 2 * 1600, 20000, 4000 + 2 * 60}));
    EXPECT_EQ(s.objects[6].position, (Vec3{1000000 - 2 * 1600, 0, -200000 + 2 * 60}));
}

TEST(Scene, KeysTakeEffectInTheStepOfTheirTick) {
    Scene s = freshScene();
    runTo(s, 849);
    EXPECT_EQ(s.objects[0].rate, 0);
    runTo(s, 850);
    EXPECT_EQ(s.objects[0].rate, -2);
    runTo(s, 1059);
    EXPECT_EQ(s.objects[0].rate, -2);
    runTo(s, 1060);
    EXPECT_EQ(s.objects[0].rate, 0);

    Scene ship = freshScene();
    runTo(ship, 599);
    EXPECT_EQ(ship.objects[ShipSlot].rate, 0);
    EXPECT_EQ(ship.objects[ShipSlot].angleX, 0);
    runTo(ship, 600);
    EXPECT_EQ(ship.objects[ShipSlot].rate, 7);
    EXPECT_EQ(ship.objects[ShipSlot].angleX, 7);  // the turn applies in the key's own step
}

TEST(Scene, TurningChangesTheLightingEveryStep) {
    Scene s = freshScene();
    runTo(s, 599);
    for (std::uint32_t tick = 600; tick < 650; ++tick) {
        const std::uint32_t before = s.lightingChanges;
        scene::updateScene(s);
        ASSERT_EQ(s.lightingChanges, before + 1) << tick;
    }
    const std::uint32_t before = s.lightingChanges;
    scene::updateScene(s);  // step 650: turning stops
    EXPECT_EQ(s.lightingChanges, before);
    EXPECT_EQ(s.objects[ShipSlot].angleX, 50 * 7);
}

TEST(Scene, TargetRidesOnTheShipThroughItsTurns) {
    Scene s = freshScene();
    for (std::uint32_t tick = 1; tick < 1800; ++tick) {
        scene::updateScene(s);
        ASSERT_TRUE(samePosition(s.objects[TargetSlot], s.objects[ShipSlot])) << tick;
        ASSERT_EQ(s.objects[TargetSlot].velocity, s.objects[ShipSlot].velocity) << tick;
    }
    scene::updateScene(s);  // 1800: the target flies off on its own
    EXPECT_EQ(s.followedObject, scene::NoObject);
    EXPECT_EQ(s.objects[TargetSlot].link, scene::NoObject);
    EXPECT_EQ(s.objects[TargetSlot].velocity, (Vec3{4100, 0, 0}));
    runTo(s, 2000);  // and jumps back onto the ship
    EXPECT_EQ(s.followedObject, ShipSlot);
    EXPECT_TRUE(samePosition(s.objects[TargetSlot], s.objects[ShipSlot]));
    runTo(s, 2419);
    EXPECT_TRUE(samePosition(s.objects[TargetSlot], s.objects[ShipSlot]));
    // From 2420 the ship flies along its turning heading; the velocity it hands the target in
    // a step moves the target only from the next step on, which the target steps first.
    const Vec3 before = s.objects[TargetSlot].position;
    scene::updateScene(s);
    const Vec3 shift = s.objects[0].velocity;
    EXPECT_EQ(s.objects[TargetSlot].position,
              (Vec3{before[0] - shift[0], before[1] - shift[1], before[2] - shift[2]}));
    EXPECT_EQ(s.objects[TargetSlot].velocity, s.objects[ShipSlot].velocity);
    for (std::uint32_t tick = 2421; tick <= scene::PassSteps; ++tick) {
        scene::updateScene(s);
        ASSERT_EQ(s.objects[TargetSlot].velocity, s.objects[ShipSlot].velocity) << tick;
    }
}

TEST(Scene, ModelSwitchAtStep1900) {
    Scene s = freshScene();
    runTo(s, 1899);
    EXPECT_EQ(s.shipModel, ShipModel::A);
    const Vec3 shift = s.objects[0].velocity;
    const std::uint32_t lightingBefore = s.lightingChanges;
    scene::updateScene(s);
    EXPECT_EQ(s.shipModel, ShipModel::B);
    EXPECT_EQ(s.lightingChanges, lightingBefore + 1);
    const scene::SceneObject& ship = s.objects[ShipSlot];
    // Placed at (300000, 0, 3000) by its own step, then shifted like everything else.
    EXPECT_EQ(ship.position, (Vec3{300000 - shift[0], -shift[1], 3000 - shift[2]}));
    EXPECT_EQ(ship.velocity, (Vec3{0, 0, 0}));
    EXPECT_EQ(ship.angleX, 256);
    EXPECT_EQ(ship.speed, 0);
    runTo(s, 2419);
    EXPECT_EQ(s.shipModel, ShipModel::B);
    EXPECT_EQ(s.objects[ShipSlot].speed, 0);
    runTo(s, 2420);
    EXPECT_EQ(s.objects[ShipSlot].speed, 1200);
}

TEST(Scene, SpeedKeyFollowsTheHeadingWithoutTouchingTheTarget) {
    Scene s = freshScene();
    runTo(s, 3129);
    scene::SceneObject& target = s.objects[TargetSlot];
    target.velocity = {1, 2, 3};  // marks what the ship's key must leave alone
    scene::updateScene(s);        // 3130: turn 0, speed 1200
    const scene::SceneObject& ship = s.objects[ShipSlot];
    const scene::TrigTables& trig = s.data.trig;
    EXPECT_EQ(ship.rate, 0);
    EXPECT_EQ(ship.velocity[1], (1200 * scene::cosine(trig, ship.angleX)) >> 14);
    EXPECT_EQ(ship.velocity[2], (1200 * scene::sine(trig, ship.angleX)) >> 14);
    EXPECT_EQ(target.velocity, (Vec3{1, 2, 3}));
}

TEST(Scene, TurningShipLeavesAFreeTargetAlone) {
    Scene s = freshScene();
    scene::SceneObject& target = s.objects[TargetSlot];
    target.link = scene::NoObject;
    target.velocity = {5, 6, 7};
    s.objects[ShipSlot].rate = 3;
    s.objects[ShipSlot].speed = 1000;
    scene::stepShip(s, ShipSlot);
    EXPECT_EQ(s.objects[ShipSlot].angleX, 3);
    EXPECT_EQ(target.velocity, (Vec3{5, 6, 7}));
}

TEST(Scene, CameraAimingAtItselfLooksAlongZ) {
    Scene s = freshScene();
    s.objects[TargetSlot].position = {0, 0, 0};
    scene::stepCamera(s, scene::CameraSlot);
    EXPECT_EQ(s.objects[0].angleX, 0);
    EXPECT_EQ(s.objects[0].angleY, 0);
}

TEST(Scene, EmptySlotsAreShiftedButNeverStepped) {
    Scene s = freshScene();
    runTo(s, 499);
    scene::SceneObject& empty = s.objects[12];
    empty.behaviour = scene::ShipBehaviour;  // would move if it were stepped
    empty.velocity = {100, 100, 100};
    runTo(s, 510);
    EXPECT_EQ(empty.tick, 0u);
    EXPECT_EQ(empty.position, (Vec3{-11 * 1600, 0, 11 * 60}));
}

TEST(Scene, NewPassStartsFromTheSameTable) {
    Scene s = freshScene();
    runTo(s, scene::PassSteps);
    EXPECT_EQ(scene::cameraTick(s), scene::PassSteps);
    ASSERT_EQ(s.shipModel, ShipModel::B);
    const std::uint32_t lightingBefore = s.lightingChanges;
    scene::initScene(s);
    const Scene fresh = freshScene();
    EXPECT_EQ(s.followedObject, fresh.followedObject);
    EXPECT_EQ(s.shipModel, ShipModel::A);
    // The count runs on, so that whoever follows the scene sees the new pass as a change.
    EXPECT_EQ(s.lightingChanges, lightingBefore + 1);
    EXPECT_EQ(s.scripts.camera, 0);
    EXPECT_EQ(s.scripts.ship, 0);
    EXPECT_EQ(s.scripts.target, 0);
    for (int slot = 0; slot < scene::ObjectSlots; ++slot) {
        SCOPED_TRACE(slot);
        const auto& a = s.objects[static_cast<std::size_t>(slot)];
        const auto& b = fresh.objects[static_cast<std::size_t>(slot)];
        EXPECT_EQ(a, b);
    }
}

}  // namespace
