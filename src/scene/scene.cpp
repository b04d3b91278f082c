// The object table: the initial scene of every pass and the per-step update.
#include "scene/scene.h"

#include "fixed/fixed.h"

namespace scene {
namespace {

using StepRoutine = void (*)(Scene&, int);

// Indexed by the behaviour byte; values beyond the table never occur and run nothing.
constexpr StepRoutine StepRoutines[] = {nullptr, stepCamera, stepShip, stepTarget};

SceneObject makeObject(Kind kind, Behaviour behaviour, Vec3 position, Vec3 velocity,
                       std::int32_t link) {
    SceneObject object;
    object.flags = kind;
    object.behaviour = behaviour;
    object.position = position;
    object.velocity = velocity;
    object.link = link;
    return object;
}

}  // namespace

void initScene(Scene& scene) {
    scene.objects = ObjectTable{};
    scene.scripts = ScriptPositions{};

    SceneObject& camera = scene.objects[CameraSlot];
    camera = makeObject(CameraKind, CameraBehaviour, {0, 0, 0}, {0, 0, 0}, 1);
    camera.angleX = 400;
    camera.angleY = 1600;
    camera.angleZ = 800;
    scene.objects[1] =
        makeObject(TargetKind, TargetBehaviour, {-400000, 20000, 4000}, {1024, 0, 0}, 2);
    scene.objects[2] = makeObject(ShipKind, ShipBehaviour, {-400000, 20000, 4000}, {1024, 0, 0}, 0);
    // A planet's link is its radius in world units times 256.
    scene.objects[3] = makeObject(PlanetKind, NoBehaviour, {2500000, 20000, 4000}, {}, 12800000);
    scene.objects[4] = makeObject(PlanetKind, NoBehaviour, {-450000, 10000, 10000}, {}, 25600000);
    scene.objects[5] = makeObject(PlanetKind, NoBehaviour, {1300000, 0, 250000}, {}, 17920000);
    scene.objects[6] = makeObject(PlanetKind, NoBehaviour, {1000000, 0, -200000}, {}, 17920000);

    scene.followedObject = 2;
    scene.shipModel = ShipModel::A;
    // The ship's light direction must be computed afresh for the new pass.
    ++scene.lightingChanges;
}

void updateScene(Scene& scene) {
    for (int slot = 0; slot < ObjectSlots; ++slot) {
        const SceneObject& object = scene.objects[static_cast<std::size_t>(slot)];
        if ((object.flags & InUse) == 0 || object.behaviour >= std::size(StepRoutines)) {
            continue;
        }
        if (const StepRoutine step = StepRoutines[object.behaviour]) {
            step(scene, slot);
        }
    }
    // The camera stays at the origin: its motion, as its step has just set it, moves the world
    // the other way, empty slots and the camera's own drifting position included.
    const Vec3 shift = scene.objects[CameraSlot].velocity;
    for (SceneObject& object : scene.objects) {
        for (std::size_t axis = 0; axis < 3; ++axis) {
            object.position[axis] = fixed::sub32(object.position[axis], shift[axis]);
        }
    }
}

}  // namespace scene
