// The modelling vocabulary of the ship generator: a triangle mesh made of parts, each part with
// its own look (smooth or hard shading, or a fixed colour), built from lofted cross-sections.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace models {

struct Vec3 {
    double x = 0;
    double y = 0;
    double z = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator*(Vec3 a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline double dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(Vec3 a) {
    return std::sqrt(dot(a, a));
}
inline Vec3 normalised(Vec3 a) {
    return a * (1.0 / length(a));
}

// How a part is coloured when drawn.
enum class Shading : std::uint8_t {
    Smooth,       // lit per corner; normals averaged over the faces that meet below the crease
    Flat,         // lit once per face: hard panels
    FixedColour,  // one palette entry, never lit
    Overlay,      // painted over what is already drawn, without the depth test
};

struct Look {
    Shading shading = Shading::Smooth;
    std::uint8_t colour = 0;    // palette entry of a FixedColour part
    double creaseDegrees = 45;  // Smooth: faces meeting at a sharper angle keep their normals
};

inline Look smooth(double creaseDegrees = 45) {
    return {Shading::Smooth, 0, creaseDegrees};
}
inline Look flat() {
    return {Shading::Flat, 0, 0};
}
inline Look fixedColour(std::uint8_t colour) {
    return {Shading::FixedColour, colour, 0};
}
inline Look overlay() {
    return {Shading::Overlay, 0, 0};
}

// Where a part's triangles go in the record order. The filler draws from the last record to
// the first, so a marking painted without the depth test must come right before the panel it
// lies on, and both after everything else.
enum class Layer : std::uint8_t { Body, Marking, UnderMarking };

struct Part {
    Look look;
    Layer layer = Layer::Body;
};

struct Face {
    std::array<int, 3> corners;  // vertex indices, counter-clockwise seen from outside
    int polygon = 0;             // faces of one planar polygon share one face normal
    int part = 0;
};

struct Mesh {
    std::vector<Vec3> vertices;
    std::vector<Face> faces;
    std::vector<Part> parts;
    int polygonCount = 0;
};

using Ring = std::vector<Vec3>;

int beginPart(Mesh& mesh, Look look, Layer layer = Layer::Body);
int addVertex(Mesh& mesh, Vec3 position);
// A planar convex polygon, counter-clockwise seen from outside; split into a fan of triangles
// that share one face normal.
void addPolygon(Mesh& mesh, int part, const std::vector<int>& corners);
// A quad, counter-clockwise seen from outside: one polygon when it is close to planar, else two
// triangles split along its shorter diagonal.
void addQuad(Mesh& mesh, int part, int a, int b, int c, int d);

enum class Cap : std::uint8_t { Open, Flat };

// A surface through a series of rings, each with the same number of points (or a single point,
// a tip). Rings run counter-clockwise about the direction from one ring to the next; a loft
// whose result turns out inside-out (negative volume) is turned around. `segmentParts` gives
// the part of the band between ring k and ring k + 1; caps take the first and last band's part.
// A cap part of -1 takes the part of the band next to it.
void loft(Mesh& mesh, const std::vector<int>& segmentParts, const std::vector<Ring>& rings,
          Cap startCap, Cap endCap, int startCapPart = -1, int endCapPart = -1);
void loft(Mesh& mesh, int part, const std::vector<Ring>& rings, Cap startCap, Cap endCap);
// The same with a part for every quad, so that a surface can carry stripes along it: band k lies
// between ring k and ring k + 1, and its segment i between points i and i + 1 of the rings (for
// a band ending in a tip, the triangle on that segment). Caps take the given parts.
using QuadParts = std::function<int(int band, int segment)>;
void loft(Mesh& mesh, const QuadParts& partOf, const std::vector<Ring>& rings, Cap startCap,
          Cap endCap, int startCapPart, int endCapPart);

// A copy of the faces of `parts` mirrored across the plane where the axis' coordinate is 0, as
// new parts with the same looks (in the same order), winding reversed so that the copy still
// faces out. Vertices shared by the parts stay shared in the copy.
enum class MirrorAxis : std::uint8_t { X, Y, Z };
std::vector<int> mirrorParts(Mesh& mesh, const std::vector<int>& parts, MirrorAxis axis);

// A 2D outline in unit coordinates (u, v), counter-clockwise; rings are made from it by placing
// u along one axis and v along another.
using Outline = std::vector<std::array<double, 2>>;

// A superellipse outline of `points` points starting at angle `startTurns` (a fraction of a
// turn from +u towards +v); exponent 2 is an ellipse, larger values are boxier.
Outline superellipse(int points, double exponent, double startTurns = 0);

// A ring from an outline: centre + u·halfU·axisU + v·halfV·axisV. Picking axisU × axisV along
// the loft direction makes the ring counter-clockwise about it.
Ring placeOutline(const Outline& outline, Vec3 centre, Vec3 axisU, double halfU, Vec3 axisV,
                  double halfV);
// The same with different half-heights on the positive and the negative side of v (a hull with
// a deep keel and a flat back, say).
Ring placeOutline(const Outline& outline, Vec3 centre, Vec3 axisU, double halfU, Vec3 axisV,
                  double halfVUp, double halfVDown);

// A box, wedge or tapered block from `start` to `end`: rectangles across the segment, `across`
// by `up`, with the given half sizes at either end. All faces are flat.
struct HalfSize {
    double across = 0;
    double up = 0;
};
void block(Mesh& mesh, int part, Vec3 start, Vec3 end, Vec3 across, Vec3 up, HalfSize atStart,
           HalfSize atEnd);

}  // namespace models
