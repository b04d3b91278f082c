// The reference's rasterisers: the column-by-column triangle filler with its three paths, the
// midpoint circle table and the shaded planet disc.
#include <algorithm>
#include <cstdlib>

#include "reference/reference.h"

namespace reference {
namespace {

// R[n] = 65536 / n, R[0] = 0: slopes of the fast path without a division.
constexpr std::array<std::uint32_t, 320> Reciprocal = [] {
    // Value-initialised, so entry 0 keeps the value 0: a zero divisor gives a zero slope on the
    // fast path instead of a fault.
    std::array<std::uint32_t, 320> table{};
    for (std::uint32_t n = 1; n < table.size(); ++n) {
        table[n] = 65536 / n;
    }
    return table;
}();

// Keeps the low 32 bits, so an oversized result wraps rather than saturates.
std::int32_t to32(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint64_t>(value));
}
std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
// at() throws for n outside 0..319. Fast-path columns lie in 0..319, so their differences fit, and
// the renderer marks the columns of vertices above or below the screen, which sends those
// triangles to the dividing path.
std::uint32_t reciprocal(std::int64_t n) {
    return Reciprocal.at(static_cast<std::size_t>(n));
}

// Fast is for triangles with their columns in 0..319, Clip for those with a column outside,
// Overlay for type 254, which ignores depth and shade.
enum class Path { Fast, Clip, Overlay };
enum class Shape { General, RightVertical, LeftVertical };

// The meaning of the corners depends on the shape. General: left, middle, right by column.
// RightVertical: l is the left tip, m and r the upper and lower ends of the right edge.
// LeftVertical: l and r are the upper and lower ends of the left edge and m is the right tip.
struct Ordered {
    Shape shape;
    Corner l, m, r;
};

// Orders the corners by column; false when the triangle has nothing to draw.
bool orderCorners(std::array<Corner, 3> c, Ordered& out) {
    std::stable_sort(c.begin(), c.end(),
                     [](const Corner& a, const Corner& b) { return a.x < b.x; });
    // After the sort this means that the three corners share one column; later code divides by the
    // column distance, so such a triangle must stop here.
    if (c[0].x == c[2].x) {
        return false;
    }
    // Strict order here guarantees that both column distances, l to m and m to r, are non-zero
    // divisors.
    if (c[0].x < c[1].x && c[1].x < c[2].x) {
        out = {Shape::General, c[0], c[1], c[2]};
        return true;
    }
    if (c[1].x == c[2].x) {
        // Two corners on the same pixel leave no area, and their row distance would be a zero
        // divisor in setUpWalk.
        if (c[1].y == c[2].y) {
            return false;
        }
        const bool firstUpper = c[1].y < c[2].y;
        out = {Shape::RightVertical, c[0], firstUpper ? c[1] : c[2], firstUpper ? c[2] : c[1]};
        return true;
    }
    if (c[0].y == c[1].y) {
        return false;
    }
    const bool firstUpper = c[0].y < c[1].y;
    // The right tip goes into m, so that both vertical-edge shapes walk their columns from l.x to
    // m.x.
    out = {Shape::LeftVertical, firstUpper ? c[0] : c[1], c[2], firstUpper ? c[1] : c[0]};
    return true;
}

// The start values and steps of one triangle's column walk.
struct Walk {
    int xLeft = 0;    // never drawn itself
    int xLast = 0;    // last column walked
    int xSwitch = 0;  // last column that takes d1
    // Row of the edge the spans start from, 16.16 fixed point.
    std::int32_t y = 0;
    std::int32_t s = 0;
    // Span length below or above that edge, also 16.16; a negative value draws nothing in that
    // column.
    std::int32_t height = 0;
    // Change of height per column, up to and after xSwitch.
    std::int32_t d1 = 0, d2 = 0;
    // +1 fills down from the start edge, -1 fills up.
    int direction = 1;
    // Bits 0-15 shade (8.8), 16-31 depth fraction, 32-47 depth integer: the 32-bit word of
    // shade and fraction with its carry into the 16-bit depth is exactly a 48-bit sum.
    std::uint64_t acc = 0;
    // Both steps have the layout of acc, so one 48-bit addition moves depth and shade together.
    std::uint64_t columnStep = 0;
    std::uint64_t rowStep = 0;
};
constexpr std::uint64_t Mask48 = (std::uint64_t{1} << 48) - 1;

// The 16.16 depth step moves up to bits 16-47. A negative shade step enters as its 16-bit
// complement, so shade 0x0500 plus 0xFFFF gives 0x04FF and carries one into the depth fraction.
std::uint64_t packStep(std::int32_t depthStep, std::int32_t shadeStep) {
    return (static_cast<std::uint64_t>(std::int64_t{depthStep} * 65536) +
            static_cast<std::uint16_t>(shadeStep)) &
           Mask48;
}

// Per-path quotients: the fast path multiplies by the reciprocal table, the others divide.
struct Steps {
    // True for Clip and Overlay, whose distances can exceed the reciprocal table.
    bool exact;
    // Result is 16.16 and over must not be 0 when exact. For delta 10 over 3 the exact form gives
    // 218453, the table form 10 * 21845 = 218450; the two must not be merged, as pixels depend on
    // the difference.
    std::int32_t slope(std::int64_t delta, std::int64_t over) const {
        return exact ? to32(delta * 65536 / over) : to32(delta * reciprocal(over));
    }
    // Shade step per column, or per row in the vertical-edge cases: the reciprocal's high byte.
    std::int32_t shade(int delta, std::int64_t over) const {
        // The result is 8.8. For delta 10 over 3, dividing gives 853 and the table gives 10 * 85 =
        // 850. The exact form first cuts delta to a signed byte, so a difference of 200 counts as
        // -56.
        if (exact) {
            return static_cast<std::int16_t>(static_cast<std::int8_t>(delta) * 256 / over);
        }
        return static_cast<std::int16_t>(delta * static_cast<std::int64_t>(reciprocal(over) >> 8));
    }
    // Shade step per row in the general case: the fast path rounds the factor up.
    std::int32_t shadeUp(int delta, std::int64_t over) const {
        // For over = 3 the factor is (21845 + 255) >> 8 = 86, where shade() would use 85.
        if (exact) {
            return shade(delta, over);
        }
        return static_cast<std::int16_t>(delta *
                                         static_cast<std::int64_t>((reciprocal(over) + 255) >> 8));
    }
};

// Turns ordered corners into start values and steps for walkColumns. Returns false for a general
// triangle whose middle corner lies on the long edge. Row steps are per row walked away from the
// start edge, so they need no sign change when the direction is -1.
bool setUpWalk(const Ordered& o, const Steps& steps, Path path, Walk& walk) {
    const Corner& l = o.l;
    const Corner& m = o.m;
    const Corner& r = o.r;
    std::int32_t zx = 0, zy = 0, ix = 0, iy = 0;
    walk.xLeft = l.x;
    walk.direction = 1;
    if (o.shape == Shape::General) {
        // The long edge from l to r is the start edge; spans grow from it towards m.
        walk.s = steps.slope(std::int64_t{r.y} - l.y, std::int64_t{r.x} - l.x);
        zx = steps.slope(std::int64_t{r.z} - l.z, std::int64_t{r.x} - l.x);
        ix = steps.shade(r.shade - l.shade, std::int64_t{r.x} - l.x);
        const std::int32_t s2 = steps.slope(std::int64_t{r.y} - m.y, std::int64_t{r.x} - m.x);
        // Equal slopes mean that m sits on the long edge, so there is no area to fill.
        if (s2 == walk.s) {
            return false;
        }
        const std::int32_t s1 = steps.slope(std::int64_t{m.y} - l.y, std::int64_t{m.x} - l.x);
        walk.d1 = to32(std::int64_t{s1} - walk.s);
        walk.d2 = to32(std::int64_t{s2} - walk.s);
        std::int32_t y0 = l.y;
        // A negative d1 puts m above the long edge. Heights are negated so they stay positive, and
        // filling starts one row higher, so a neighbour below the same edge does not share that
        // row. With corners (0,10), (5,0), (10,10), column 5 has height 5 * 131070, which is 9
        // after the shift, and fills the ten rows 9 to 0.
        if (walk.d1 < 0) {
            walk.direction = -1;
            walk.d1 = to32(-std::int64_t{walk.d1});
            walk.d2 = to32(-std::int64_t{walk.d2});
            y0 = l.y - 1;
        }
        walk.y = to32(std::int64_t{y0} * 65536);
        walk.height = 0;
        const std::int64_t xm = std::int64_t{m.x} - l.x;
        // Row distance between m and the long edge at m's column. The depth and shade gaps over
        // this distance give the row steps.
        const std::int64_t h = std::llabs(l.y + ((xm * walk.s) >> 16) - m.y);
        // With h = 0 there is nothing to divide by and the row steps stay 0; the overlay reads
        // neither depth nor shade.
        if (h != 0 && path != Path::Overlay) {
            const std::int64_t zm = l.z + ((std::int64_t{zx} * xm) >> 16);
            const int im = l.shade + (static_cast<std::int16_t>(ix * xm) >> 8);
            zy = steps.slope(m.z - zm, h);
            iy = steps.shadeUp(m.shade - im, h);
        }
        walk.xLast = r.x;
        walk.xSwitch = m.x;
    } else {
        // In both vertical-edge shapes the upper edge l to m is the start edge and rows run down
        // from it.
        const std::int64_t dx = std::int64_t{m.x} - l.x;
        walk.s = steps.slope(std::int64_t{m.y} - l.y, dx);
        zx = steps.slope(std::int64_t{m.z} - l.z, dx);
        ix = steps.shade(m.shade - l.shade, dx);
        walk.y = to32(std::int64_t{l.y} * 65536);
        if (o.shape == Shape::RightVertical) {
            const std::int64_t dy = std::int64_t{r.y} - m.y;
            // The span opens from nothing at the left tip to the full edge at m.x.
            walk.height = 0;
            walk.d1 = steps.slope(dy, dx);
            if (path != Path::Overlay) {
                zy = steps.slope(std::int64_t{r.z} - m.z, dy);
                iy = steps.shade(r.shade - m.shade, dy);
            }
        } else {
            const std::int64_t dy = std::int64_t{r.y} - l.y;
            // Here the span starts at the full left edge and shrinks to nothing at the right tip,
            // hence the negated step below.
            walk.height = to32(dy * 65536);
            walk.d1 = to32(-std::int64_t{steps.slope(dy, dx)});
            if (path != Path::Overlay) {
                zy = steps.slope(std::int64_t{r.z} - l.z, dy);
                iy = steps.shade(r.shade - l.shade, dy);
            }
        }
        // There is no bend in the lower edge, so both steps agree.
        walk.d2 = walk.d1;
        walk.xLast = m.x;
        walk.xSwitch = m.x;
    }
    // Depth fraction starts at 0; the walk adds columnStep before the first column is drawn,
    // matching xLeft not being drawn.
    walk.acc = (static_cast<std::uint64_t>(static_cast<std::uint16_t>(l.z)) << 32) |
               static_cast<std::uint16_t>(l.shade * 256);
    walk.columnStep = packStep(zx, ix);
    walk.rowStep = packStep(zy, iy);
    return true;
}

// Takes the walk by value because it is advanced in place. Steps are added for columns left of the
// screen too, so that the values are right on arrival at column 0.
void walkColumns(World& world, Frame& frame, Walk walk, Path path) {
    const int last = std::min(walk.xLast, 319);
    for (int x = walk.xLeft + 1; x <= last; ++x) {
        walk.y = wrapAdd(walk.y, walk.s);
        walk.acc = (walk.acc + walk.columnStep) & Mask48;
        walk.height = wrapAdd(walk.height, x <= walk.xSwitch ? walk.d1 : walk.d2);
        // Tested after the three additions; leaving earlier would lose this column's steps.
        if (x < 0 || walk.height < 0) {
            continue;
        }
        // Height 0 still draws one pixel, and 2.5 draws three.
        const int count = (walk.height >> 16) + 1;
        int row = walk.y >> 16;
        std::uint64_t acc = walk.acc;
        for (int i = 0; i < count; ++i, row += walk.direction) {
            // For a negative row this index is meaningless; it is used only after the row tests
            // below.
            const std::size_t at = static_cast<std::size_t>(row) * Columns + x;
            const auto depth = static_cast<std::uint16_t>(acc >> 32);
            const auto colour = static_cast<std::uint8_t>(acc >> 8);
            // Advanced before the row tests, so that skipped rows still count towards the depth
            // and shade of later ones.
            acc = (acc + walk.rowStep) & Mask48;
            // The fast path draws rows 0 to 233 and counts what falls outside; the other two stop
            // at row 232 and do not count.
            if (path == Path::Fast && (row < 0 || row > 233)) {
                ++world.strayFastPixels;
                continue;
            }
            if (path != Path::Fast && (row < 0 || row > 232)) {
                continue;
            }
            if (path == Path::Overlay) {
                // No depth test, and the depth buffer stays as it was.
                frame.pixels[at] = 10;
                ++world.pixelWrites;
            } else if (frame.depth[at] > depth) {
                // The smaller depth wins, and an equal one leaves the earlier pixel in place.
                frame.depth[at] = depth;
                frame.pixels[at] = colour;
                ++world.pixelWrites;
            }
        }
    }
}

// Undoes the 0x4000 that projectVertices sets for rows off screen: 16484 becomes 100. Negative
// columns pass unchanged.
std::int32_t removeMark(std::int32_t column) {
    return column >= 16384 ? column - 16384 : column;
}

}  // namespace

// Chooses the path, orders the corners, drops what cannot show, then sets up and walks the
// columns. Corners arrive with the renderer's row marks still in their columns.
void drawTriangle(World& world, Frame& frame, const std::array<Corner, 3>& corners,
                  std::uint8_t type) {
    std::array<Corner, 3> c = corners;
    Path path = Path::Fast;
    if (type == 254) {
        path = Path::Overlay;
        for (Corner& corner : c) {
            corner.x = removeMark(static_cast<std::int16_t>(corner.x));
            corner.y = static_cast<std::int16_t>(corner.y);
        }
    } else if (std::any_of(c.begin(), c.end(),
                           [](const Corner& corner) { return corner.x < 0 || corner.x > 319; })) {
        // A marked column is above 319, so a vertex above or below the screen also leads here.
        path = Path::Clip;
        for (Corner& corner : c) {
            corner.x = removeMark(corner.x);
        }
    }

    Ordered o{};
    if (!orderCorners(c, o)) {
        return;
    }
    // In the left-vertical shape r is the lower left corner, so the right end is m.
    const int rightmost = o.shape == Shape::LeftVertical ? o.m.x : o.r.x;
    if (path == Path::Clip) {
        // l.x itself is not drawn, so a triangle starting at 319 has no column left. This path
        // also drops one ending at column 0, which the overlay keeps.
        if (o.l.x >= 319 || rightmost <= 0) {
            return;
        }
        if (o.shape == Shape::General && ((o.l.y >= 232 && o.m.y >= 232 && o.r.y >= 232) ||
                                          (o.l.y <= 0 && o.m.y <= 0 && o.r.y <= 0))) {
            return;
        }
    }
    if (path == Path::Overlay && (rightmost < 0 || o.l.x >= 319)) {
        return;
    }
    Walk walk;
    if (!setUpWalk(o, Steps{path != Path::Fast}, path, walk)) {
        return;
    }
    walkColumns(world, frame, walk, path);
}

// Fills entries 0 to 2 * radius with the disc's half width at offsets -radius to radius. Radius 7
// gives 7, 7, 7, 6, 6, 5, 4, 2 for offsets 0 to 7. The table is shared and overwritten by the next
// call.
void buildCircleTable(World& world, int radius) {
    world.circleRadius = radius;
    auto entry = [&](int offset) -> int& {
        return world.circle[static_cast<std::size_t>(offset + radius)];
    };
    int x = 0;
    int y = radius;
    int e = 3 - 2 * radius;
    while (x <= y) {
        entry(x) = y;
        entry(-x) = y;
        if (e <= 0) {
            e += 4 * x + 6;
        } else {
            e += 4 * (x - y) + 10;
            // Stored just before y shrinks, when x is the widest half width reached at that
            // offset.
            entry(y) = x;
            entry(-y) = x;
            y -= 1;
        }
        x += 1;
    }
}

// Shades the disc as a sphere, column by column from right to left. In each column a second
// midpoint circle pairs row offset with height of the surface, and the shade is linear in column,
// row and that height.
void drawPlanet(World& world, Frame& frame, int cx, int cy, int radius) {
    // The shading steps divide by the radius; a disc of radius 0 is not drawn at all.
    if (radius <= 0) {
        return;
    }
    if (cx + radius < 0 || cx - radius >= 320 || cy + radius < 0 || cy - radius >= 234) {
        return;
    }
    buildCircleTable(world, radius);
    // High bytes of the light vector that drawBackground stored earlier in the frame, as signed
    // values.
    const int lx = static_cast<std::int8_t>((world.lightVector[0] >> 8) & 0xFF);
    const int ly = static_cast<std::int8_t>((world.lightVector[1] >> 8) & 0xFF);
    const int lz = static_cast<std::int8_t>((world.lightVector[2] >> 8) & 0xFF);
    // Shade change per pixel in 8.8: a light byte of 50 on radius 100 gives 128, half a shade
    // level.
    const int gz = static_cast<std::int16_t>(-lz * 256 / radius);
    const int gy = static_cast<std::int16_t>(ly * 256 / radius);
    const int gx = static_cast<std::int16_t>(lx * 256 / radius);
    auto wrap16 = [](int value) { return static_cast<std::uint16_t>(value); };
    auto put = [&](int x, int y, std::uint16_t shade) {
        if (y >= 0 && y <= 233) {
            frame.pixels[static_cast<std::size_t>(y * Columns + x)] =
                static_cast<std::uint8_t>(shade >> 8);
        }
    };

    // The column part of the shade, lx at the right rim and falling by gx per column.
    std::uint16_t a = wrap16(lx * 256);
    for (int x = cx + radius; x >= cx - radius; --x) {
        // Columns run leftwards, so the rest are off screen too. Columns right of the screen must
        // still step a.
        if (x < 0) {
            break;
        }
        if (x < 320) {
            const int h = world.circle[static_cast<std::size_t>(x - cx + radius)];
            std::uint16_t upper = wrap16(a + h * gz + 0xA000);  // row cy + k
            std::uint16_t lower = upper;                        // row cy - k
            std::uint16_t below = wrap16(a + h * gy + 0xA000);  // row cy + z
            std::uint16_t above = wrap16(a - h * gy + 0xA000);  // row cy - z
            int k = 0;
            int z = h;
            int e = 3 - 2 * h;
            while (k <= z) {
                put(x, cy + k, upper);
                put(x, cy - k, lower);
                // The rows at cy + z and cy - z are drawn once for each z, just before it shrinks;
                // then the four shades are corrected for the smaller z.
                if (e >= 0) {
                    put(x, cy + z, below);
                    put(x, cy - z, above);
                    below = wrap16(below - gy);
                    above = wrap16(above + gy);
                    upper = wrap16(upper - gz);
                    lower = wrap16(lower - gz);
                    e += 4 - 4 * z;
                    z -= 1;
                }
                k += 1;
                e += 4 * k + 2;
                // Moving k by one shifts the first pair one row outwards, while the second pair
                // gains one step of surface height.
                upper = wrap16(upper + gy);
                lower = wrap16(lower - gy);
                below = wrap16(below + gz);
                above = wrap16(above + gz);
            }
        }
        a = wrap16(a - gx);
    }
}

void clearFrame(Frame& frame) {
    // Depth starts at the largest value, so a triangle pixel of smaller depth replaces the
    // background.
    std::fill(frame.pixels.begin(), frame.pixels.end(), 0);
    std::fill(frame.depth.begin(), frame.depth.end(), 0xFFFF);
}

}  // namespace reference
