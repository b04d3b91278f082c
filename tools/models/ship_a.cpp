// Model A: a fighter with a long pointed fuselage, delta wings, canards, twin canted fins and
// two engine nacelles. Lit on the grey ramp; canopy, nose cone, wing bands and engine glow are
// fixed colours.
#include <array>

#include "ships.h"

namespace models {
namespace {

// Palette entries of the fixed-colour details.
constexpr std::uint8_t Red = 16;
// encodeModel stores a fixed colour directly as the polygon's type number, so these entries must
// differ from the numbers used for smooth, flat and overlay polygons.
constexpr std::uint8_t Crimson = 17;
constexpr std::uint8_t Glow = 18;  // orange
constexpr std::uint8_t Glass = 19;
constexpr std::uint8_t Windscreen = 20;
constexpr std::uint8_t Metal = 21;  // flat grey

constexpr Vec3 AxisY = {0, 1, 0};
constexpr Vec3 AxisZ = {0, 0, 1};

// One cross-section of the fuselage: x station, half-width, height above and depth below the
// centre line, and the centre line's height.
struct Station {
    double x;
    double halfWidth;
    double top;
    double bottom;
    double centreZ;
};

// Stations run from nose to tail with falling x, an order fuselageTop needs to find its segment.
// The canopy and spine take their base heights from this table, so editing a top or centre height
// moves them too.
constexpr std::array<Station, 12> Fuselage = {{
    {14100, 330, 280, 230, -80},
    {12400, 640, 560, 440, -40},
    {10400, 980, 860, 640, 0},
    {8200, 1300, 1120, 820, 0},
    {5800, 1560, 1320, 960, 0},
    {3200, 1760, 1420, 1060, 0},
    {0, 1900, 1460, 1120, 0},
    {-3600, 1960, 1440, 1140, 0},
    {-7200, 1900, 1380, 1120, 0},
    {-10400, 1760, 1280, 1060, 0},
    {-13000, 1500, 1100, 960, 20},
    {-15300, 1000, 720, 680, 40},
}};
// The farthest vertex of the ship, about 15950.5 from the origin. encodeModel stops at 16000, so
// the nose has less than 50 units left to grow.
constexpr double NoseTipX = 15950;
constexpr double NoseTipZ = -120;

// Height of the fuselage's top line at x, by linear steps between the stations.
double fuselageTop(double x) {
    for (std::size_t i = 0; i + 1 < Fuselage.size(); ++i) {
        const Station& a = Fuselage[i];
        const Station& b = Fuselage[i + 1];
        // For x = 7400 the segment from 8200 to 5800 matches: t = 800 / 2400 = 1/3, and the height
        // is 1120 + 200 / 3, about 1187.
        if (x <= a.x && x >= b.x) {
            const double t = (a.x - x) / (a.x - b.x);
            return a.centreZ + a.top + t * (b.centreZ + b.top - a.centreZ - a.top);
        }
    }
    // Reached only for x ahead of the first station or behind the last; the nose cone beyond 14100
    // is not interpolated.
    return 0;
}

void addFuselage(Mesh& mesh) {
    const int hull = beginPart(mesh, smooth(50));
    const int noseCone = beginPart(mesh, fixedColour(Crimson));
    const int tail = beginPart(mesh, fixedColour(Metal));
    const Outline outline = superellipse(16, 2.4);
    std::vector<Ring> rings = {{{NoseTipX, 0, NoseTipZ}}};
    std::vector<int> parts;
    for (const Station& s : Fuselage) {
        rings.push_back(
            placeOutline(outline, {s.x, 0, s.centreZ}, AxisY, s.halfWidth, AxisZ, s.top, s.bottom));
        // The tip is already in the list, so the size is 2 just after the first station, and the
        // band from tip to that station becomes the nose cone. One part per station gives 12 bands
        // for 13 rings.
        parts.push_back(rings.size() == 2 ? noseCone : hull);
    }
    // The outlines run counter-clockwise about +x while the rings advance towards -x, so this loft
    // relies on being turned around to face out. The tip needs no cap.
    loft(mesh, parts, rings, Cap::Open, Cap::Flat, -1, tail);
}

void addCanopy(Mesh& mesh) {
    const int glass = beginPart(mesh, fixedColour(Glass));
    const int front = beginPart(mesh, fixedColour(Windscreen));
    const Outline outline = superellipse(10, 2.2);
    struct Bubble {
        double x;
        double halfWidth;
        double height;
    };
    constexpr std::array<Bubble, 5> Stations = {{
        {10000, 260, 160},
        {8900, 560, 420},
        {7400, 720, 620},
        {5600, 700, 560},
        {4200, 480, 300},
    }};
    std::vector<Ring> rings = {{{10900, 0, fuselageTop(10900) - 60}}};
    for (const Bubble& b : Stations) {
        // The bubble sinks into the fuselage by half its height, so no gap shows at its foot.
        const double base = fuselageTop(b.x) - 0.5 * b.height;
        // The half-height of 1.5 times the height cancels the sinking, so the crown stands exactly
        // one height above the fuselage line. At x = 7400 the base is about 877 and the crown 877
        // + 930 = 1807, which is 620 above 1187.
        rings.push_back(
            placeOutline(outline, {b.x, 0, base}, AxisY, b.halfWidth, AxisZ, 1.5 * b.height));
    }
    rings.push_back({{3300, 0, fuselageTop(3300) - 80}});
    // Both ends are single points sunk below the fuselage line, so the surface closes without
    // caps.
    loft(mesh, {front, front, glass, glass, glass, glass}, rings, Cap::Open, Cap::Open);
}

// A wing section in the x-z plane: leading edge at xLead, chord c, thickness t.
Ring wingSection(double y, double xLead, double chord, double thickness, double z) {
    // Points go from the leading edge over the top to the trailing edge and back underneath. The
    // full depth at 22% of the chord is 1.6 times the thickness, 832 for the root's 520.
    return {
        {xLead, y, z},
        {xLead - 0.22 * chord, y, z + thickness},
        {xLead - 0.70 * chord, y, z + 0.7 * thickness},
        {xLead - chord, y, z},
        {xLead - 0.70 * chord, y, z - 0.5 * thickness},
        {xLead - 0.22 * chord, y, z - 0.6 * thickness},
    };
}

void addWings(Mesh& mesh) {
    const int skin = beginPart(mesh, smooth(40));
    const int band = beginPart(mesh, fixedColour(Red));
    const int tip = beginPart(mesh, flat());
    struct Span {
        double y;
        double xLead;
        double chord;
        double thickness;
        double z;
    };
    // Ordered from root to tip. The root at y = 1200 lies inside the fuselage, which hides the
    // joint.
    constexpr std::array<Span, 7> Sections = {{
        {1200, 4200, 13800, 520, -420},
        {3600, 1400, 10800, 430, -360},
        {6200, -1700, 7700, 330, -290},
        {8400, -4100, 5200, 250, -230},
        {9000, -4750, 4550, 230, -215},
        {10200, -6000, 3450, 190, -185},
        {11700, -7500, 2000, 140, -150},
    }};
    std::vector<Ring> rings;
    for (const Span& s : Sections) {
        rings.push_back(wingSection(s.y, s.xLead, s.chord, s.thickness, s.z));
    }
    // Band 3, between y = 8400 and 9000, is the red one. Corner normals are averaged only within
    // one part, so the separate tip cap keeps a hard edge against the skin.
    loft(mesh, {skin, skin, skin, band, skin, skin}, rings, Cap::Flat, Cap::Flat, -1, tip);
    // Every part begun here has to be listed, or it would exist on the +y side only.
    mirrorParts(mesh, {skin, band, tip}, MirrorAxis::Y);
}

void addCanards(Mesh& mesh) {
    const int plate = beginPart(mesh, flat());
    // At x = 9800 the fuselage is only about 1067 wide on each side, so the front of the root
    // section stands clear of it and the root needs its cap.
    loft(mesh, plate,
         {wingSection(1200, 9800, 3200, 160, 200), wingSection(4300, 8000, 1200, 80, 260)},
         Cap::Flat, Cap::Flat);
    mirrorParts(mesh, {plate}, MirrorAxis::Y);
}

// A fin section in the x-y plane at height z, thin across y.
Ring finSection(double z, double y, double xLead, double chord, double thickness) {
    // A diamond whose full width is twice the thickness, reached 30% of the chord behind the
    // leading edge.
    return {
        {xLead, y, z},
        {xLead - 0.3 * chord, y - thickness, z},
        {xLead - chord, y, z},
        {xLead - 0.3 * chord, y + thickness, z},
    };
}

void addFins(Mesh& mesh) {
    const int fin = beginPart(mesh, flat());
    const int tipBand = beginPart(mesh, fixedColour(Crimson));
    // Each section moves outwards by about a quarter of its rise, which cants the fin some 14
    // degrees. The top cap takes the crimson of the last band.
    loft(mesh, {fin, fin, tipBand},
         {finSection(700, 1300, -7600, 7200, 220), finSection(2500, 1750, -11200, 3900, 150),
          finSection(2850, 1840, -11900, 3200, 130), finSection(3300, 1950, -12800, 2300, 100)},
         Cap::Flat, Cap::Flat);
    mirrorParts(mesh, {fin, tipBand}, MirrorAxis::Y);
}

void addNacelles(Mesh& mesh) {
    const int body = beginPart(mesh, smooth(50));
    const int intake = beginPart(mesh, fixedColour(Metal));
    const int nozzle = beginPart(mesh, fixedColour(Metal));
    const int glow = beginPart(mesh, fixedColour(Glow));
    const Outline outline = superellipse(14, 2.0);
    constexpr double Y = 2500;
    constexpr double Z = -560;
    struct Ring2 {
        double x;
        double radius;
    };
    // The last two rings share x = -15500, so the band between them is a flat nozzle rim around
    // the glow disc of radius 600. Their radii must differ: equal ones would give zero-area
    // triangles, which encodeModel rejects.
    constexpr std::array<Ring2, 7> Rings = {{
        {-400, 640},
        {-1600, 900},
        {-4600, 1000},
        {-11600, 1000},
        {-14300, 900},
        {-15500, 860},
        {-15500, 600},
    }};
    std::vector<Ring> rings;
    for (const Ring2& r : Rings) {
        rings.push_back(placeOutline(outline, {r.x, Y, Z}, AxisY, r.radius, AxisZ, r.radius));
    }
    loft(mesh, {body, body, body, body, body, nozzle}, rings, Cap::Flat, Cap::Flat, intake, glow);
    mirrorParts(mesh, {body, intake, nozzle, glow}, MirrorAxis::Y);
}

// Missiles on the wing tips: a smooth body with a red seeker head and small tail fins.
void addMissiles(Mesh& mesh) {
    const int body = beginPart(mesh, smooth(50));
    const int head = beginPart(mesh, fixedColour(Crimson));
    const int exhaust = beginPart(mesh, fixedColour(Metal));
    const int finPlates = beginPart(mesh, flat());
    const Outline outline = superellipse(8, 2.0);
    // The body reaches in to y = 11640, past the wing tip at 11700, so the two overlap without
    // sharing vertices.
    constexpr double Y = 11900;
    constexpr double Z = -150;
    struct Ring2 {
        double x;
        double radius;
    };
    constexpr std::array<Ring2, 4> Rings = {{
        {-9900, 200},
        {-8400, 260},
        {-4600, 260},
        {-3700, 170},
    }};
    std::vector<Ring> rings;
    for (const Ring2& r : Rings) {
        rings.push_back(placeOutline(outline, {r.x, Y, Z}, AxisY, r.radius, AxisZ, r.radius));
    }
    rings.push_back({{-3200, Y, Z}});
    loft(mesh, {body, body, body, head}, rings, Cap::Flat, Cap::Open, exhaust);
    // One upright plate through the body forms both the upper and the lower fin. Its half-height
    // of 560 at the rear and 300 at the front exceeds the body radius there, so it shows on both
    // sides.
    block(mesh, finPlates, {-9700, Y, Z}, {-8900, Y, Z}, AxisY, AxisZ, {40, 560}, {30, 300});
    mirrorParts(mesh, {body, head, exhaust, finPlates}, MirrorAxis::Y);
}

// A dorsal spine from the canopy back to the fins, with a red stripe along its top.
void addSpine(Mesh& mesh) {
    const int spine = beginPart(mesh, smooth(40));
    const int stripe = beginPart(mesh, fixedColour(Red));
    const Outline outline = {{1, 0}, {0.55, 0.8}, {0, 1}, {-0.55, 0.8}, {-1, 0}, {0, -0.6}};
    struct Section {
        double x;
        double halfWidth;
        double height;
    };
    constexpr std::array<Section, 5> Sections = {{
        {3500, 420, 220},
        {0, 560, 320},
        {-4500, 600, 360},
        {-9000, 560, 320},
        {-12600, 380, 200},
    }};
    std::vector<Ring> rings;
    for (const Section& s : Sections) {
        // Lowering the centre by 120 buries the side edges in the curved hull. The crest stands at
        // height minus 120 above the fuselage line, 200 at x = 0.
        rings.push_back(placeOutline(outline, {s.x, 0, fuselageTop(s.x) - 120}, AxisY, s.halfWidth,
                                     AxisZ, s.height));
    }
    loft(mesh, {spine, stripe, stripe, spine}, rings, Cap::Flat, Cap::Flat);
}

}  // namespace

// The calls don't depend on each other's meshes. All parts stay in the Body layer, so this order
// is also the order of the triangle records.
Mesh buildShipA() {
    Mesh mesh;
    addFuselage(mesh);
    addCanopy(mesh);
    addWings(mesh);
    addCanards(mesh);
    addFins(mesh);
    addNacelles(mesh);
    addMissiles(mesh);
    addSpine(mesh);
    return mesh;
}

}  // namespace models
