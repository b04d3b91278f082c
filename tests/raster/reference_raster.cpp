// Slow, step-by-step versions of the triangle filler and the planet disc.
#include "reference_raster.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace raster_reference {

// Nothing in this namespace clears the flag again, so a caller resets it before a run and reads it
// afterwards.
bool fastSpanLeftRows = false;

namespace {

using i64 = std::int64_t;

// Sums are held in 64 bits and cut back here, so overflow wraps as in a signed 32-bit register:
// 40000 * 65536 comes back negative.
i64 w32(i64 v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}
i64 w16(i64 v) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
}
std::uint16_t u16(i64 v) {
    return static_cast<std::uint16_t>(v);
}
// Rounds down for positive b, where plain division rounds towards zero: floorDiv(-1, 65536) is -1,
// so a position just above row 0 is not taken for row 0.
i64 floorDiv(i64 a, i64 b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
i64 recip(i64 n) {
    return n == 0 ? 0 : 65536 / n;
}

struct P {
    i64 x, y, z, shade;
};

// A pair of registers: the 32-bit word (depth fraction high, shade low) and the integer depth.
struct DepthShade {
    std::uint32_t word = 0;
    std::uint16_t depth = 0;
    // The carry out of the 32-bit word goes into the integer depth, so a shade step can move the
    // depth. Adding depth step 0xFFFF with shade step -85 (0xFFAB) to 0x00006400 leaves 0x000063AB
    // and a carry, which raises the depth by 1.
    void add(i64 depthStep, std::uint16_t shadeStep) {
        const std::uint32_t stepWord =
            (static_cast<std::uint32_t>(depthStep & 0xFFFF) << 16) | shadeStep;
        const std::uint64_t sum = std::uint64_t{word} + stepWord;
        const unsigned carry = sum >> 32 ? 1 : 0;
        word = static_cast<std::uint32_t>(sum);
        depth = static_cast<std::uint16_t>(depth + ((depthStep >> 16) & 0xFFFF) + carry);
    }
    std::uint8_t colour() const { return static_cast<std::uint8_t>((word & 0xFFFF) >> 8); }
};

enum class Kind { Fast, Clip, Overlay };

// Finds the one naming of the corners as L, M, R that fits a case; 0 general, 1 right vertical
// edge, 2 left vertical edge, -1 nothing drawn.
int order(const P* c, P& l, P& m, P& r) {
    static const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                    {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    // The strict comparisons let at most one permutation match, so the corner order in the record
    // has no effect. Coinciding corners and one-column triangles match none.
    for (const auto& p : perms) {
        const P& a = c[p[0]];
        const P& b = c[p[1]];
        const P& d = c[p[2]];
        if (a.x < b.x && b.x < d.x) {
            l = a, m = b, r = d;
            return 0;
        }
        if (a.x < b.x && b.x == d.x && b.y < d.y) {
            l = a, m = b, r = d;
            return 1;
        }
        if (a.x == d.x && d.x < b.x && a.y < d.y) {
            l = a, m = b, r = d;
            return 2;
        }
    }
    return -1;
}

void fillOne(raster::Target& t, P c[3], Kind kind) {
    if (kind == Kind::Overlay) {
        for (int i = 0; i < 3; ++i) {
            c[i].x = w16(c[i].x);
            c[i].y = w16(c[i].y);
            // Removes the 0x4000 mark from a column: 16404 becomes 20.
            if (c[i].x >= 16384)
                c[i].x -= 16384;
            c[i].z = 0;
            c[i].shade = 0;
        }
    } else if (kind == Kind::Clip) {
        for (int i = 0; i < 3; ++i) {
            if (c[i].x >= 16384)
                c[i].x -= 16384;
        }
    }
    P l, m, r;
    const int shape = order(c, l, m, r);
    if (shape < 0)
        return;
    const bool exact = kind != Kind::Fast;
    const i64 rightmost = shape == 2 ? m.x : r.x;
    if (kind == Kind::Clip) {
        // The column of L is never drawn, so L at 319 would start at column 320.
        if (l.x >= 319 || rightmost <= 0)
            return;
        if (shape == 0) {
            if (c[0].y >= 232 && c[1].y >= 232 && c[2].y >= 232)
                return;
            if (c[0].y <= 0 && c[1].y <= 0 && c[2].y <= 0)
                return;
        }
    } else if (kind == Kind::Overlay) {
        if (l.x >= 319 || rightmost < 0)
            return;
    }

    // The fast path multiplies by a rounded-down reciprocal and the others divide, so slopes can
    // differ: 20 rows over 40 columns give 20 * 1638 = 32760 fast and 32768 exact.
    auto q = [&](i64 delta, i64 n) {
        return exact ? w32(w32(delta * 65536) / n) : w32(delta * recip(n));
    };
    auto qShade = [&](i64 delta, i64 n, bool roundUp) -> std::uint16_t {
        // The difference is cut to a signed byte first, so a change of 200 counts as -56.
        if (exact)
            return u16(static_cast<std::int8_t>(delta) * 256 / n);
        // For n = 10 the reciprocal 6553 gives a factor of 25, or 26 when rounded up.
        const i64 factor = roundUp ? (recip(n) + 255) / 256 : recip(n) / 256;
        return u16(delta * factor);
    };

    i64 s, zx, d1, d2, y0, height = 0, zy, xEnd, xSwitch;
    std::uint16_t ix, iy;
    bool up = false;
    if (shape == 0) {
        s = q(r.y - l.y, r.x - l.x);
        zx = q(r.z - l.z, r.x - l.x);
        ix = qShade(r.shade - l.shade, r.x - l.x, false);
        const i64 s2 = q(r.y - m.y, r.x - m.x);
        // Equal slopes mean the corners are collinear at this path's precision.
        if (s2 == s)
            return;
        const i64 s1 = q(m.y - l.y, m.x - l.x);
        d1 = w32(s1 - s);
        d2 = w32(s2 - s);
        y0 = l.y;
        // M lies above the long edge L-R, so spans grow upwards. They start one row higher because
        // the edge row belongs to the triangle below.
        if (d1 < 0) {
            up = true;
            d1 = w32(-d1);
            d2 = w32(-d2);
            y0 = l.y - 1;
        }
        // Whole rows between M and the long edge in M's column. Depth and shade are interpolated
        // along the edge to that column, and what is left up to M is spread over h; zero h must
        // skip the divisions.
        const i64 h = std::llabs(w32(l.y + floorDiv(w32((m.x - l.x) * s), 65536) - m.y));
        if (h == 0) {
            zy = 0;
            iy = 0;
        } else {
            const i64 zm = w32(l.z + floorDiv(w32(zx * (m.x - l.x)), 65536));
            const i64 v = w16(ix * (m.x - l.x));
            const i64 im = l.shade + floorDiv(v, 256);
            zy = q(m.z - zm, h);
            iy = qShade(m.shade - im, h, true);
        }
        xEnd = r.x;
        xSwitch = m.x;
    } else {
        const i64 n = m.x - l.x;
        s = q(m.y - l.y, n);
        zx = q(m.z - l.z, n);
        ix = qShade(m.shade - l.shade, n, false);
        y0 = l.y;
        if (shape == 1) {
            d1 = d2 = q(r.y - m.y, n);
            zy = q(r.z - m.z, r.y - m.y);
            iy = qShade(r.shade - m.shade, r.y - m.y, false);
            xEnd = r.x;
        } else {
            // With the vertical edge on the left, the span starts at full height and shrinks
            // towards M.
            height = w32((r.y - l.y) * 65536);
            d1 = d2 = w32(-q(r.y - l.y, n));
            zy = q(r.z - l.z, r.y - l.y);
            iy = qShade(r.shade - l.shade, r.y - l.y, false);
            xEnd = m.x;
        }
        xSwitch = xEnd;
    }
    if (exact) {
        xEnd = std::min<i64>(xEnd, 319);
        xSwitch = std::min<i64>(xSwitch, 319);
    }

    i64 y = w32(y0 * 65536);
    DepthShade column;
    column.word = static_cast<std::uint32_t>(l.shade * 256);
    column.depth = static_cast<std::uint16_t>(l.z);
    const i64 lastRow = kind == Kind::Fast ? 233 : 232;
    // Stepping comes before drawing, so the first column is l.x + 1. Columns left of the screen
    // still step y, depth, shade and height, or column 0 would start with wrong values.
    for (i64 x = l.x + 1; x <= xEnd; ++x) {
        y = w32(y + s);
        column.add(zx, ix);
        height = w32(height + (x <= xSwitch ? d1 : d2));
        if (height < 0 || x < 0)
            continue;
        // A height of 0 still gives one pixel.
        const i64 count = floorDiv(height, 65536) + 1;
        const i64 first = floorDiv(y, 65536);
        DepthShade pixel = column;
        for (i64 i = 0; i < count; ++i, pixel.add(zy, iy)) {
            const i64 row = up ? first - i : first + i;
            if (row < 0 || row > lastRow) {
                if (kind == Kind::Fast) {
                    fastSpanLeftRows = true;
                    continue;
                }
                // A span that has not yet entered the rows must keep stepping depth and shade; one
                // that has left them cannot return, so the clipped path stops.
                const bool before = up ? row > lastRow : row < 0;
                if (before || kind == Kind::Overlay)
                    continue;
                break;
            }
            const std::size_t at = static_cast<std::size_t>(row * 320 + x);
            if (kind == Kind::Overlay) {
                t.pixels[at] = 10;
            } else if (t.depth[at] > pixel.depth) {
                t.depth[at] = pixel.depth;
                t.pixels[at] = pixel.colour();
            }
        }
    }
}

}  // namespace

void fillTriangles(raster::Target& target, const raster::TriangleSet& triangles,
                   std::uint32_t polygonCount) {
    const raster::ProjectedVertices& v = *triangles.vertices;
    // The last record is drawn first, which decides ties in depth and what an overlay covers.
    for (i64 index = i64{polygonCount} - 1; index >= 0; --index) {
        const auto& polygon = triangles.polygons[static_cast<std::size_t>(index)];
        if (!polygon.visible)
            continue;
        P c[3];
        for (int i = 0; i < 3; ++i) {
            const auto vertex = polygon.vertex[static_cast<std::size_t>(i)];
            c[i] = {v.screenX[vertex], v.screenY[vertex], v.depth[vertex], 0};
        }
        if (polygon.type == 254) {
            fillOne(target, c, Kind::Overlay);
            continue;
        }
        const auto& normals = triangles.polygonNormals[static_cast<std::size_t>(index)];
        const auto& shades = triangles.shades;
        for (int i = 0; i < 3; ++i) {
            if (polygon.type == 0) {
                c[i].shade = shades.shadeOf(shades.context,
                                            normals.cornerNormal[static_cast<std::size_t>(i)]);
            } else if (polygon.type < 128) {
                c[i].shade = polygon.type;
            } else if (i == 0) {
                c[i].shade = shades.shadeOf(shades.context, normals.faceNormal);
            } else {
                c[i].shade = c[0].shade;
            }
        }
        // Only columns are tested. A corner off the rows reaches the clipped path through its
        // 0x4000 mark, which puts its column beyond 319.
        bool onScreen = true;
        for (const P& p : c)
            onScreen = onScreen && p.x >= 0 && p.x <= 319;
        fillOne(target, c, onScreen ? Kind::Fast : Kind::Clip);
    }
}

void drawPlanet(raster::Target& target, const std::array<std::int32_t, 3>& light, int cx, int cy,
                int r) {
    if (cx + r < 0 || cx - r >= 320 || cy + r < 0 || cy - r >= 234)
        return;
    std::vector<int> table(static_cast<std::size_t>(2 * r + 1));
    auto t = [&](int offset) -> int& { return table[static_cast<std::size_t>(offset + r)]; };
    // Walks one eighth of the circle and mirrors it to get the half-height of each column; r = 2
    // gives 1, 2, 2, 2, 1. The error e starts odd and changes by even amounts, so it is never 0.
    for (int x = 0, y = r, e = 3 - 2 * r; x <= y; ++x) {
        t(x) = t(-x) = y;
        if (e <= 0) {
            e += 4 * x + 6;
        } else {
            e += 4 * (x - y) + 10;
            t(y) = t(-y) = x;
            y -= 1;
        }
    }
    auto byte = [](std::int32_t v) { return static_cast<std::int8_t>((v >> 8) & 0xFF); };
    const int lx = byte(light[0]), ly = byte(light[1]), lz = byte(light[2]);
    // Shade change per pixel in 1/256 units. r must not be 0.
    const std::uint16_t gz = u16(-lz * 256 / r), gy = u16(ly * 256 / r), gx = u16(lx * 256 / r);
    std::uint16_t a = u16(lx * 256);
    // Skipped columns on the right still step a; left of column 0 nothing more can show.
    for (int x = cx + r; x >= cx - r; --x, a = u16(a - gx)) {
        if (x < 0)
            break;
        if (x >= 320)
            continue;
        const int h = t(x - cx);
        // The high byte is the colour, so 0xA000 sets a middle shade of 160. A and B start at the
        // centre row, C and D at the column's bottom and top.
        std::uint16_t A = u16(a + h * gz + 0xA000), B = A;
        std::uint16_t C = u16(a + h * gy + 0xA000), D = u16(a - h * gy + 0xA000);
        auto put = [&](int row, std::uint16_t value) {
            if (row >= 0 && row <= 233) {
                target.pixels[static_cast<std::size_t>(row * 320 + x)] =
                    static_cast<std::uint8_t>(value >> 8);
            }
        };
        for (int k = 0, z = h, e = 3 - 2 * h; k <= z;) {
            put(cy + k, A);
            put(cy - k, B);
            // The outer rows are written only when z is about to shrink, so C and D write each row
            // once while A and B move outwards.
            if (e >= 0) {
                put(cy + z, C);
                put(cy - z, D);
                C = u16(C - gy), D = u16(D + gy), A = u16(A - gz), B = u16(B - gz);
                e += 4 - 4 * z;
                z -= 1;
            }
            k += 1;
            e += 4 * k + 2;
            A = u16(A + gy), B = u16(B - gy), C = u16(C + gz), D = u16(D + gz);
        }
    }
}

}  // namespace raster_reference
