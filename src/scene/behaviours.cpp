// The three step routines: the camera aiming at its target, the ship following its script,
// and the target riding on the ship or flying on its own.
#include "fixed/fixed.h"
#include "scene/scene.h"

namespace scene {
namespace {

using fixed::add32;

SceneObject& objectAt(Scene& scene, int slot) {
    return scene.objects[static_cast<std::size_t>(slot)];
}

void addVelocity(SceneObject& object) {
    for (std::size_t axis = 0; axis < 3; ++axis) {
        object.position[axis] = add32(object.position[axis], object.velocity[axis]);
    }
}

// The velocity along the heading lies in the Y-Z plane; the products are formed in 32 bits and
// floored by 14 bits.
void followHeading(SceneObject& ship, const TrigTables& trig) {
    ship.velocity[1] = fixed::mulFix14At32(ship.speed, cosine(trig, ship.angleX));
    ship.velocity[2] = fixed::mulFix14At32(ship.speed, sine(trig, ship.angleX));
}

bool isSlot(std::int32_t reference) {
    return reference >= 0 && reference < ObjectSlots;
}

}  // namespace

void stepCamera(Scene& scene, int slot) {
    const TrigTables& trig = scene.data.trig;
    SceneObject& camera = objectAt(scene, slot);
    ++camera.tick;
    const Script<CameraKey>& script = scene.data.camera;
    if (scene.scripts.camera < script.count &&
        camera.tick >= script.keys[static_cast<std::size_t>(scene.scripts.camera)].tick) {
        const CameraKey& key = script.keys[static_cast<std::size_t>(scene.scripts.camera++)];
        camera.velocity = {key.vx, key.vy, key.vz};
        camera.rate = static_cast<std::int16_t>(key.rate);
    }
    camera.angleZ = addAngle(camera.angleZ, camera.rate);

    // Aim: turning by theta about X brings the target into the X-Z plane, then by phi about Y
    // onto the +Z axis.
    const Vec3 target = isSlot(camera.link) ? objectAt(scene, camera.link).position : Vec3{};
    const Angle theta = arcTan2(trig, target[1], target[2]);
    const std::int32_t r =
        rotate2D(target[1], target[2], sine(trig, theta), cosine(trig, theta)).second;
    const Angle phi = arcTan2(trig, target[0], r);

    // Roll: carry the up vector (0, -10000, 0) of the previous orientation, with this step's
    // roll added, into the scene's axes and then into the new view; its angle there is the roll.
    const int roll = -camera.angleZ;
    const Rotated uv = rotate2D(0, -10000, sine(trig, roll), cosine(trig, roll));
    const Rotated xt =
        rotate2D(uv.first, 0, sine(trig, camera.angleY), cosine(trig, camera.angleY));
    const Rotated yz =
        rotate2D(uv.second, xt.second, sine(trig, camera.angleX), cosine(trig, camera.angleX));
    // The shifted angles are looked up, not derived by negating entries: the table is not
    // exactly antisymmetric.
    const Rotated y1z1 =
        rotate2D(yz.first, yz.second, sine(trig, theta + 1024), cosine(trig, theta + 1024));
    const std::int32_t x2 =
        rotate2D(xt.first, y1z1.second, sine(trig, 1024 - phi), cosine(trig, 1024 - phi)).first;
    const Angle rho = arcTan2(trig, x2, y1z1.first);

    camera.angleX = static_cast<Angle>(-theta);
    camera.angleY = static_cast<Angle>(-phi);
    camera.angleZ = rho;
}

void stepShip(Scene& scene, int slot) {
    const TrigTables& trig = scene.data.trig;
    SceneObject& ship = objectAt(scene, slot);
    ++ship.tick;
    const Script<ShipKey>& script = scene.data.ship;
    if (scene.scripts.ship < script.count &&
        ship.tick >= script.keys[static_cast<std::size_t>(scene.scripts.ship)].tick) {
        const ShipKey& key = script.keys[static_cast<std::size_t>(scene.scripts.ship++)];
        if (key.turn == SwitchToModelB) {
            scene.shipModel = ShipModel::B;
            ship.position = {300000, 0, 3000};
            ship.velocity = {0, 0, 0};
            ship.rate = 0;
            ship.angleX = 256;
            ++scene.lightingChanges;
        } else {
            ship.rate = static_cast<std::int16_t>(key.turn);
            if (key.value < 0) {
                ship.speed = fixed::neg32(key.value);
                followHeading(ship, trig);
            } else {
                ship.velocity[0] = key.value;
            }
        }
    }

    if (ship.rate != 0) {
        ship.angleX = addAngle(ship.angleX, ship.rate);
        followHeading(ship, trig);
        ++scene.lightingChanges;
        // The camera target, while it rides on the ship, turns with it.
        if (slot > 0) {
            SceneObject& before = objectAt(scene, slot - 1);
            if (before.link == slot) {
                before.velocity[1] = ship.velocity[1];
                before.velocity[2] = ship.velocity[2];
            }
        }
    }
    addVelocity(ship);
}

void stepTarget(Scene& scene, int slot) {
    SceneObject& target = objectAt(scene, slot);
    ++target.tick;
    const Script<TargetKey>& script = scene.data.target;
    if (scene.scripts.target < script.count &&
        target.tick >= script.keys[static_cast<std::size_t>(scene.scripts.target)].tick) {
        const TargetKey& key = script.keys[static_cast<std::size_t>(scene.scripts.target++)];
        scene.followedObject = key.follow;
        target.link = key.follow;
        if (isSlot(key.follow)) {
            const SceneObject& followed = objectAt(scene, key.follow);
            target.position = followed.position;
            target.velocity = followed.velocity;
        } else {
            target.velocity = {key.vx, key.vy, key.vz};
        }
    }
    addVelocity(target);
}

}  // namespace scene
