// The depth-buffered triangle filler: corner order, the set-ups of the fast, clipping and overlay
// paths, and the column walk the three share.
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "fixed/fixed.h"
#include "raster/raster.h"
#include "raster/reciprocal.h"

namespace raster {
namespace {

// The filler's values are 32-bit two's complement and wrap as 32-bit registers do.
using fixed::add32;
using fixed::Fix16;
using fixed::floorFix16;
using fixed::mul32;
using fixed::neg32;
using fixed::sub32;
using fixed::toFix16;
using fixed::wrap32;

constexpr std::uint8_t OverlayColour = 10;
constexpr std::int32_t LastColumn = ScreenWidth - 1;
constexpr std::int32_t LastFastRow = SceneRows - 1;     // 233
constexpr std::int32_t LastClippedRow = SceneRows - 2;  // 232: clipped spans stop a row short
constexpr std::int32_t Pitch = ScreenWidth;

// Depth and shade stepped as one value: bits 32 to 47 hold the integer depth (16 bits, wraps),
// bits 16 to 31 the depth fraction and bits 0 to 15 the 8.8 shade. A single add carries out of
// the shade into the fraction and out of the fraction into the integer depth, exactly like the
// 32-bit shade/fraction word whose carry goes into the depth register. Bits above 47 are junk.
using DepthShade = std::uint64_t;

constexpr DepthShade depthShadeStart(std::int32_t depth, std::uint8_t shade) {
    return (DepthShade{static_cast<std::uint16_t>(depth)} << 32) | (DepthShade{shade} << 8);
}
// depthStep is 16.16, shadeStep 8.8 in 16 bits.
constexpr DepthShade depthShadeStep(Fix16 depthStep, std::uint16_t shadeStep) {
    return (DepthShade{static_cast<std::uint32_t>(depthStep)} << 16) + shadeStep;
}
constexpr std::uint16_t depthOf(DepthShade value) {
    return static_cast<std::uint16_t>(value >> 32);
}
constexpr std::uint8_t colourOf(DepthShade value) {
    return static_cast<std::uint8_t>(value >> 8);
}

struct Corner {
    std::int32_t x, y, z;
    std::int32_t shade;  // palette index 0 to 255
};

enum class Shape { General, RightVerticalEdge, LeftVerticalEdge };

// L, M and R as the set-ups name them; see orderCorners for the vertical-edge cases. They
// point at the caller's corners, which outlive the set-up.
struct OrderedCorners {
    const Corner* l;
    const Corner* m;
    const Corner* r;
    Shape shape;
    std::int32_t rightmostColumn() const { return shape == Shape::LeftVerticalEdge ? m->x : r->x; }
};

// Orders by column. Two corners in the rightmost column form a right vertical edge: M is the
// upper of them and R the lower. Two in the leftmost column form a left vertical edge: L is the
// upper, R the lower and M the corner to their right.
// Returns false when nothing can be drawn: one column for all three, or a vertical edge of no
// length. The result depends on the positions only, never on the corners' order in the record.
// Always inlined: run once per triangle, its call and the stores of its result cost as much as
// its body, and inlined the picks go straight into the set-up's registers.
[[gnu::always_inline]] inline bool orderCorners(const Corner& first, const Corner& second,
                                                const Corner& third, OrderedCorners& out) {
    // Picking by rank instead of swapping spares a mesh's random orientations a mispredicted
    // branch each; corners in one column rank by record order and are settled below. The picks
    // are selects of pointers: no branch, and no store to a computed slot for the loads to
    // wait on.
    const int secondRank = (first.x <= second.x) + (third.x < second.x);
    const int thirdRank = (first.x <= third.x) + (second.x <= third.x);
    auto ofRank = [&](int rank) {
        const Corner* corner = &first;
        corner = secondRank == rank ? &second : corner;
        corner = thirdRank == rank ? &third : corner;
        return corner;
    };
    const Corner* a = ofRank(0);
    const Corner* b = ofRank(1);
    const Corner* c = ofRank(2);
    if (a->x == c->x)
        return false;
    if (a->x < b->x && b->x < c->x) {
        out = {a, b, c, Shape::General};
        return true;
    }
    if (a->x < b->x) {
        if (b->y == c->y)
            return false;
        if (c->y < b->y)
            std::swap(b, c);
        out = {a, b, c, Shape::RightVerticalEdge};
        return true;
    }
    if (a->y == b->y)
        return false;
    if (b->y < a->y)
        std::swap(a, b);
    out = {a, c, b, Shape::LeftVerticalEdge};
    return true;
}

// Everything the column walk needs, worked out before the first column.
struct Walk {
    std::int64_t firstColumn = 0;   // xL + 1: the leftmost corner's column is never drawn
    std::int64_t lastColumn = 0;    // the rightmost corner's column, clamped to the screen
    std::int64_t switchColumn = 0;  // columns up to this step the height by heightStep1
    Fix16 y = 0;                    // span start row, one column step before the first
    Fix16 height = 0;               // span height, likewise
    Fix16 slope = 0;
    Fix16 heightStep1 = 0, heightStep2 = 0;
    DepthShade value = 0, columnStep = 0, rowStep = 0;
    bool upward = false;
};

// Quotients of the fast path: products with the reciprocal of the distance, no division. The
// distances are at most 319 because every corner lies on the screen.
struct ReciprocalQuotients {
    static std::uint32_t reciprocal(std::int64_t distance) {
        assert(distance > 0 && distance < ReciprocalCount);
        return ReciprocalTable[static_cast<std::size_t>(distance)];
    }
    // The step of delta per unit of distance.
    static Fix16 step(std::int32_t delta, std::int64_t distance) {
        return mul32(delta, reciprocal(distance));
    }
    static std::uint16_t shadeColumnStep(std::int32_t delta, std::int64_t distance) {
        return static_cast<std::uint16_t>(delta *
                                          static_cast<std::int32_t>(reciprocal(distance) >> 8));
    }
    // The row step towards the middle corner rounds the reciprocal's high byte up.
    static std::uint16_t shadeMiddleRowStep(std::int32_t delta, std::int64_t height) {
        return static_cast<std::uint16_t>(
            delta * static_cast<std::int32_t>((reciprocal(height) + 255) >> 8));
    }
    static std::uint16_t shadeEdgeRowStep(std::int32_t delta, std::int64_t distance) {
        return shadeColumnStep(delta, distance);
    }
};

// Quotients of the clipping and overlay paths: exact divisions rounded towards zero. The
// numerator is formed in 32 bits; shade differences count as signed bytes.
struct ExactQuotients {
    static Fix16 step(std::int32_t delta, std::int64_t distance) {
        return wrap32(std::int64_t{toFix16(delta)} / distance);
    }
    static std::uint16_t shadeStep(std::int32_t delta, std::int64_t distance) {
        const std::int64_t numerator = std::int64_t{static_cast<std::int8_t>(delta)} * 256;
        return static_cast<std::uint16_t>(numerator / distance);
    }
    static std::uint16_t shadeColumnStep(std::int32_t delta, std::int64_t distance) {
        return shadeStep(delta, distance);
    }
    static std::uint16_t shadeMiddleRowStep(std::int32_t delta, std::int64_t height) {
        return shadeStep(delta, height);
    }
    static std::uint16_t shadeEdgeRowStep(std::int32_t delta, std::int64_t distance) {
        return shadeStep(delta, distance);
    }
};

// No vertical edge: the long edge L-R is the spans' start, M's two edges their end.
template <class Quotients>
bool setUpGeneral(const OrderedCorners& c, Walk& walk) {
    const Corner& l = *c.l;
    const Corner& m = *c.m;
    const Corner& r = *c.r;
    const std::int32_t spanLR = sub32(r.x, l.x);
    const std::int32_t spanLM = sub32(m.x, l.x);
    const std::int32_t spanMR = sub32(r.x, m.x);

    const Fix16 slope = Quotients::step(sub32(r.y, l.y), spanLR);
    const Fix16 depthColumnStep = Quotients::step(sub32(r.z, l.z), spanLR);
    const std::uint16_t shadeColumnStep = Quotients::shadeColumnStep(r.shade - l.shade, spanLR);

    // Equal slopes mean the corners are collinear at this precision.
    const Fix16 slopeMR = Quotients::step(sub32(r.y, m.y), spanMR);
    if (slopeMR == slope)
        return false;
    const Fix16 slopeLM = Quotients::step(sub32(m.y, l.y), spanLM);
    Fix16 heightStep1 = sub32(slopeLM, slope);
    Fix16 heightStep2 = sub32(slopeMR, slope);

    // Spans run from the long edge towards M; when M lies above it they run up and start one
    // row above the edge, so that a neighbour below the edge keeps the edge's own row.
    const bool upward = heightStep1 < 0;
    std::int32_t startRow = l.y;
    if (upward) {
        heightStep1 = neg32(heightStep1);
        heightStep2 = neg32(heightStep2);
        startRow = sub32(l.y, 1);
    }

    // Rows between the long edge and M at M's column, and the steps along that span.
    const std::int32_t edgeRowAtM = add32(l.y, floorFix16(mul32(spanLM, slope)));
    const std::int32_t signedHeight = sub32(edgeRowAtM, m.y);
    const std::int64_t middleHeight = signedHeight < 0 ? -std::int64_t{signedHeight} : signedHeight;
    Fix16 depthRowStep = 0;
    std::uint16_t shadeRowStep = 0;
    if (middleHeight != 0) {
        const std::int32_t edgeDepthAtM = add32(l.z, floorFix16(mul32(depthColumnStep, spanLM)));
        const auto shadeRise = static_cast<std::int16_t>(
            static_cast<std::uint16_t>(std::uint32_t{shadeColumnStep} * std::uint32_t(spanLM)));
        const std::int32_t edgeShadeAtM = l.shade + (shadeRise >> 8);
        depthRowStep = Quotients::step(sub32(m.z, edgeDepthAtM), middleHeight);
        shadeRowStep = Quotients::shadeMiddleRowStep(m.shade - edgeShadeAtM, middleHeight);
    }

    walk.firstColumn = std::int64_t{l.x} + 1;
    walk.lastColumn = r.x;
    walk.switchColumn = m.x;
    walk.y = toFix16(startRow);
    walk.height = 0;
    walk.slope = slope;
    walk.heightStep1 = heightStep1;
    walk.heightStep2 = heightStep2;
    walk.value = depthShadeStart(l.z, static_cast<std::uint8_t>(l.shade));
    walk.columnStep = depthShadeStep(depthColumnStep, shadeColumnStep);
    walk.rowStep = depthShadeStep(depthRowStep, shadeRowStep);
    walk.upward = upward;
    return true;
}

// A vertical edge: spans run down from the edge L-M, the per-row steps follow the vertical edge.
template <class Quotients>
void setUpVerticalEdge(const OrderedCorners& c, Walk& walk) {
    const Corner& l = *c.l;
    const Corner& m = *c.m;
    const Corner& r = *c.r;
    const std::int32_t span = sub32(m.x, l.x);
    const Fix16 slope = Quotients::step(sub32(m.y, l.y), span);
    const Fix16 depthColumnStep = Quotients::step(sub32(m.z, l.z), span);
    const std::uint16_t shadeColumnStep = Quotients::shadeColumnStep(m.shade - l.shade, span);

    Fix16 height = 0;
    Fix16 heightStep = 0;
    Fix16 depthRowStep = 0;
    std::uint16_t shadeRowStep = 0;
    if (c.shape == Shape::RightVerticalEdge) {
        // The span grows from nothing at L to the whole edge M-R.
        const std::int32_t edgeRows = sub32(r.y, m.y);
        heightStep = Quotients::step(edgeRows, span);
        depthRowStep = Quotients::step(sub32(r.z, m.z), edgeRows);
        shadeRowStep = Quotients::shadeEdgeRowStep(r.shade - m.shade, edgeRows);
        walk.lastColumn = r.x;
    } else {
        // The span shrinks from the whole edge L-R to nothing at M.
        const std::int32_t edgeRows = sub32(r.y, l.y);
        height = toFix16(edgeRows);
        heightStep = neg32(Quotients::step(edgeRows, span));
        depthRowStep = Quotients::step(sub32(r.z, l.z), edgeRows);
        shadeRowStep = Quotients::shadeEdgeRowStep(r.shade - l.shade, edgeRows);
        walk.lastColumn = m.x;
    }

    walk.firstColumn = std::int64_t{l.x} + 1;
    walk.switchColumn = walk.lastColumn;
    walk.y = toFix16(l.y);
    walk.height = height;
    walk.slope = slope;
    walk.heightStep1 = heightStep;
    walk.heightStep2 = heightStep;
    walk.value = depthShadeStart(l.z, static_cast<std::uint8_t>(l.shade));
    walk.columnStep = depthShadeStep(depthColumnStep, shadeColumnStep);
    walk.rowStep = depthShadeStep(depthRowStep, shadeRowStep);
    walk.upward = false;
}

template <class Quotients>
bool setUp(const OrderedCorners& corners, Walk& walk) {
    if (corners.shape == Shape::General)
        return setUpGeneral<Quotients>(corners, walk);
    setUpVerticalEdge<Quotients>(corners, walk);
    return true;
}

struct Page {
    std::uint8_t* pixels;
    std::uint16_t* depth;
};

// A span wholly inside the scene rows. Per pixel: one compare, two selects, two stores, one add.
// Every pixel is written back, with its old depth and colour when the test fails: about a third
// of the pixels fail, in no pattern a branch predictor could learn, and a missed prediction
// costs more than the two stores. The index is pointer-sized and runs to an end index, so that
// the loop needs no sign extension and no second counter.
template <int RowStep>
inline void drawDepthSpan(Page page, std::int32_t first, std::int32_t count, DepthShade value,
                          DepthShade step) {
    assert(count > 0);
    std::uint8_t* const pixels = page.pixels;
    std::uint16_t* const depth = page.depth;
    const std::ptrdiff_t end = std::ptrdiff_t{first} + std::ptrdiff_t{count} * RowStep;
    for (std::ptrdiff_t at = first; at != end; at += RowStep, value += step) {
        const std::uint16_t z = depthOf(value);
        const std::uint16_t oldDepth = depth[at];
        const std::uint8_t oldColour = pixels[at];
        const bool nearer = oldDepth > z;
        depth[at] = nearer ? z : oldDepth;
        pixels[at] = nearer ? colourOf(value) : oldColour;
    }
}

enum class Path { Fast, Clipping, Overlay };

// Draws the part of a span that lies on rows 0 to lastRow. Pixels before that part are stepped
// over; the span ends where it leaves it.
template <Path P, bool Upward>
void drawClippedSpan(Page page, std::int32_t column, std::int32_t firstRow, std::int32_t count,
                     DepthShade value, DepthShade step, std::int32_t lastRow) {
    std::int32_t skipped;
    std::int32_t row;
    std::int32_t drawn;
    if constexpr (Upward) {
        skipped = std::max(0, firstRow - lastRow);
        row = firstRow - skipped;
        drawn = row - std::max(firstRow - count + 1, 0) + 1;
    } else {
        skipped = std::max(0, -firstRow);
        row = firstRow + skipped;
        drawn = std::min(firstRow + count - 1, lastRow) - row + 1;
    }
    if (drawn <= 0)
        return;
    const std::int32_t at = row * Pitch + column;
    constexpr int RowStep = Upward ? -Pitch : Pitch;
    if constexpr (P == Path::Overlay) {
        for (std::int32_t i = 0; i < drawn; ++i) {
            page.pixels[at + i * RowStep] = OverlayColour;
        }
    } else {
        drawDepthSpan<RowStep>(page, at, drawn, value + std::uint64_t(skipped) * step, step);
    }
}

template <Path P, bool Upward>
inline void drawSpan(Page page, std::int32_t column, std::int32_t firstRow, std::int32_t count,
                     DepthShade value, DepthShade step) {
    if constexpr (P == Path::Fast) {
        // Corners on the screen keep every span inside the scene rows; the test only guards
        // the buffers against a span that would leave them.
        // Both ends on rows 0 to 233, compared as unsigned so that a negative row fails too.
        const std::int32_t endRow = Upward ? firstRow - count + 1 : firstRow + count - 1;
        const bool inside = static_cast<std::uint32_t>(firstRow) <= LastFastRow &&
                            static_cast<std::uint32_t>(endRow) <= LastFastRow;
        if (inside) [[likely]] {
            drawDepthSpan<Upward ? -Pitch : Pitch>(page, firstRow * Pitch + column, count, value,
                                                   step);
        } else {
            drawClippedSpan<P, Upward>(page, column, firstRow, count, value, step, LastFastRow);
        }
    } else {
        drawClippedSpan<P, Upward>(page, column, firstRow, count, value, step, LastClippedRow);
    }
}

template <Path P, bool Upward>
void walkColumns(Page page, Walk walk) {
    std::int64_t column = walk.firstColumn;
    Fix16 y = walk.y;
    Fix16 height = walk.height;
    DepthShade value = walk.value;

    if constexpr (P != Path::Fast) {
        // Columns left of the screen are stepped without pixels; k steps at once are k times
        // one step in the same wrapping arithmetic.
        if (column < 0) {
            const std::int64_t skipped =
                std::min<std::int64_t>(-column, walk.lastColumn - column + 1);
            const std::int64_t beforeSwitch =
                std::clamp<std::int64_t>(walk.switchColumn - column + 1, 0, skipped);
            y = add32(y, mul32(walk.slope, skipped));
            height = add32(height, mul32(walk.heightStep1, beforeSwitch));
            height = add32(height, mul32(walk.heightStep2, skipped - beforeSwitch));
            value += std::uint64_t(skipped) * walk.columnStep;
            column += skipped;
        }
    }

    auto stepColumn = [&](Fix16 heightStep) {
        y = add32(y, walk.slope);
        value += walk.columnStep;
        height = add32(height, heightStep);
        if (height >= 0) {
            drawSpan<P, Upward>(page, static_cast<std::int32_t>(column), floorFix16(y),
                                floorFix16(height) + 1, value, walk.rowStep);
        }
    };
    const std::int64_t switchColumn = std::min(walk.switchColumn, walk.lastColumn);
    for (; column <= switchColumn; ++column)
        stepColumn(walk.heightStep1);
    for (; column <= walk.lastColumn; ++column)
        stepColumn(walk.heightStep2);
}

template <Path P>
void walk(Page page, const Walk& walk) {
    if (walk.upward) {
        walkColumns<P, true>(page, walk);
    } else {
        walkColumns<P, false>(page, walk);
    }
}

// Compared as unsigned, so that one compare rejects both sides. The result is 1 or 0 as an
// unsigned value, combined with & rather than && so that the three corners' tests make one
// branch instead of twelve.
unsigned isOnScreen(const Corner& c) {
    return static_cast<unsigned>(static_cast<std::uint32_t>(c.x) <= LastColumn) &
           static_cast<unsigned>(static_cast<std::uint32_t>(c.y) - 1 <= LastFastRow - 1);
}

std::int32_t withoutMark(std::int32_t column) {
    return column >= OffRowsMark ? column - OffRowsMark : column;
}

// Corners off the screen: exact quotients, spans cut to the scene rows and the screen's columns.
// Kept out of line, so that the rare path does not crowd the common one's registers.
[[gnu::noinline]] void fillClipped(Page page, Corner a, Corner b, Corner c) {
    a.x = withoutMark(a.x);
    b.x = withoutMark(b.x);
    c.x = withoutMark(c.x);
    OrderedCorners corners;
    if (!orderCorners(a, b, c, corners))
        return;
    if (corners.l->x >= LastColumn || corners.rightmostColumn() <= 0)
        return;
    if (corners.shape == Shape::General) {
        const bool allBelow =
            a.y >= LastClippedRow && b.y >= LastClippedRow && c.y >= LastClippedRow;
        const bool allAbove = a.y <= 0 && b.y <= 0 && c.y <= 0;
        if (allBelow || allAbove)
            return;
    }
    Walk clipped;
    if (!setUp<ExactQuotients>(corners, clipped))
        return;
    clipped.lastColumn = std::min<std::int64_t>(clipped.lastColumn, LastColumn);
    walk<Path::Clipping>(page, clipped);
}

// The corners are read in place: only the clipping path, which takes the marks off, copies them.
void fillDepthTested(Page page, const Corner (&given)[3]) {
    if ((isOnScreen(given[0]) & isOnScreen(given[1]) & isOnScreen(given[2])) != 0) {
        OrderedCorners corners;
        Walk fast;
        if (orderCorners(given[0], given[1], given[2], corners) &&
            setUp<ReciprocalQuotients>(corners, fast)) {
            walk<Path::Fast>(page, fast);
        }
        return;
    }
    fillClipped(page, given[0], given[1], given[2]);
}

// Overlay corners are read as 16-bit values; depth and shade play no part.
[[gnu::noinline]] void fillOverlay(Page page, Corner a, Corner b, Corner c) {
    for (Corner* corner : {&a, &b, &c}) {
        corner->x = withoutMark(static_cast<std::int16_t>(corner->x));
        corner->y = static_cast<std::int16_t>(corner->y);
        corner->z = 0;
        corner->shade = 0;
    }
    OrderedCorners corners;
    if (!orderCorners(a, b, c, corners))
        return;
    if (corners.l->x >= LastColumn || corners.rightmostColumn() < 0)
        return;
    Walk overlay;
    if (!setUp<ExactQuotients>(corners, overlay))
        return;
    overlay.lastColumn = std::min<std::int64_t>(overlay.lastColumn, LastColumn);
    walk<Path::Overlay>(page, overlay);
}

// The shade byte a normal caches, or the source's answer while it is not computed yet.
std::uint8_t shadeOf(const ShadeSource& source, std::uint16_t normal) {
    if (normal < source.cached.size()) {
        const std::uint8_t shade = source.cached[normal].shade;
        if (shade != 0xFF) {
            return shade;
        }
    }
    return source.shadeOf(source.context, normal);
}

}  // namespace

void fillTriangles(Target& target, const TriangleSet& triangles, std::uint32_t polygonCount) {
    assert(target.pixels.size() >= std::size_t{ScreenWidth} * SceneRows);
    assert(target.depth.size() >= std::size_t{ScreenWidth} * SceneRows);
    assert(polygonCount <= triangles.polygons.size());
    assert(triangles.vertices != nullptr);
    const ProjectedVertices& projected = *triangles.vertices;
    const Page page{target.pixels.data(), target.depth.data()};

    for (std::uint32_t index = polygonCount; index-- > 0;) {
        const PolygonRecord& polygon = triangles.polygons[index];
        if (polygon.visible == 0)
            continue;

        // Written out for the three corners: the loop is not unrolled, and its counter and
        // per-corner check cost as much as the loads.
        const auto [v0, v1, v2] = polygon.vertex;
        assert(std::max({v0, v1, v2}) < MaxVertices);
        // Corners in one column cover no pixel on any path, as a triangle's leftmost column is
        // never drawn. A third of a ship's visible triangles are such slivers: they are dropped
        // before the rest of their corners and their shades are read.
        const std::int32_t x0 = projected.screenX[v0];
        if (x0 == projected.screenX[v1] && x0 == projected.screenX[v2])
            continue;
        const auto cornerAt = [&](std::uint16_t v) {
            return Corner{projected.screenX[v], projected.screenY[v], projected.depth[v], 0};
        };
        Corner corners[3] = {cornerAt(v0), cornerAt(v1), cornerAt(v2)};
        if (polygon.type == OverlayType) {
            fillOverlay(page, corners[0], corners[1], corners[2]);
            continue;
        }

        if (polygon.type == GouraudType || polygon.type > LastFixedColourType) {
            assert(index < triangles.polygonNormals.size());
            assert(triangles.shades.shadeOf != nullptr);
            const PolygonNormalRecord& normals = triangles.polygonNormals[index];
            if (polygon.type == GouraudType) {
                corners[0].shade = shadeOf(triangles.shades, normals.cornerNormal[0]);
                corners[1].shade = shadeOf(triangles.shades, normals.cornerNormal[1]);
                corners[2].shade = shadeOf(triangles.shades, normals.cornerNormal[2]);
            } else {
                const std::uint8_t shade = shadeOf(triangles.shades, normals.faceNormal);
                for (Corner& corner : corners)
                    corner.shade = shade;
            }
        } else {
            for (Corner& corner : corners)
                corner.shade = polygon.type;
        }
        fillDepthTested(page, corners);
    }
}

}  // namespace raster
