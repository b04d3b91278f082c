// The reference's trigonometry, data loading, object table and the three step routines.
#include <cstdlib>
#include <string_view>

#include "data/embedded.h"
#include "reference/reference.h"

namespace reference {
namespace {

// Low byte first; the caller checks that four bytes remain.
std::uint32_t readU32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
           std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
}
std::int32_t readI32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::int32_t>(readU32(bytes, at));
}
std::uint16_t readU16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Wrapping 32-bit arithmetic, as the old machine's registers did it.
std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t wrapSub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
// Wrapping at 65536 does not disturb an angle, because that is a whole number of 2048-unit turns.
std::int16_t angle16(int value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

// Scripts are records up to a tick of 99999999.
template <typename Key, typename Parse>
bool readScript(std::vector<Key>& keys, std::string_view name, std::size_t recordBytes,
                Parse parse) {
    // Replaces keys with the records before the end mark. Returns false for a record that is cut
    // short or a missing end mark, and then keys holds what was read so far.
    const auto bytes = data::embeddedFile(name);
    keys.clear();
    // Only the four tick bytes are required here, as the end mark may be shorter than a full
    // record.
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += recordBytes) {
        if (readU32(bytes, at) == 99999999) {
            return true;
        }
        if (at + recordBytes > bytes.size()) {
            return false;
        }
        keys.push_back(parse(bytes, at));
    }
    return false;
}

// Copies the file into the model and derives where its sections start. Fields are filled before
// the final check, so a model that returns false must not be used.
bool readModel(Model& model, std::string_view name, int shadeSign, int shadeBase) {
    const auto bytes = data::embeddedFile(name);
    if (bytes.size() < 24) {
        return false;
    }
    model.bytes.assign(bytes.begin(), bytes.end());
    model.vertexCount = readU32(bytes, 0);
    model.polygonCount = readU32(bytes, 4);
    model.faceNormalCount = readU32(bytes, 8);
    model.normalCount = readU32(bytes, 12);
    // The file gives the lit range in bytes; a normal takes four. The start is rounded up to a
    // whole normal, so 5 becomes 2.
    model.litCount = readU32(bytes, 16) / 4;
    model.litFirst = (readU32(bytes, 20) + 3) / 4;
    // The sections follow the 24-byte header without gaps: vertices, normals, polygon normals,
    // planes, polygons.
    model.vertexOffset = 24;
    model.normalOffset = model.vertexOffset + 6 * std::size_t{model.vertexCount};
    model.polygonNormalOffset = model.normalOffset + 4 * std::size_t{model.normalCount};
    model.planeOffset = model.polygonNormalOffset + 8 * std::size_t{model.polygonCount};
    model.polygonOffset = model.planeOffset + 4 * std::size_t{model.polygonCount};
    model.shadeSign = shadeSign;
    model.shadeBase = shadeBase;
    // The sections must end exactly at the file's end, and the counts must fit the fixed
    // per-vertex and per-normal limits of the world.
    return model.polygonOffset + 8 * std::size_t{model.polygonCount} == bytes.size() &&
           model.vertexCount <= MaxVertices && model.faceNormalCount <= MaxFaceNormals;
}

// The next mesh drawn then recomputes the light direction and resets its cached shades.
void invalidateLighting(World& world) {
    world.lightValid = false;
}

// Every step routine starts by counting the step and taking at most one due key.
template <typename Key>
const Key* takeKey(Object& object, const std::vector<Key>& script, std::size_t& next) {
    // The tick is raised before the comparison, so keys for tick 0 and tick 1 are both due at the
    // first step. Of two keys with the same tick, the second is taken one step later.
    object.tick += 1;
    if (next < script.size() && object.tick >= script[next].tick) {
        return &script[next++];
    }
    return nullptr;
}

// Takes a key, applies the roll rate, then turns the camera so that the object named by link is in
// the centre of view. Target positions are already relative to the camera, so they serve directly
// as the line of sight.
void stepCamera(World& world, int slot) {
    Object& camera = world.objects[slot];
    if (const CameraKey* key = takeKey(camera, world.cameraScript, world.cameraKey)) {
        camera.velocity = {key->vx, key->vy, key->vz};
        camera.rate = static_cast<std::int16_t>(key->rate);
    }
    camera.angleZ = angle16(camera.angleZ + camera.rate);

    const TrigTables& trig = world.trig;
    const Object& target = world.objects[camera.link];
    const auto [x, y, z] = target.position;
    const int theta = arcTan2(trig, y, z);
    // With the angle just found, the second component is the target's distance within the y/z
    // plane, which the yaw needs.
    const std::int32_t r = rotate2D(y, z, sine(trig, theta), cosine(trig, theta)).second;
    const int phi = arcTan2(trig, x, r);

    // The up vector (0, -10000, 0) of the previous orientation, with this step's roll, in
    // scene axes, then turned by the new pitch and yaw to find the roll that keeps it.
    const Pair uv = rotate2D(0, -10000, sine(trig, -camera.angleZ), cosine(trig, -camera.angleZ));
    const Pair xt = rotate2D(uv.first, 0, sine(trig, camera.angleY), cosine(trig, camera.angleY));
    const Pair yz =
        rotate2D(uv.second, xt.second, sine(trig, camera.angleX), cosine(trig, camera.angleX));
    const Pair yz1 =
        rotate2D(yz.first, yz.second, sine(trig, theta + 1024), cosine(trig, theta + 1024));
    const std::int32_t x2 =
        rotate2D(xt.first, yz1.second, sine(trig, 1024 - phi), cosine(trig, 1024 - phi)).first;
    const int rho = arcTan2(trig, x2, yz1.first);

    // Written last because the up vector above needs the previous pitch and yaw. renderScene
    // negates both again, and its rotation then brings the target onto the view axis.
    camera.angleX = angle16(-theta);
    camera.angleY = angle16(-phi);
    camera.angleZ = angle16(rho);
}

// Splits the speed over y and z by the ship's heading; x velocity is left alone.
void headShip(const TrigTables& trig, Object& ship) {
    ship.velocity[1] = (ship.speed * cosine(trig, ship.angleX)) >> 14;
    ship.velocity[2] = (ship.speed * sine(trig, ship.angleX)) >> 14;
}

// Applies a due key, then the turn, then the movement, so a new rate or velocity already counts in
// the same step.
void stepShip(World& world, int slot) {
    Object& ship = world.objects[slot];
    if (const ShipKey* key = takeKey(ship, world.shipScript, world.shipKey)) {
        // 0x10000 does not fit the 16-bit rate and serves as a command: change to the second model
        // and restart from a fixed position at rest.
        if (key->turn == 0x10000) {
            world.current = &world.modelB;
            ship.position = {300000, 0, 3000};
            ship.velocity = {0, 0, 0};
            ship.rate = 0;
            ship.angleX = 256;
            // The new model has its own shade cache, and the angle was changed too.
            invalidateLighting(world);
        } else {
            ship.rate = static_cast<std::int16_t>(key->turn);
            // The sign of value selects its meaning: negative sets the speed along the heading,
            // zero or positive sets the x velocity.
            if (key->value < 0) {
                ship.speed = -key->value;
                headShip(world.trig, ship);
            } else {
                ship.velocity[0] = key->value;
            }
        }
    }
    // While turning, velocity and light direction change with the angle in each step.
    if (ship.rate != 0) {
        ship.angleX = angle16(ship.angleX + ship.rate);
        headShip(world.trig, ship);
        invalidateLighting(world);
        // Expects the target object in the slot before the ship, as initScene places it. That slot
        // was moved earlier in this update, so the new velocity shows in its position from the
        // next step.
        Object& before = world.objects[slot - 1];
        if (before.link == slot) {
            before.velocity[1] = ship.velocity[1];
            before.velocity[2] = ship.velocity[2];
        }
    }
    for (int i = 0; i < 3; ++i) {
        ship.position[i] = wrapAdd(ship.position[i], ship.velocity[i]);
    }
}

// Moves the invisible point the camera looks at. It either attaches to an object or drifts with
// the key's own velocity from where it is.
void stepTarget(World& world, int slot) {
    Object& target = world.objects[slot];
    if (const TargetKey* key = takeKey(target, world.targetScript, world.targetKey)) {
        world.followed = key->follow;
        target.link = key->follow;
        if (key->follow != None) {
            // The copy is taken before the followed ship moves in this update; both then add the
            // same velocity and stay together unless the ship changes course.
            target.position = world.objects[key->follow].position;
            target.velocity = world.objects[key->follow].velocity;
        } else {
            target.velocity = {key->vx, key->vy, key->vz};
        }
    }
    for (int i = 0; i < 3; ++i) {
        target.position[i] = wrapAdd(target.position[i], target.velocity[i]);
    }
}

}  // namespace

// The mask handles negative angles and whole turns: -512 becomes 1536, with 2048 units to a turn.
int sine(const TrigTables& trig, int angle) {
    return trig.sine[static_cast<std::size_t>(angle & 2047)];
}
// The quarter turn is added after the mask, so the index reaches 2559 and the table must extend
// past one full turn.
int cosine(const TrigTables& trig, int angle) {
    return trig.sine[static_cast<std::size_t>((angle & 2047) + 512)];
}

// Finds the table position of n / d by halving. Requires n <= d; returning early for n = 0 also
// covers d = 0.
int tangentIndex(const TrigTables& trig, std::uint32_t n, std::uint32_t d) {
    if (n == 0) {
        return 0;
    }
    // The ratio is scaled so that 1 becomes 32768; the product needs 64 bits.
    const auto q = static_cast<std::uint32_t>(std::uint64_t{n} * 32768 / d);
    int lo = 0;
    int hi = 255;
    int mid = 0;
    // The probe count ends the search, since lo = mid stops making progress once the bounds are
    // neighbours. A ratio above the table entries probes 127, 191, 223, 239, 247, 251, 253, 254,
    // 254 and returns 254.
    for (int probe = 0; probe < 9; ++probe) {
        mid = (lo + hi) / 2;
        if (trig.tangent[static_cast<std::size_t>(mid)] == q) {
            return mid;
        }
        if (trig.tangent[static_cast<std::size_t>(mid)] < q) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return mid;
}

// Returns 0 to 2047, with y as the first argument. The point (0, 0) gives 0.
int arcTan2(const TrigTables& trig, std::int32_t y, std::int32_t x) {
    // Negating as unsigned also works for the smallest 32-bit value.
    const std::uint32_t ay = y < 0 ? 0u - static_cast<std::uint32_t>(y) : std::uint32_t(y);
    const std::uint32_t ax = x < 0 ? 0u - static_cast<std::uint32_t>(x) : std::uint32_t(x);
    // Dividing the smaller by the larger keeps the ratio at most 1; the steeper half is taken as
    // 512 minus the mirrored angle.
    const int alpha = ax >= ay ? tangentIndex(trig, ay, ax) : 512 - tangentIndex(trig, ax, ay);
    if (x >= 0 && y >= 0) {
        return alpha;
    }
    if (x < 0 && y >= 0) {
        return 1024 - alpha;
    }
    if (x < 0) {
        return 1024 + alpha;
    }
    // The mask turns 2048, which arises when alpha is 0, into 0.
    return (2048 - alpha) & 2047;
}

// Returns (a * cs - b * sn, a * sn + b * cs). Each product is rounded down on its own before the
// sum, so combining them first would change low bits.
Pair rotate2D(std::int32_t a, std::int32_t b, int sn, int cs) {
    const std::int64_t acs = (std::int64_t{a} * cs) >> 14;
    const std::int64_t bsn = (std::int64_t{b} * sn) >> 14;
    const std::int64_t asn = (std::int64_t{a} * sn) >> 14;
    const std::int64_t bcs = (std::int64_t{b} * cs) >> 14;
    return {static_cast<std::int32_t>(static_cast<std::uint64_t>(acs - bsn)),
            static_cast<std::int32_t>(static_cast<std::uint64_t>(asn + bcs))};
}

// Loads tables, scripts, stars and both models, and stops at the first that has a wrong size or
// form. A false result leaves the world partly filled. On success startPass must still choose the
// model and place the objects.
bool loadWorld(World& world) {
    const auto sineBytes = data::embeddedFile("sine.bin");
    const auto tangentBytes = data::embeddedFile("tangent.bin");
    // Table sizes must match exactly, at two bytes per entry.
    if (sineBytes.size() != 2 * world.trig.sine.size() ||
        tangentBytes.size() != 2 * world.trig.tangent.size()) {
        return false;
    }
    for (std::size_t i = 0; i < world.trig.sine.size(); ++i) {
        world.trig.sine[i] = static_cast<std::int16_t>(readU16(sineBytes, 2 * i));
    }
    for (std::size_t i = 0; i < world.trig.tangent.size(); ++i) {
        // Read unsigned, as tangentIndex compares entries with ratios up to 32768.
        world.trig.tangent[i] = readU16(tangentBytes, 2 * i);
    }

    const bool scripts =
        readScript(world.cameraScript, "camera-script.bin", 20,
                   [](auto bytes, std::size_t at) {
                       return CameraKey{readU32(bytes, at), readI32(bytes, at + 4),
                                        readI32(bytes, at + 8), readI32(bytes, at + 12),
                                        readI32(bytes, at + 16)};
                   }) &&
        readScript(
            world.shipScript, "ship-script.bin", 12,
            [](auto bytes, std::size_t at) {
                return ShipKey{readU32(bytes, at), readI32(bytes, at + 4), readI32(bytes, at + 8)};
            }) &&
        readScript(world.targetScript, "target-script.bin", 20, [](auto bytes, std::size_t at) {
            // The data names the followed slot, or holds 0 for none (slot 0 is the camera).
            const std::int32_t follow = readI32(bytes, at + 4);
            return TargetKey{readU32(bytes, at), follow == 0 ? None : follow,
                             readI32(bytes, at + 8), readI32(bytes, at + 12),
                             readI32(bytes, at + 16)};
        });
    if (!scripts) {
        return false;
    }

    const auto starBytes = data::embeddedFile("stars.bin");
    // 240 records of eight bytes: three 16-bit coordinates and a colour; the last byte is not
    // read.
    if (starBytes.size() != 240 * 8) {
        return false;
    }
    world.stars.clear();
    for (std::size_t at = 0; at < starBytes.size(); at += 8) {
        world.stars.push_back({static_cast<std::int16_t>(readU16(starBytes, at)),
                               static_cast<std::int16_t>(readU16(starBytes, at + 2)),
                               static_cast<std::int16_t>(readU16(starBytes, at + 4)),
                               starBytes[at + 6]});
    }
    // The models use opposite shade directions: a light product of 8000 gives shade 191 in the
    // first and 64 in the second.
    return readModel(world.modelA, "model-a.bin", +1, 0xA000) &&
           readModel(world.modelB, "model-b.bin", -1, 0x6000);
}

// Resets objects and script positions but not world.current, so a new pass goes through startPass.
void initScene(World& world) {
    world.objects = {};
    world.cameraKey = 0;
    world.shipKey = 0;
    world.targetKey = 0;

    struct Initial {
        std::uint8_t kind, behaviour;
        std::array<std::int32_t, 3> position, velocity;
        std::int32_t link;
    };
    // The meaning of link depends on the entry: a slot for the camera and its target, radius times
    // distance for kind 7. The kinds used here are odd, and their lowest bit is the active flag.
    constexpr Initial Table[7] = {
        {1, 1, {0, 0, 0}, {0, 0, 0}, 1},
        {11, 3, {-400000, 20000, 4000}, {1024, 0, 0}, 2},
        {3, 2, {-400000, 20000, 4000}, {1024, 0, 0}, None},
        {7, 0, {2500000, 20000, 4000}, {0, 0, 0}, 12800000},
        {7, 0, {-450000, 10000, 10000}, {0, 0, 0}, 25600000},
        {7, 0, {1300000, 0, 250000}, {0, 0, 0}, 17920000},
        {7, 0, {1000000, 0, -200000}, {0, 0, 0}, 17920000},
    };
    for (int slot = 0; slot < 7; ++slot) {
        Object& object = world.objects[slot];
        object.flags = Table[slot].kind;
        object.behaviour = Table[slot].behaviour;
        object.position = Table[slot].position;
        object.velocity = Table[slot].velocity;
        object.link = Table[slot].link;
    }
    // The first camera step replaces pitch and yaw, but derives its up vector, and so the roll,
    // from these values.
    world.objects[0].angleX = 400;
    world.objects[0].angleY = 1600;
    world.objects[0].angleZ = 800;
    // Has to agree with the link of the target in slot 1.
    world.followed = 2;
    invalidateLighting(world);
}

// A pass can end with the second model in use, so the first one is selected again.
void startPass(World& world) {
    invalidateLighting(world);
    world.current = &world.modelA;
    initScene(world);
}

// Steps the slots in ascending order, so the camera aims before its target moves, and the target
// moves before the ship it follows.
void updateScene(World& world) {
    for (int slot = 0; slot < Slots; ++slot) {
        // Inactive slots are not stepped, but the shift below still applies to them.
        if ((world.objects[slot].flags & 1) == 0) {
            continue;
        }
        switch (world.objects[slot].behaviour) {
            case 1:
                stepCamera(world, slot);
                break;
            case 2:
                stepShip(world, slot);
                break;
            case 3:
                stepTarget(world, slot);
                break;
            default:
                break;
        }
    }
    // Instead of advancing the camera, its velocity is subtracted from the positions. This keeps
    // them relative to the camera, as stepCamera and renderScene expect.
    const auto shift = world.objects[0].velocity;
    for (Object& object : world.objects) {
        for (int i = 0; i < 3; ++i) {
            object.position[i] = wrapSub(object.position[i], shift[i]);
        }
    }
}

}  // namespace reference
