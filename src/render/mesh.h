// The fixed-point geometry of the renderer: the camera rotation of world vectors, and for a
// ship its rotation matrix, eye point, lazily cached lighting, back-face culling and projection.
#pragma once

#include <array>
#include <cstdint>

#include "fixed/fixed.h"
#include "raster/raster.h"
#include "render/model.h"
#include "scene/scene.h"

namespace render {

using scene::Vec3;

// Sines and cosines of the frame's camera rotation R(alpha, beta, gamma).
struct CameraRotation {
    fixed::Fix14 sinAlpha = 0, cosAlpha = fixed::Fix14One;
    fixed::Fix14 sinBeta = 0, cosBeta = fixed::Fix14One;
    fixed::Fix14 sinGamma = 0, cosGamma = fixed::Fix14One;
};

// The rotation of the ship being drawn: its angles and the matrix M, row 0 giving camera x,
// row 1 camera y, row 2 camera z.
struct ObjectRotation {
    int alpha = 0, beta = 0, gamma = 0;
    std::array<std::array<fixed::Fix14, 3>, 3> m{};
};

// Where culling takes the viewer to be, in model space.
struct EyePoint {
    std::int32_t x = 0, y = 0, z = 0;
};

// The direction towards the light in model space, length about 128; valid until the ship's
// heading or the model changes.
struct LightCache {
    bool valid = false;
    std::int8_t lx = 0, ly = 0, lz = 0;
};

// The mesh stages' scratch arrays, sized for the larger model and shared by every mesh drawn.
struct WorkingArrays {
    std::array<std::int32_t, MaxFaceNormals> faceDots{};
    std::array<std::uint8_t, MaxVertices> vertexNeeded{};
    // Projection's scratch: the needed vertices in a row, with room for a group of 8 past them.
    std::array<std::uint16_t, MaxVertices + 8> neededList{};
    raster::ProjectedVertices projected;
};

void setCameraRotation(CameraRotation& rotation, const scene::TrigTables& trig, int alpha, int beta,
                       int gamma);
// Rotates a world vector into camera space; every 64-bit product is floored by 14 bits on its
// own, as world coordinates reach millions.
Vec3 rotateToCamera(const CameraRotation& rotation, const Vec3& v);

void setObjectRotation(ObjectRotation& rotation, const scene::TrigTables& trig, int alpha, int beta,
                       int gamma);
void computeEyePoint(EyePoint& eye, const ObjectRotation& rotation, const scene::TrigTables& trig);
// Fills the light cache from the frame's light vector and resets the lit normals' shades,
// when the cache is not valid; does nothing otherwise.
void prepareLighting(LightCache& light, ModelSet& model, const ObjectRotation& rotation,
                     const scene::TrigTables& trig, const Vec3& lightVector);
inline void invalidateLighting(LightCache& light) {
    light.valid = false;
}

// Face dot products, visible bytes and needed vertices of the current model.
void cullPolygons(WorkingArrays& work, ModelSet& model, const EyePoint& eye);
// Screen positions and depths of the needed vertices. A vertex at or behind the camera plane
// cannot be projected: every visible triangle using it is dropped (its visible byte cleared).
void projectVertices(WorkingArrays& work, ModelSet& model, const ObjectRotation& rotation,
                     std::int32_t offsetX, std::int32_t offsetY, std::int32_t objectDepth);

// The colour index of normal n, computed from the light cache the first time it is asked for.
std::uint8_t normalShade(ModelSet& model, const LightCache& light, std::uint16_t n);

}  // namespace render
