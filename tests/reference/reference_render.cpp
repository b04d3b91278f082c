// The reference's renderer: camera rotation, stars and sun, depth order and culling of objects,
// and the mesh stages (object matrix, eye point, light, back faces, projection, shades).
#include <algorithm>
#include <cstdlib>

#include "reference/reference.h"

namespace reference {
namespace {

// Low byte first; the caller keeps at + 1 inside the data.
std::int16_t readI16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8);
}
std::uint16_t readU16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
// Bytes are widened to unsigned before shifting, so the top byte reaches the sign bit without
// signed overflow.
std::int32_t readI32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::int32_t>(std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
                                     std::uint32_t{bytes[at + 2]} << 16 |
                                     std::uint32_t{bytes[at + 3]} << 24);
}
std::int32_t to32(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint64_t>(value));
}

// 64-bit product floored by 14 bits.
std::int64_t mulShift(std::int64_t a, std::int64_t b) {
    // The sine table's unit is 16384, so this returns to plain units. Negative products round
    // down: -1 times 1 gives -1, not 0.
    return (a * b) >> 14;
}

// Turns by alpha in y/z, then beta in x/z, then gamma in x/y. Products need 64 bits: a coordinate
// of 2500000 times 16384 is about 41 thousand million.
std::array<std::int32_t, 3> rotateToCamera(const World& world, std::int32_t x, std::int32_t y,
                                           std::int32_t z) {
    const TrigTables& t = world.trig;
    const int a = world.cameraAlpha, b = world.cameraBeta, g = world.cameraGamma;
    const std::int64_t z1 = mulShift(sine(t, a), y) + mulShift(cosine(t, a), z);
    const std::int64_t y1 = mulShift(cosine(t, a), y) - mulShift(sine(t, a), z);
    const std::int64_t zOut = mulShift(cosine(t, b), z1) + mulShift(sine(t, b), x);
    const std::int64_t x2 = mulShift(cosine(t, b), x) - mulShift(sine(t, b), z1);
    const std::int64_t xOut = mulShift(cosine(t, g), x2) - mulShift(sine(t, g), y1);
    const std::int64_t yOut = mulShift(sine(t, g), x2) + mulShift(cosine(t, g), y1);
    return {to32(xOut), to32(yOut), to32(zOut)};
}

// Does not check bounds; callers test or clamp column and row first.
void setPixel(Frame& frame, int x, int y, std::uint8_t colour) {
    frame.pixels[static_cast<std::size_t>(y * Columns + x)] = colour;
}

// Draws stars and sun, and also stores the camera-space light that the later mesh and planet
// shading reads, so it has to run before the objects.
void drawBackground(World& world, Frame& frame) {
    for (const Star& star : world.stars) {
        auto [x, y, z] = rotateToCamera(world, star.x, star.y, star.z);
        // A star behind the camera is mirrored through the origin, so one entry serves both
        // opposite directions.
        if (z < 0) {
            x = -x;
            y = -y;
            z = -z;
        }
        // Keeps the divisor away from zero and drops points too close to the camera plane.
        if (z <= 128) {
            continue;
        }
        // Perspective with factor 256 around the centre (160, 117): x = 500 at z = 1000 gives 128
        // + 160 = 288.
        const int column = 256 * x / z + 160;
        const int row = 256 * y / z + 117;
        if (column >= 0 && column <= 319 && row >= 0 && row <= 233) {
            setPixel(frame, column, row, star.colour);
        }
    }

    // The vector's length is about 16377, close to the unit of 16384; the byte extractions in the
    // shading code rely on that range.
    world.lightVector = rotateToCamera(world, 9455, -9455, -9455);
    const auto [x, y, z] = world.lightVector;
    // Only the sun disc is skipped here; the light vector is already stored.
    if (z <= 128) {
        return;
    }
    const int cx = 256 * x / z + 160;
    const int cy = 256 * y / z + 117;
    if (cx + 7 < 0 || cx - 7 >= 320 || cy + 7 < 0 || cy - 7 >= 234) {
        return;
    }
    // drawPlanet rebuilds the same table with its own radius, so it has to be filled again for
    // each frame's sun.
    buildCircleTable(world, 7);
    for (int j = -7; j <= 7; ++j) {
        const int row = cy + j;
        if (row < 0 || row > 233) {
            continue;
        }
        const int h = world.circle[static_cast<std::size_t>(j + 7)];
        // The clamps trim a disc that hangs over the left or right border.
        for (int column = std::max(cx - h, 0); column <= std::min(cx + h, 319); ++column) {
            setPixel(frame, column, row, 15);
        }
    }
}

// Builds the matrix of the same alpha, beta, gamma turns as rotateToCamera, scaled by 16384. The
// angles are kept as well, because inverseRotate works from them rather than from the matrix. Two
// table values multiply to at most 2^28, which fits 32 bits.
void setObjectRotation(World& world, int a, int b, int g) {
    world.objectAlpha = a;
    world.objectBeta = b;
    world.objectGamma = g;
    const TrigTables& t = world.trig;
    const std::int32_t sa = sine(t, a), ca = cosine(t, a);
    const std::int32_t sb = sine(t, b), cb = cosine(t, b);
    const std::int32_t sg = sine(t, g), cg = cosine(t, g);
    std::int32_t(&m)[3][3] = world.m;
    m[2][0] = sb;
    m[0][0] = (cg * cb) >> 14;
    m[1][0] = (sg * cb) >> 14;
    m[2][1] = (sa * cb) >> 14;
    m[2][2] = (ca * cb) >> 14;
    const std::int32_t t1 = (sa * sb) >> 14;
    const std::int32_t t2 = (ca * sb) >> 14;
    m[0][1] = -(((t1 * cg) >> 14) + ((ca * sg) >> 14));
    m[1][1] = ((ca * cg) >> 14) - ((t1 * sg) >> 14);
    m[0][2] = ((sa * sg) >> 14) - ((t2 * cg) >> 14);
    m[1][2] = -(((t2 * sg) >> 14) + ((sa * cg) >> 14));
}

// The object rotation run backwards, left at scale 16384 for the caller to shift.
std::array<std::int32_t, 3> inverseRotate(const World& world, std::int32_t x, std::int32_t y,
                                          std::int32_t z) {
    // Negated angles in the reverse order, gamma, beta, alpha, undo the matrix. The last turn is
    // left unshifted; with inputs up to 30000 a product is at most 491520000, so 32 bits are
    // enough.
    const TrigTables& t = world.trig;
    const int a = -world.objectAlpha, b = -world.objectBeta, g = -world.objectGamma;
    const std::int32_t x1 = (cosine(t, g) * x - sine(t, g) * y) >> 14;
    const std::int32_t y1 = (cosine(t, g) * y + sine(t, g) * x) >> 14;
    const std::int32_t bigX = cosine(t, b) * x1 - sine(t, b) * z;
    const std::int32_t z2 = (sine(t, b) * x1 + cosine(t, b) * z) >> 14;
    const std::int32_t bigY = cosine(t, a) * y1 - sine(t, a) * z2;
    const std::int32_t bigZ = sine(t, a) * y1 + cosine(t, a) * z2;
    return {bigX, bigY, bigZ};
}

// A normal takes four bytes: the cached shade, then three signed components. The reference lets
// callers write the cache inside the model's own bytes.
std::uint8_t& shadeByte(Model& model, std::uint32_t normal) {
    return model.bytes[model.normalOffset + 4 * std::size_t{normal}];
}
int normalComponent(const Model& model, std::uint32_t normal, int axis) {
    return static_cast<std::int8_t>(model.bytes[model.normalOffset + 4 * std::size_t{normal} + 1 +
                                                static_cast<std::size_t>(axis)]);
}

// Brings the light into the object's axes and empties the shade cache. The camera's turn is in
// both the light vector and the object rotation and cancels but for rounding, so the result holds
// until the ship turns or the model changes, which is when lightValid is cleared.
void prepareLighting(World& world) {
    if (world.lightValid) {
        return;
    }
    const auto [x, y, z] = world.lightVector;
    const auto big = inverseRotate(world, x, y, z);
    // Shifting by 21 removes the 14-bit scale and 7 bits more, so a component of 16377 becomes 127
    // and fits a signed byte.
    world.lx = static_cast<std::int8_t>((big[0] >> 21) & 0xFF);
    world.ly = static_cast<std::int8_t>((big[1] >> 21) & 0xFF);
    world.lz = static_cast<std::int8_t>((big[2] >> 21) & 0xFF);
    Model& model = *world.current;
    // 0xFF means not computed yet; normals outside this range keep the byte they have.
    for (std::uint32_t n = model.litFirst; n < model.litFirst + model.litCount; ++n) {
        shadeByte(model, n) = 0xFF;
    }
    world.lightValid = true;
}

// Places a fixed viewpoint, 30000 units in front of the object, in the object's axes. The object's
// real distance does not enter.
void computeEyePoint(World& world) {
    const auto big = inverseRotate(world, 0, 0, -30000);
    for (int i = 0; i < 3; ++i) {
        world.eye[i] = big[static_cast<std::size_t>(i)] >> 14;
    }
}

// Decides which polygons face the eye point. It writes the visibility byte that fillTriangles
// reads and marks the vertices that projectVertices must handle.
void cullPolygons(World& world) {
    Model& model = *world.current;
    // Polygons can share a face normal, so the products are made once per normal.
    for (std::uint32_t i = 0; i < model.faceNormalCount; ++i) {
        world.faceDots[i] = world.eye[0] * normalComponent(model, i, 0) +
                            world.eye[1] * normalComponent(model, i, 1) +
                            world.eye[2] * normalComponent(model, i, 2);
    }
    std::fill_n(world.vertexNeeded.begin(), model.vertexCount, 0);
    for (std::uint32_t p = model.polygonCount; p-- > 0;) {
        const std::uint16_t face = readU16(model.bytes, model.polygonNormalOffset + 8 * p);
        const std::int32_t plane = readI32(model.bytes, model.planeOffset + 4 * p);
        // Record layout: visibility byte, type byte, three 16-bit vertex numbers.
        const std::size_t record = model.polygonOffset + 8 * p;
        // The difference wraps in 32 bits, as the registers it was made for do.
        const auto facing = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(plane) - static_cast<std::uint32_t>(world.faceDots[face]));
        // The eye is in front when its product exceeds the plane value: plane 1000 and product
        // 1500 give -500, visible. Zero counts as hidden.
        if (facing < 0) {
            model.bytes[record] = 1;
            for (std::size_t corner = 0; corner < 3; ++corner) {
                world.vertexNeeded[readU16(model.bytes, record + 2 + 2 * corner)] = 1;
            }
        } else {
            model.bytes[record] = 0;
        }
    }
}

// Rotates and projects the vertices marked by cullPolygons. Entries of unmarked vertices keep old
// values and must not be read.
void projectVertices(World& world, std::int32_t offsetX, std::int32_t offsetY,
                     std::int32_t objectDepth) {
    const Model& model = *world.current;
    const auto& m = world.m;
    for (std::uint32_t i = model.vertexCount; i-- > 0;) {
        if (world.vertexNeeded[i] != 1) {
            continue;
        }
        const std::size_t at = model.vertexOffset + 6 * std::size_t{i};
        const std::int32_t x = readI16(model.bytes, at);
        const std::int32_t y = readI16(model.bytes, at + 2);
        const std::int32_t z = readI16(model.bytes, at + 4);
        const std::int32_t xr = m[0][0] * x + m[0][1] * y + m[0][2] * z;
        const std::int32_t yr = m[1][0] * x + m[1][1] * y + m[1][2] * z;
        const std::int32_t zr = m[2][0] * x + m[2][1] * y + m[2][2] * z;
        // Drops the 14-bit scale and halves, so a rotated depth of 1000 becomes 500; the line
        // below shifts it into the positive range of the 16-bit depth buffer.
        const std::int32_t zs = zr >> 15;
        world.depth[i] = zs + 32768;
        // The shift by 6 leaves x times 256, the scale in which drawMesh passes the offsets. A
        // vertex at x = 400 in a centred object at depth 12000 gives 102400 / 12000 = 8, column
        // 168.
        const std::int32_t bigX = (xr >> 6) + offsetX;
        const std::int32_t bigY = (yr >> 6) + offsetY;
        // Doubling undoes the halving above and returns the depth to object units.
        const std::int32_t den = 2 * zs + objectDepth;
        // A vertex at or behind the viewer has no screen position; its triangles are dropped.
        world.behindViewer[i] = den <= 0 ? 1 : 0;
        // The screen position stays stale here, which is why fillTriangles checks behindViewer.
        if (den <= 0) {
            continue;
        }
        std::int32_t column = bigX / den + 160;
        const std::int32_t row = bigY / den + 117;
        // The mark lifts the column above 319, which moves the triangle off drawTriangle's fast
        // path. Row 0 is marked too, so unmarked rows are 1 to 233.
        if (row <= 0 || row >= 234) {
            column |= 0x4000;
        }
        world.screenX[i] = column;
        world.screenY[i] = row;
    }
}

// Computes a shade at its first use and keeps it in the model until prepareLighting resets it.
std::uint8_t normalShade(World& world, std::uint32_t normal) {
    Model& model = *world.current;
    std::uint8_t& cached = shadeByte(model, normal);
    if (cached != 0xFF) {
        return cached;
    }
    const int s = world.lx * normalComponent(model, normal, 0) +
                  world.ly * normalComponent(model, normal, 1) +
                  world.lz * normalComponent(model, normal, 2);
    // Base and product are 8.8: base 0xA000, sign +1 and product 8000 give 48960, shade 191.
    const int v = model.shadeBase + model.shadeSign * s;
    cached = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    return cached;
}

void fillTriangles(World& world, Frame& frame) {
    Model& model = *world.current;
    // Last record first. As the depth test is strict, a polygon with the higher number keeps the
    // pixel when depths are equal.
    for (std::uint32_t p = model.polygonCount; p-- > 0;) {
        const std::size_t record = model.polygonOffset + 8 * p;
        if (model.bytes[record] == 0) {
            continue;
        }
        const std::uint8_t type = model.bytes[record + 1];
        // Four 16-bit numbers per polygon: the face normal, then one normal for each corner.
        const std::size_t normals = model.polygonNormalOffset + 8 * p;
        std::array<int, 3> shades{};
        // Type 0 blends three corner shades, 1 to 127 is itself the flat shade, and higher types
        // take one shade from the face normal. Type 254 leaves zeros, since the overlay path does
        // not use them.
        if (type == 0) {
            for (std::size_t corner = 0; corner < 3; ++corner) {
                shades[corner] = normalShade(world, readU16(model.bytes, normals + 2 + 2 * corner));
            }
        } else if (type <= 127) {
            shades = {type, type, type};
        } else if (type != 254) {
            const int shade = normalShade(world, readU16(model.bytes, normals));
            shades = {shade, shade, shade};
        }
        std::array<Corner, 3> corners{};
        bool behind = false;
        for (std::size_t corner = 0; corner < 3; ++corner) {
            const std::uint16_t v = readU16(model.bytes, record + 2 + 2 * corner);
            // One corner behind the viewer drops the whole triangle; it is not cut at the camera
            // plane.
            behind = behind || world.behindViewer[v] != 0;
            corners[corner] = {world.screenX[v], world.screenY[v], world.depth[v], shades[corner]};
        }
        if (!behind) {
            drawTriangle(world, frame, corners, type);
        }
    }
}

// Runs the mesh stages in the order they depend on each other: the rotation feeds light, eye point
// and projection, and culling must mark vertices before they are projected. The geometry comes
// from world.current, whichever slot is drawn.
void drawMesh(World& world, Frame& frame, int slot) {
    const Object& ship = world.objects[static_cast<std::size_t>(slot)];
    const Object& camera = world.objects[0];
    const auto [x, y, z] = ship.viewPosition;
    // The camera aims at the followed object, so it is pinned to the screen centre instead of
    // using its rounded view position.
    const bool followed = slot == world.followed;
    const std::int32_t offsetX = followed ? 0 : to32(std::int64_t{x} * 256);
    const std::int32_t offsetY = followed ? 0 : to32(std::int64_t{y} * 256);
    // Only angleX belongs to the ship; the other two turns are the camera's.
    setObjectRotation(world, static_cast<std::int16_t>(ship.angleX - camera.angleX), -camera.angleY,
                      camera.angleZ);
    prepareLighting(world);
    computeEyePoint(world);
    cullPolygons(world);
    projectVertices(world, offsetX, offsetY, z);
    fillTriangles(world, frame);
}

}  // namespace

// Draws the background, then objects from far to near. It does not clear the frame, so the caller
// has to start with a reset depth buffer.
void renderScene(World& world, Frame& frame) {
    const Object& camera = world.objects[0];
    world.cameraAlpha = -camera.angleX;
    world.cameraBeta = -camera.angleY;
    world.cameraGamma = camera.angleZ;
    drawBackground(world, frame);

    for (int slot = 0; slot < Slots; ++slot) {
        Object& object = world.objects[static_cast<std::size_t>(slot)];
        // Keeps the kind and drops the per-frame bits: 0x40 marks an object in front of the
        // camera, 0x80 one already handled.
        object.flags &= 0x1F;
        if ((object.flags & 1) != 0 && slot != 0) {
            const auto [x, y, z] = object.position;
            object.viewPosition = rotateToCamera(world, x, y, z);
            if (object.viewPosition[2] >= 0) {
                object.flags |= 0x40;
            }
        }
    }

    for (;;) {
        int pick = None;
        std::int32_t farthest = 0;
        for (int slot = 0; slot < Slots; ++slot) {
            const Object& object = world.objects[static_cast<std::size_t>(slot)];
            // Picks active objects in front that are not handled yet. Starting from 0 with a
            // strict comparison leaves out depth 0, so later divisions by z are valid.
            if ((object.flags & 0xC1) == 0x41 && object.viewPosition[2] > farthest) {
                farthest = object.viewPosition[2];
                pick = slot;
            }
        }
        if (pick == None) {
            return;
        }
        Object& object = world.objects[static_cast<std::size_t>(pick)];
        // Set before the distance test; otherwise a rejected object would be picked again and the
        // loop would not end.
        object.flags |= 0x80;
        const std::int64_t x = object.viewPosition[0];
        const std::int64_t y = object.viewPosition[1];
        const std::int64_t z = object.viewPosition[2];
        // Rejects objects too near or too far off axis: at z = 20000, x = 90000 gives 22500 and is
        // skipped.
        if (z < 10000 || z < (std::llabs(x) >> 2) || z < (std::llabs(y) >> 2)) {
            continue;
        }
        const int kind = object.flags & 0x1F;
        if (kind == 7) {
            // For kind 7, link holds radius times distance: 12800000 at z = 100000 gives 128
            // pixels.
            std::uint32_t radius =
                static_cast<std::uint32_t>(object.link) / static_cast<std::uint32_t>(z);
            radius = std::min<std::uint32_t>(radius, 240);
            const int cx = static_cast<int>(256 * x / z) + 160;
            const int cy = static_cast<int>(256 * y / z) + 117;
            // Planets are painted without a depth test, so the far-to-near order alone lets nearer
            // ones cover them.
            drawPlanet(world, frame, cx, cy, static_cast<int>(radius));
        } else if (kind < 7) {
            drawMesh(world, frame, pick);
        }
    }
}

}  // namespace reference
