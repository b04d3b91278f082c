// Reading the keyframe scripts and the trig tables from the built-in data.
#include "data/embedded.h"
#include "data/little_endian.h"
#include "scene/scene.h"

namespace scene {
namespace {

using data::readU32;

std::int32_t readSigned32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::int32_t>(readU32(bytes, at));
}

// Splits a script into records of recordBytes: as many as fit before the closing end mark,
// which must be the last four bytes. Every key's tick must exceed the one before.
template <typename Key, typename Decode>
bool parseScript(Script<Key>& script, std::span<const std::uint8_t> bytes, std::size_t recordBytes,
                 Decode decode) {
    script = Script<Key>{};
    if (bytes.size() < 4 || (bytes.size() - 4) % recordBytes != 0) {
        return false;
    }
    const std::size_t count = (bytes.size() - 4) / recordBytes;
    if (count > MaxScriptKeys || readU32(bytes, bytes.size() - 4) != ScriptEndMark) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        Key key{};
        if (!decode(bytes.subspan(i * recordBytes, recordBytes), key)) {
            return false;
        }
        if (key.tick >= ScriptEndMark || (i > 0 && key.tick <= script.keys[i - 1].tick)) {
            return false;
        }
        script.keys[i] = key;
    }
    script.count = static_cast<int>(count);
    return true;
}

}  // namespace

bool parseCameraScript(Script<CameraKey>& script, std::span<const std::uint8_t> bytes) {
    return parseScript(script, bytes, 20, [](std::span<const std::uint8_t> record, CameraKey& key) {
        key = {readU32(record, 0), readSigned32(record, 4), readSigned32(record, 8),
               readSigned32(record, 12), readSigned32(record, 16)};
        return true;
    });
}

bool parseShipScript(Script<ShipKey>& script, std::span<const std::uint8_t> bytes) {
    return parseScript(script, bytes, 12, [](std::span<const std::uint8_t> record, ShipKey& key) {
        key = {readU32(record, 0), readSigned32(record, 4), readSigned32(record, 8)};
        return true;
    });
}

// In the stored target script an object is named by its slot number, and 0 means none (the
// camera, in slot 0, is never followed).
bool parseTargetScript(Script<TargetKey>& script, std::span<const std::uint8_t> bytes) {
    return parseScript(script, bytes, 20, [](std::span<const std::uint8_t> record, TargetKey& key) {
        const std::uint32_t follow = readU32(record, 4);
        if (follow >= ObjectSlots) {
            return false;
        }
        key = {readU32(record, 0), follow == 0 ? NoObject : static_cast<std::int32_t>(follow),
               readSigned32(record, 8), readSigned32(record, 12), readSigned32(record, 16)};
        return true;
    });
}

bool loadScene(Scene& scene) {
    SceneData& data = scene.data;
    return loadTrigTables(data.trig, data::embeddedFile("sine.bin"),
                          data::embeddedFile("tangent.bin")) &&
           parseCameraScript(data.camera, data::embeddedFile("camera-script.bin")) &&
           parseShipScript(data.ship, data::embeddedFile("ship-script.bin")) &&
           parseTargetScript(data.target, data::embeddedFile("target-script.bin"));
}

}  // namespace scene
