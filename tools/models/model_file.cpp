// Model block encoding: rounds the mesh to model units, derives face normals, smoothed corner
// normals and plane constants, orders the normals so that every shaded one sits in the trailing
// lit range, and writes the block.
#include "model_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numbers>

#include "render/model_format.h"

namespace models {
namespace {

// No vertex may come near the camera plane: the renderer keeps a ship at least this far away.
constexpr double MaxVertexDistance = 16000;
// Stored normals are unit vectors times 127, rounded; their lengths must stay in this band so
// that light · normal stays below 16384 in magnitude and the shades keep inside their bands.
constexpr double MinNormalLength = 125.4;
constexpr double MaxNormalLength = 127.0;
// Neighbouring triangles closer to parallel than this, with each corner within a unit of the
// other's plane, count as one flat face.
constexpr double CoplanarRadians = 0.2 * std::numbers::pi / 180;

using IntVec = std::array<int, 3>;

[[noreturn]] void fail(const std::string& name, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), message.c_str());
    std::exit(1);
}

IntVec roundVertex(Vec3 p) {
    return {static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)),
            static_cast<int>(std::lround(p.z))};
}

Vec3 toVec(IntVec v) {
    return {double(v[0]), double(v[1]), double(v[2])};
}

// The scale is lowered step by step until rounding lands inside the allowed length band (a
// direction between the axes can round to slightly more than 127).
IntVec quantiseNormal(Vec3 unit, const std::string& name) {
    for (double scale = 127.0; scale > 125.0; scale -= 0.05) {
        const IntVec n = roundVertex(unit * scale);
        const double len = length(toVec(n));
        if (len >= MinNormalLength && len <= MaxNormalLength) {
            return n;
        }
    }
    fail(name, "no normal of allowed length for a direction");
}

int normalKey(IntVec n) {
    return ((n[0] + 128) << 16) | ((n[1] + 128) << 8) | (n[2] + 128);
}

std::uint8_t polygonType(const Look& look) {
    switch (look.shading) {
        case Shading::Smooth:
            return raster::GouraudType;
        case Shading::Flat:
            return raster::FlatLitType;
        case Shading::FixedColour:
            return look.colour;
        case Shading::Overlay:
            return raster::OverlayType;
    }
    return raster::GouraudType;
}

double cornerAngle(Vec3 at, Vec3 a, Vec3 b) {
    const double c = dot(normalised(a - at), normalised(b - at));
    return std::acos(std::clamp(c, -1.0, 1.0));
}

}  // namespace

std::vector<std::uint8_t> encodeModel(const Mesh& mesh, const std::string& name,
                                      ModelFigures& figures) {
    // Records in drawing layers; within a layer the order of the description.
    std::vector<int> order(mesh.faces.size());
    for (std::size_t f = 0; f < order.size(); ++f) {
        order[f] = static_cast<int>(f);
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return mesh.parts[mesh.faces[a].part].layer < mesh.parts[mesh.faces[b].part].layer;
    });

    // Vertices of the marking come first, then every other used vertex in description order.
    std::vector<int> vertexIndex(mesh.vertices.size(), -1);
    std::vector<int> vertexSource;
    auto useVertex = [&](int v) {
        if (vertexIndex[v] < 0) {
            vertexIndex[v] = static_cast<int>(vertexSource.size());
            vertexSource.push_back(v);
        }
    };
    for (int f : order) {
        if (mesh.parts[mesh.faces[f].part].look.shading == Shading::Overlay) {
            for (int v : mesh.faces[f].corners) {
                useVertex(v);
            }
        }
    }
    for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
        for (const Face& face : mesh.faces) {
            if (std::find(face.corners.begin(), face.corners.end(), int(v)) != face.corners.end()) {
                useVertex(static_cast<int>(v));
                break;
            }
        }
    }
    std::vector<IntVec> vertices;
    figures.farthestVertex = 0;
    for (int source : vertexSource) {
        const IntVec v = roundVertex(mesh.vertices[source]);
        figures.farthestVertex = std::max(figures.farthestVertex, length(toVec(v)));
        vertices.push_back(v);
    }
    if (figures.farthestVertex >= MaxVertexDistance) {
        fail(name, "a vertex lies " + std::to_string(figures.farthestVertex) + " from the origin");
    }
    if (vertices.size() > render::MaxVertices) {
        fail(name, std::to_string(vertices.size()) + " vertices");
    }
    auto at = [&](int meshVertex) { return toVec(vertices[vertexIndex[meshVertex]]); };

    // Face normals: one per polygon, from the area-weighted sum of its triangles, on the
    // rounded vertices so that the stored normal agrees with the stored winding. Neighbouring
    // polygons that lie in the same plane are joined first (a colour band in a wing, say), so
    // that a flat face made of several polygons is culled as one.
    std::vector<int> group(mesh.polygonCount);
    for (int p = 0; p < mesh.polygonCount; ++p) {
        group[p] = p;
    }
    auto root = [&](int p) {
        while (group[p] != p) {
            p = group[p] = group[group[p]];
        }
        return p;
    };
    auto exactCross = [&](const Face& face) {
        const Vec3 p0 = at(face.corners[0]);
        return cross(at(face.corners[1]) - p0, at(face.corners[2]) - p0);
    };
    std::map<std::pair<int, int>, std::vector<int>> facesByEdge;
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        const auto& c = mesh.faces[f].corners;
        for (int k = 0; k < 3; ++k) {
            const int a = vertexIndex[c[k]];
            const int b = vertexIndex[c[(k + 1) % 3]];
            facesByEdge[{std::min(a, b), std::max(a, b)}].push_back(static_cast<int>(f));
        }
    }
    for (const auto& [edge, faces] : facesByEdge) {
        if (faces.size() != 2) {
            continue;
        }
        const Face& a = mesh.faces[faces[0]];
        const Face& b = mesh.faces[faces[1]];
        const Vec3 na = exactCross(a);
        const Vec3 nb = exactCross(b);
        bool coplanar = dot(na, nb) >= length(na) * length(nb) * std::cos(CoplanarRadians);
        for (int v : b.corners) {
            coplanar = coplanar && std::abs(dot(na, at(v) - at(a.corners[0]))) <= length(na);
        }
        if (coplanar) {
            group[root(a.polygon)] = root(b.polygon);
        }
    }
    std::vector<Vec3> polygonSum(mesh.polygonCount);
    for (const Face& face : mesh.faces) {
        const int g = root(face.polygon);
        polygonSum[g] = polygonSum[g] + exactCross(face);
    }
    std::vector<Vec3> polygonNormal(mesh.polygonCount);
    for (int p = 0; p < mesh.polygonCount; ++p) {
        const Vec3 sum = polygonSum[root(p)];
        if (length(sum) > 0) {
            polygonNormal[p] = normalised(sum);
        }
    }

    // Smoothed corner normals: the faces of the same part around a vertex that meet this face
    // below the part's crease angle, weighted by their angle at the vertex.
    std::vector<std::vector<int>> facesAt(mesh.vertices.size());
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        for (int v : mesh.faces[f].corners) {
            facesAt[v].push_back(static_cast<int>(f));
        }
    }
    std::vector<std::array<IntVec, 3>> cornerNormals(mesh.faces.size());
    std::vector<IntVec> faceNormals(mesh.faces.size());
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        const Face& face = mesh.faces[f];
        const Vec3 own = polygonNormal[face.polygon];
        faceNormals[f] = quantiseNormal(own, name);
        const Look& look = mesh.parts[face.part].look;
        if (look.shading != Shading::Smooth) {
            continue;
        }
        const double minCos = std::cos(look.creaseDegrees * std::numbers::pi / 180);
        for (int i = 0; i < 3; ++i) {
            const int v = face.corners[i];
            Vec3 sum;
            for (int g : facesAt[v]) {
                const Face& other = mesh.faces[g];
                const Vec3 n = polygonNormal[other.polygon];
                if (other.part != face.part || dot(n, own) < minCos) {
                    continue;
                }
                const int k =
                    static_cast<int>(std::find(other.corners.begin(), other.corners.end(), v) -
                                     other.corners.begin());
                const double angle = cornerAngle(at(v), at(other.corners[(k + 1) % 3]),
                                                 at(other.corners[(k + 2) % 3]));
                sum = sum + n * angle;
            }
            cornerNormals[f][i] = quantiseNormal(normalised(sum), name);
        }
    }

    // Normal order: face normals used only for culling, then face normals that are also shaded
    // (flat panels), then corner normals. The lit range is the last two groups, so it ends at
    // the last normal as the renderer expects.
    std::map<int, IntVec> byKey;
    std::map<int, bool> isFace;
    std::map<int, bool> isLit;
    std::vector<int> firstUse;
    auto note = [&](IntVec n, bool face, bool lit) {
        const int key = normalKey(n);
        if (!byKey.contains(key)) {
            byKey[key] = n;
            firstUse.push_back(key);
        }
        isFace[key] = isFace[key] || face;
        isLit[key] = isLit[key] || lit;
    };
    for (int f : order) {
        const Shading shading = mesh.parts[mesh.faces[f].part].look.shading;
        note(faceNormals[f], true, shading == Shading::Flat);
        if (shading == Shading::Smooth) {
            for (const IntVec& n : cornerNormals[f]) {
                note(n, false, true);
            }
        }
    }
    std::vector<int> normalKeys;
    for (int group = 0; group < 3; ++group) {
        for (int key : firstUse) {
            const int keyGroup = !isLit[key] ? 0 : isFace[key] ? 1 : 2;
            if (keyGroup == group) {
                normalKeys.push_back(key);
            }
        }
    }
    std::map<int, int> normalIndex;
    for (std::size_t i = 0; i < normalKeys.size(); ++i) {
        normalIndex[normalKeys[i]] = static_cast<int>(i);
    }
    int faceNormalCount = 0;
    int litFirst = static_cast<int>(normalKeys.size());
    for (std::size_t i = 0; i < normalKeys.size(); ++i) {
        if (isFace[normalKeys[i]]) {
            faceNormalCount = static_cast<int>(i) + 1;
        }
        if (isLit[normalKeys[i]]) {
            litFirst = std::min(litFirst, static_cast<int>(i));
        }
    }
    if (faceNormalCount > render::MaxFaceNormals) {
        fail(name, std::to_string(faceNormalCount) + " face normals");
    }

    // Every stored triangle must face the way its face normal points; the records store the
    // corners the other way round, so the cross product of the stored corners points inwards.
    for (const Face& face : mesh.faces) {
        const Vec3 p0 = at(face.corners[0]);
        const Vec3 c = cross(at(face.corners[1]) - p0, at(face.corners[2]) - p0);
        if (length(c) == 0 || dot(c, toVec(faceNormals[&face - mesh.faces.data()])) <= 0) {
            fail(name, "a triangle is degenerate or faces against its polygon");
        }
    }

    const int vertexCount = static_cast<int>(vertices.size());
    const int polygonCount = static_cast<int>(order.size());
    const int normalCount = static_cast<int>(normalKeys.size());
    const int litCount = normalCount - litFirst;
    if (normalCount > render::MaxNormals) {
        fail(name, std::to_string(normalCount) + " normals");
    }
    if (polygonCount > render::MaxPolygons) {
        fail(name, std::to_string(polygonCount) + " triangles");
    }
    std::vector<render::Vertex> vertexRecords;
    for (const IntVec& v : vertices) {
        vertexRecords.push_back({static_cast<std::int16_t>(v[0]), static_cast<std::int16_t>(v[1]),
                                 static_cast<std::int16_t>(v[2])});
    }
    // The stored shade bytes are never read: the lit range is reset before its first use.
    std::vector<raster::NormalRecord> normalRecords;
    for (int i = 0; i < normalCount; ++i) {
        const IntVec& n = byKey[normalKeys[i]];
        normalRecords.push_back({static_cast<std::uint8_t>(i >= litFirst ? 1 : 0),
                                 static_cast<std::int8_t>(n[0]), static_cast<std::int8_t>(n[1]),
                                 static_cast<std::int8_t>(n[2])});
    }
    auto index16 = [](int index) { return static_cast<std::uint16_t>(index); };
    constexpr std::array<int, 3> StoredCorner = {0, 2, 1};
    std::vector<raster::PolygonNormalRecord> polygonNormalRecords;
    std::vector<std::int32_t> planes;
    std::vector<raster::PolygonRecord> polygonRecords;
    for (int f : order) {
        const Look& look = mesh.parts[mesh.faces[f].part].look;
        raster::PolygonNormalRecord normals{index16(normalIndex[normalKey(faceNormals[f])]), {}};
        raster::PolygonRecord polygon{0, polygonType(look), {}};
        for (int k = 0; k < 3; ++k) {
            const int i = StoredCorner[k];
            normals.cornerNormal[k] = look.shading == Shading::Smooth
                                          ? index16(normalIndex[normalKey(cornerNormals[f][i])])
                                          : index16(faceNormalCount - 1);
            polygon.vertex[k] = index16(vertexIndex[mesh.faces[f].corners[i]]);
        }
        polygonNormalRecords.push_back(normals);
        polygonRecords.push_back(polygon);

        const IntVec n = faceNormals[f];
        const IntVec v = vertices[vertexIndex[mesh.faces[f].corners[0]]];
        const std::int64_t d =
            std::int64_t{n[0]} * v[0] + std::int64_t{n[1]} * v[1] + std::int64_t{n[2]} * v[2];
        planes.push_back(static_cast<std::int32_t>(d));
    }
    std::vector<std::uint8_t> out = render::encodeModelBlock(
        {vertexRecords, normalRecords, polygonNormalRecords, planes, polygonRecords},
        static_cast<std::uint32_t>(faceNormalCount), static_cast<std::uint32_t>(litFirst));

    figures = {vertexCount, polygonCount, faceNormalCount,       normalCount,
               litFirst,    litCount,     figures.farthestVertex};
    return out;
}

}  // namespace models
