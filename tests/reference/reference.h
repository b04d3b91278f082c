// A second, deliberately plain implementation of the scene animation and the renderer, written
// from the behaviour's description alone, used to check the program's frames index for index.
// Clarity wins over speed everywhere here; nothing is shared with src/ but the data bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace reference {

constexpr int Slots = 20;
constexpr int None = -1;  // an object reference that names nothing
constexpr int Columns = 320;
constexpr int SceneRows = 234;
constexpr int MaxVertices = 1200;
constexpr int MaxFaceNormals = 1600;

// --- Fixed-point trigonometry -------------------------------------------------------------

struct TrigTables {
    std::array<std::int16_t, 2560> sine{};     // 16384 * sin, a turn and a quarter
    std::array<std::uint16_t, 256> tangent{};  // 32768 * tan over the first octant
};

int sine(const TrigTables& trig, int angle);
int cosine(const TrigTables& trig, int angle);
int tangentIndex(const TrigTables& trig, std::uint32_t n, std::uint32_t d);
int arcTan2(const TrigTables& trig, std::int32_t y, std::int32_t x);

struct Pair {
    std::int32_t first;
    std::int32_t second;
};
Pair rotate2D(std::int32_t a, std::int32_t b, int sn, int cs);

// --- Scene --------------------------------------------------------------------------------

struct Object {
    std::array<std::int32_t, 3> position{};
    std::array<std::int32_t, 3> velocity{};
    std::int32_t link = 0;  // a slot or None for the camera and the target; planet: radius * 256
    std::array<std::int32_t, 3> viewPosition{};
    std::uint32_t tick = 0;
    std::int32_t speed = 0;
    std::int16_t rate = 0;
    std::int16_t angleX = 0;
    std::int16_t angleY = 0;
    std::int16_t angleZ = 0;
    std::uint8_t flags = 0;  // bits 0-4 kind, bit 6 in front, bit 7 drawn
    std::uint8_t behaviour = 0;
};

struct CameraKey {
    std::uint32_t tick;
    std::int32_t vx, vy, vz, rate;
};
struct ShipKey {
    std::uint32_t tick;
    std::int32_t turn, value;
};
struct TargetKey {
    std::uint32_t tick;
    std::int32_t follow;  // a slot, or None
    std::int32_t vx, vy, vz;
};

struct Star {
    std::int16_t x, y, z;
    std::uint8_t colour;
};

// One ship model: a private copy of its block, because the shade and visible bytes change.
struct Model {
    std::vector<std::uint8_t> bytes;
    std::uint32_t vertexCount = 0;
    std::uint32_t polygonCount = 0;
    std::uint32_t faceNormalCount = 0;
    std::uint32_t normalCount = 0;
    std::uint32_t litFirst = 0;
    std::uint32_t litCount = 0;
    std::size_t vertexOffset = 0;
    std::size_t normalOffset = 0;
    std::size_t polygonNormalOffset = 0;
    std::size_t planeOffset = 0;
    std::size_t polygonOffset = 0;
    int shadeSign = 1;
    int shadeBase = 0;
};

// A drawn frame: the 320x234 scene area and its depth buffer.
struct Frame {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(Columns * SceneRows);
    std::vector<std::uint16_t> depth = std::vector<std::uint16_t>(Columns * SceneRows);
};
void clearFrame(Frame& frame);

// Everything the reference keeps: data, the object table and the renderer's state.
struct World {
    TrigTables trig;
    std::vector<CameraKey> cameraScript;
    std::vector<ShipKey> shipScript;
    std::vector<TargetKey> targetScript;
    std::vector<Star> stars;
    Model modelA;
    Model modelB;
    Model* current = nullptr;

    std::array<Object, Slots> objects{};
    int followed = None;
    std::size_t cameraKey = 0;
    std::size_t shipKey = 0;
    std::size_t targetKey = 0;

    // Camera rotation angles of the frame, and the current ship's rotation.
    int cameraAlpha = 0, cameraBeta = 0, cameraGamma = 0;
    int objectAlpha = 0, objectBeta = 0, objectGamma = 0;
    std::int32_t m[3][3] = {};
    std::int32_t eye[3] = {};
    bool lightValid = false;
    int lx = 0, ly = 0, lz = 0;
    std::array<std::int32_t, 3> lightVector{};

    std::array<std::int32_t, MaxFaceNormals> faceDots{};
    std::array<std::uint8_t, MaxVertices> vertexNeeded{};
    std::array<std::int32_t, MaxVertices> screenX{};
    std::array<std::int32_t, MaxVertices> screenY{};
    std::array<std::int32_t, MaxVertices> depth{};
    std::array<std::uint8_t, MaxVertices> behindViewer{};  // projection denominator 0 or below

    std::array<int, 2 * 240 + 1> circle{};  // half-widths for offsets -radius to radius
    int circleRadius = 0;

    int strayFastPixels = 0;        // fast-path pixels outside the scene area (must stay 0)
    std::uint64_t pixelWrites = 0;  // pixels the triangle filler has written, counted one by one
};

// Reads every table, script and model from the built-in data; false when anything is missing.
bool loadWorld(World& world);

// Pass start: invalidate the lighting, select model A, rebuild the scene.
void startPass(World& world);
void initScene(World& world);
void updateScene(World& world);
void renderScene(World& world, Frame& frame);

// Pieces the unit tests reach directly.
void buildCircleTable(World& world, int radius);
void drawPlanet(World& world, Frame& frame, int cx, int cy, int radius);

struct Corner {
    std::int32_t x, y, z;  // screen column (may carry the 0x4000 mark), row, depth value
    int shade;             // palette index of the corner
};
// Draws one triangle of the given type byte; overlay triangles ignore the shades.
void drawTriangle(World& world, Frame& frame, const std::array<Corner, 3>& corners,
                  std::uint8_t type);

}  // namespace reference
