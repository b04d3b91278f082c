// The scene: the object table with its per-frame update, the camera, ship and target scripts,
// and the fixed-point trigonometry all motion uses.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "scene/trig.h"

namespace scene {

constexpr int ObjectSlots = 20;
constexpr std::uint32_t PassSteps = 3900;  // a pass ends when the camera's tick reaches this

constexpr int CameraSlot = 0;  // the Camera reference: always slot 0
constexpr int NoObject = -1;   // an object reference that names nothing

// flags: bits 0 to 4 the kind (every kind in use is odd, so bit 0 is the in-use bit). Bits 5
// to 7 stay 0: the renderer keeps its per-frame marks (in front, drawn) in storage of its own.
constexpr std::uint8_t KindMask = 0x1F;
constexpr std::uint8_t InUse = 0x01;

enum Kind : std::uint8_t {
    EmptyKind = 0,
    CameraKind = 1,
    ShipKind = 3,
    PlanetKind = 7,
    TargetKind = 11,
};

enum Behaviour : std::uint8_t {
    NoBehaviour = 0,
    CameraBehaviour = 1,
    ShipBehaviour = 2,
    TargetBehaviour = 3,
};

using Vec3 = std::array<std::int32_t, 3>;  // x, y, z

// One slot of the object table. Positions are relative to the camera, in world units.
struct SceneObject {
    Vec3 position{};
    Vec3 velocity{};       // added to position by the object's own step, per step
    std::int32_t link{};   // camera and target: a slot number or NoObject; planet: radius * 256
    std::uint32_t tick{};  // steps taken since initScene (0 for objects without a behaviour)
    std::int32_t speed{};  // ship: world units per step along its heading
    std::int16_t rate{};   // Angle units per step: the camera's roll, the ship's heading
    Angle angleX{};        // camera pitch, ship heading
    Angle angleY{};        // camera yaw
    Angle angleZ{};        // camera roll
    std::uint8_t flags{};
    std::uint8_t behaviour{};

    bool operator==(const SceneObject&) const = default;
};

using ObjectTable = std::array<SceneObject, ObjectSlots>;

// The keyframe scripts as read from the built-in data: each key's values hold from its tick on.
struct CameraKey {
    std::uint32_t tick;
    std::int32_t vx, vy, vz;
    std::int32_t rate;  // only the low 16 bits count
};
struct ShipKey {
    std::uint32_t tick;
    std::int32_t turn;   // SwitchToModelB, or a turn rate in its low 16 bits
    std::int32_t value;  // negative: minus the speed along the heading; otherwise the new vx
};
struct TargetKey {
    std::uint32_t tick;
    std::int32_t follow;  // slot to follow, or NoObject
    std::int32_t vx, vy, vz;
};
constexpr std::int32_t SwitchToModelB = 0x10000;
constexpr std::uint32_t ScriptEndMark = 99999999;
constexpr int MaxScriptKeys = 64;

template <typename Key>
struct Script {
    std::array<Key, MaxScriptKeys> keys{};
    int count = 0;  // keys before the end mark
};

// The constant inputs of the animation: the trig tables and the three scripts. The renderer
// reads the trig tables from here too.
struct SceneData {
    TrigTables trig;
    Script<CameraKey> camera;
    Script<ShipKey> ship;
    Script<TargetKey> target;
};

// Parses one script from its bytes: records up to the end mark, ticks rising, references to
// existing slots. false when the bytes break any of that.
[[nodiscard]] bool parseCameraScript(Script<CameraKey>& script,
                                     std::span<const std::uint8_t> bytes);
[[nodiscard]] bool parseShipScript(Script<ShipKey>& script, std::span<const std::uint8_t> bytes);
[[nodiscard]] bool parseTargetScript(Script<TargetKey>& script,
                                     std::span<const std::uint8_t> bytes);

// The index of each script's next key.
struct ScriptPositions {
    int camera = 0;
    int ship = 0;
    int target = 0;
};

// The ship's model, which its script switches once a pass.
enum class ShipModel : std::uint8_t { A, B };

// The whole scene: its constant data, loaded once at start-up, and the animated state that
// initScene rebuilds at the start of every pass. Only the frame loop's thread touches it; the
// renderer reads it and never writes it.
struct Scene {
    SceneData data;
    ObjectTable objects{};
    int followedObject = NoObject;  // the slot the camera target follows, or NoObject
    ScriptPositions scripts;
    ShipModel shipModel = ShipModel::A;
    // Counts the events after which the ship's light direction must be computed afresh: every
    // initScene, every step in which the ship turns, the switch to model B. Never reset, so
    // that the renderer tells a change from the count it saw last.
    std::uint32_t lightingChanges = 0;
};

// Start-up: reads the trig tables and the scripts from the built-in data into scene.data;
// false when any of them is missing or broken.
[[nodiscard]] bool loadScene(Scene& scene);
// Rebuilds the initial scene: model A, and the lighting to be computed afresh.
void initScene(Scene& scene);
// One step: every in-use object's behaviour in slot order, then the world moves past the camera.
void updateScene(Scene& scene);

// The camera's step counter: the timeline of a pass.
inline std::uint32_t cameraTick(const Scene& scene) {
    return scene.objects[CameraSlot].tick;
}

// The step routines, run by updateScene through the behaviour table on the object in `slot`.
void stepCamera(Scene& scene, int slot);
void stepShip(Scene& scene, int slot);
void stepTarget(Scene& scene, int slot);

}  // namespace scene
