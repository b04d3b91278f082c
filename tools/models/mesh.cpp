// Mesh building: parts, polygons, lofts through rings of points, and mirrored copies.
#include "mesh.h"

#include <algorithm>
#include <cassert>
#include <numbers>

namespace models {
namespace {

// Quads whose two halves bend by less than this still count as one flat polygon: they share a
// face normal, which keeps the face-normal count of a finely lofted hull within bounds.
constexpr double QuadBendDegrees = 8.0;

// The result is not normalised: it points along the right-hand normal of a, b, c and its length is
// twice the triangle's area. Swapping two corners flips its sign.
Vec3 triangleCross(const Mesh& mesh, int a, int b, int c) {
    const Vec3 pa = mesh.vertices[a];
    return cross(mesh.vertices[b] - pa, mesh.vertices[c] - pa);
}

// The assert compares indices only, so two different vertices at the same position pass it.
void addTriangle(Mesh& mesh, int part, int polygon, int a, int b, int c) {
    assert(a != b && b != c && a != c);
    mesh.faces.push_back({{a, b, c}, polygon, part});
}

// Adds up the signed tetrahedra between the origin and each face from firstFace on. For a closed
// surface the sum is positive when the corners run anticlockwise seen from outside, wherever the
// origin lies; for an open one it depends on the origin.
double signedVolume(const Mesh& mesh, std::size_t firstFace) {
    double volume = 0;
    for (std::size_t f = firstFace; f < mesh.faces.size(); ++f) {
        const auto& c = mesh.faces[f].corners;
        volume += dot(mesh.vertices[c[0]], cross(mesh.vertices[c[1]], mesh.vertices[c[2]]));
    }
    return volume / 6;
}

}  // namespace

int beginPart(Mesh& mesh, Look look, Layer layer) {
    mesh.parts.push_back({look, layer});
    return static_cast<int>(mesh.parts.size()) - 1;
}

int addVertex(Mesh& mesh, Vec3 position) {
    mesh.vertices.push_back(position);
    return static_cast<int>(mesh.vertices.size()) - 1;
}

// Cuts the polygon into a fan around its first corner, so five corners give (0,1,2), (0,2,3) and
// (0,3,4). The triangles share one polygon number, which marks them as one flat face. The outline
// must be convex, or at least wholly visible from that first corner.
void addPolygon(Mesh& mesh, int part, const std::vector<int>& corners) {
    assert(corners.size() >= 3);
    const int polygon = mesh.polygonCount++;
    for (std::size_t i = 1; i + 1 < corners.size(); ++i) {
        addTriangle(mesh, part, polygon, corners[0], corners[i], corners[i + 1]);
    }
}

void addQuad(Mesh& mesh, int part, int a, int b, int c, int d) {
    const Vec3& pa = mesh.vertices[a];
    const Vec3& pb = mesh.vertices[b];
    const Vec3& pc = mesh.vertices[c];
    const Vec3& pd = mesh.vertices[d];
    // Cuts along the shorter diagonal; a tie goes to a-c.
    const bool splitAc = length(pc - pa) <= length(pd - pb);
    const Vec3 n1 = splitAc ? triangleCross(mesh, a, b, c) : triangleCross(mesh, a, b, d);
    const Vec3 n2 = splitAc ? triangleCross(mesh, a, c, d) : triangleCross(mesh, b, c, d);
    // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN. The
    // bend test would then fail and split a flat quad in two, hence the clamp.
    const double bend = std::acos(std::clamp(dot(normalised(n1), normalised(n2)), -1.0, 1.0));
    if (bend * 180 / std::numbers::pi < QuadBendDegrees) {
        if (splitAc) {
            addPolygon(mesh, part, {a, b, c, d});
        } else {
            // addPolygon fans from the first corner, so starting at b puts the cut on b-d while
            // keeping the winding.
            addPolygon(mesh, part, {b, c, d, a});
        }
        return;
    }
    if (splitAc) {
        addPolygon(mesh, part, {a, b, c});
        addPolygon(mesh, part, {a, c, d});
    } else {
        addPolygon(mesh, part, {a, b, d});
        addPolygon(mesh, part, {b, c, d});
    }
}

// Joins consecutive rings with bands of quads, or of triangles where a ring is a single point,
// then adds the flat caps. Neighbouring rings must have equal sizes unless one is a tip, and their
// points must correspond by index. Vertices are shared between bands and caps.
void loft(Mesh& mesh, const QuadParts& partOf, const std::vector<Ring>& rings, Cap startCap,
          Cap endCap, int startCapPart, int endCapPart) {
    assert(rings.size() >= 2);
    // Marks where this loft begins, so that the volume test and the flip below leave earlier faces
    // alone.
    const std::size_t firstFace = mesh.faces.size();
    std::vector<std::vector<int>> ids;
    for (const Ring& ring : rings) {
        std::vector<int> ringIds;
        for (const Vec3& p : ring) {
            ringIds.push_back(addVertex(mesh, p));
        }
        ids.push_back(ringIds);
    }
    for (std::size_t k = 0; k + 1 < rings.size(); ++k) {
        const std::vector<int>& r0 = ids[k];
        const std::vector<int>& r1 = ids[k + 1];
        const int band = static_cast<int>(k);
        if (r0.size() == 1 || r1.size() == 1) {
            assert(r0.size() != r1.size());
            const std::vector<int>& ring = r0.size() == 1 ? r1 : r0;
            const int tip = r0.size() == 1 ? r0[0] : r1[0];
            for (std::size_t i = 0; i < ring.size(); ++i) {
                const int a = ring[i];
                const int b = ring[(i + 1) % ring.size()];
                const int part = partOf(band, static_cast<int>(i));
                // Both orders are the quad order below with one edge shrunk to the tip, so tip
                // bands wind the same way as their neighbours.
                if (r0.size() == 1) {
                    addPolygon(mesh, part, {tip, b, a});
                } else {
                    addPolygon(mesh, part, {a, b, tip});
                }
            }
            continue;
        }
        assert(r0.size() == r1.size());
        const std::size_t n = r0.size();
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t j = (i + 1) % n;
            addQuad(mesh, partOf(band, static_cast<int>(i)), r0[i], r0[j], r1[j], r1[i]);
        }
    }
    if (startCap == Cap::Flat && ids.front().size() > 2) {
        // The first band runs along this ring's edges in ring order, so the cap must run backwards
        // to wind consistently. The last ring is met in reverse by its band, so the end cap keeps
        // ring order.
        std::vector<int> cap(ids.front().rbegin(), ids.front().rend());
        addPolygon(mesh, startCapPart, cap);
    }
    if (endCap == Cap::Flat && ids.back().size() > 2) {
        addPolygon(mesh, endCapPart, ids.back());
    }
    // The sign of the volume tells inside from outside only when both ends are shut. An open loft
    // keeps the winding its rings give it, so there the caller's ring order matters.
    const bool closed = (startCap == Cap::Flat || ids.front().size() == 1) &&
                        (endCap == Cap::Flat || ids.back().size() == 1);
    if (closed && signedVolume(mesh, firstFace) < 0) {
        for (std::size_t f = firstFace; f < mesh.faces.size(); ++f) {
            std::swap(mesh.faces[f].corners[1], mesh.faces[f].corners[2]);
        }
    }
}

void loft(Mesh& mesh, const std::vector<int>& segmentParts, const std::vector<Ring>& rings,
          Cap startCap, Cap endCap, int startCapPart, int endCapPart) {
    assert(segmentParts.size() == rings.size() - 1);
    loft(
        mesh, [&](int band, int) { return segmentParts[static_cast<std::size_t>(band)]; }, rings,
        startCap, endCap, startCapPart >= 0 ? startCapPart : segmentParts.front(),
        endCapPart >= 0 ? endCapPart : segmentParts.back());
}

void loft(Mesh& mesh, int part, const std::vector<Ring>& rings, Cap startCap, Cap endCap) {
    loft(mesh, std::vector<int>(rings.size() - 1, part), rings, startCap, endCap);
}

// Returns the new parts in the order of the given ones. Vertices shared between the mirrored parts
// stay shared in the copies, but a vertex lying on the mirror plane is duplicated, not joined to
// its original.
std::vector<int> mirrorParts(Mesh& mesh, const std::vector<int>& parts, MirrorAxis axis) {
    std::vector<int> copies;
    for (int part : parts) {
        copies.push_back(beginPart(mesh, mesh.parts[part].look, mesh.parts[part].layer));
    }
    std::vector<int> remap(mesh.vertices.size(), -1);
    std::vector<int> polygonRemap(mesh.polygonCount, -1);
    // Fixed before the loop, since the copies are appended to the same list.
    const std::size_t faceCount = mesh.faces.size();
    for (std::size_t f = 0; f < faceCount; ++f) {
        const Face face = mesh.faces[f];
        const auto found = std::find(parts.begin(), parts.end(), face.part);
        if (found == parts.end()) {
            continue;
        }
        std::array<int, 3> corners{};
        for (int i = 0; i < 3; ++i) {
            int& mapped = remap[face.corners[i]];
            if (mapped < 0) {
                Vec3 p = mesh.vertices[face.corners[i]];
                if (axis == MirrorAxis::X) {
                    p.x = -p.x;
                } else if (axis == MirrorAxis::Y) {
                    p.y = -p.y;
                } else {
                    p.z = -p.z;
                }
                mapped = addVertex(mesh, p);
            }
            corners[i] = mapped;
        }
        int& polygon = polygonRemap[face.polygon];
        if (polygon < 0) {
            polygon = mesh.polygonCount++;
        }
        // A reflection turns the winding round, so the last two corners are swapped to keep the
        // copy facing outwards.
        addTriangle(mesh, copies[found - parts.begin()], polygon, corners[0], corners[2],
                    corners[1]);
    }
    return copies;
}

// Exponent 2 gives a circle, and larger values push the outline towards a square: at an eighth of
// a turn, exponent 4 gives about (0.84, 0.84) instead of (0.71, 0.71). startTurns is a fraction of
// a full turn.
Outline superellipse(int points, double exponent, double startTurns) {
    Outline outline;
    for (int i = 0; i < points; ++i) {
        const double t = 2 * std::numbers::pi * (startTurns + static_cast<double>(i) / points);
        const double c = std::cos(t);
        const double s = std::sin(t);
        // The power is taken of the absolute value because a negative base with a fractional
        // exponent gives NaN; copysign then restores the quadrant.
        outline.push_back({std::copysign(std::pow(std::abs(c), 2 / exponent), c),
                           std::copysign(std::pow(std::abs(s), 2 / exponent), s)});
    }
    return outline;
}

Ring placeOutline(const Outline& outline, Vec3 centre, Vec3 axisU, double halfU, Vec3 axisV,
                  double halfV) {
    return placeOutline(outline, centre, axisU, halfU, axisV, halfV, halfV);
}

Ring placeOutline(const Outline& outline, Vec3 centre, Vec3 axisU, double halfU, Vec3 axisV,
                  double halfVUp, double halfVDown) {
    Ring ring;
    for (const auto& [u, v] : outline) {
        const double height = v >= 0 ? halfVUp : halfVDown;
        ring.push_back(centre + axisU * (u * halfU) + axisV * (v * height));
    }
    return ring;
}

void block(Mesh& mesh, int part, Vec3 start, Vec3 end, Vec3 across, Vec3 up, HalfSize atStart,
           HalfSize atEnd) {
    // Corners are at plus and minus 1 because placeOutline scales by half sizes. With both ends
    // capped the loft is closed, so it corrects the winding itself whichever way across and up
    // point.
    const Outline square = {{1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
    loft(mesh, part,
         {placeOutline(square, start, across, atStart.across, up, atStart.up),
          placeOutline(square, end, across, atEnd.across, up, atEnd.up)},
         Cap::Flat, Cap::Flat);
}

}  // namespace models
