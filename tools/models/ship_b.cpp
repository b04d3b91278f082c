// Model B: a heavy carrier with a broad rounded hull, swept wings carrying two engine pods, a
// command tower and a flat deck plate with a chevron painted over it. Lit on the teal ramp, and
// flown mostly between the camera and the sun, where every lit face falls into the one dark
// colour: so it wears light-independent detail over every side. A dark cyan livery (spine,
// flank lines, belly, nose, pod stripes and noses, a band on each wing), thin warm white strips
// down the spine, along the keel and along the wings' leading edges that still read when the
// ship is a few dozen pixels long, warm white window strips along the flanks, green engine glows
// (the stern and the pods) inside dark rims, bridge windows and running lights, and a small red and
// green light at the front corner of each wingtip.
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

#include "ships.h"

namespace models {
namespace {

// Palette entries of the fixed-colour details.
constexpr std::uint8_t Green = 10;
constexpr std::uint8_t Livery = 3;   // dark cyan
constexpr std::uint8_t Window = 15;  // warm white
constexpr std::uint8_t Red = 12;
constexpr std::uint8_t Rim = 1;  // near-black blue, darker than any lit face

constexpr Vec3 AxisX = {1, 0, 0};
constexpr Vec3 AxisY = {0, 1, 0};
constexpr Vec3 AxisZ = {0, 0, 1};

struct Station {
    double y;
    double halfWidth;
    double top;
    double bottom;
    double centreZ;
};

// From the stern to the bow; the first five bands are armour plating with hard edges.
constexpr std::array<Station, 16> Hull = {{
    {-14300, 2100, 1050, 1250, 0},
    {-13400, 2700, 1450, 1750, 0},
    {-12000, 3100, 1700, 2200, 0},
    {-10200, 3350, 1850, 2550, 0},
    {-8200, 3480, 1930, 2750, 0},
    {-6000, 3520, 1970, 2850, 0},
    {-3600, 3480, 1980, 2860, 0},
    {-1200, 3340, 1950, 2800, 0},
    {1200, 3100, 1860, 2620, 0},
    {3400, 2760, 1700, 2350, 0},
    {5300, 2330, 1490, 2000, 0},
    {6900, 1860, 1240, 1610, 0},
    {8100, 1380, 960, 1200, 0},
    {8950, 900, 660, 780, -40},
    {9450, 480, 360, 420, -80},
    {9700, 200, 150, 180, -100},
}};
constexpr int ArmourBands = 5;
constexpr double BowTipY = 9850;
constexpr double BowTipZ = -110;

// Stripes along a loft are laid by angle: segment i of an outline of `points` points that
// starts `startTurns` of a turn from +u has its middle at this angle, in degrees from +u
// (starboard, for the hull and the pods) towards +v (up).
double segmentMiddleDegrees(int segment, int points, double startTurns) {
    return (startTurns + (segment + 0.5) / points) * 360;
}

// Whether an angle lies less than halfWidth degrees from centre, either way round.
bool isWithin(double degrees, double centre, double halfWidth) {
    return std::abs(std::remainder(degrees - centre, 360.0)) < halfWidth;
}

// The hull's stripes: angle and half-width in degrees, the bands (from the stern) they run
// over, and their paint; the first that holds a quad paints it. The flank lines and the window
// strips sit above the engine pods, which hide the flanks' middle from the side.
enum class Paint : std::uint8_t { Livery, White };
struct Stripe {
    double centre;
    double halfWidth;
    int firstBand;
    int lastBand;
    Paint paint;
};
constexpr std::array<Stripe, 8> HullStripes = {{
    {90, 6, 1, 11, Paint::White},     // the spine's bright centre, one segment wide
    {90, 17, 2, 11, Paint::Livery},   // the spine either side of it
    {42, 10, 2, 11, Paint::Livery},   // starboard flank line
    {138, 10, 2, 11, Paint::Livery},  // port flank line
    {270, 12, 2, 11, Paint::Livery},  // belly
    {270, 25, 2, 11, Paint::White},   // the belly's edges
    {25, 6, 5, 10, Paint::White},     // starboard window strip
    {155, 6, 5, 10, Paint::White},    // port window strip
}};
constexpr int NoseBand = 12;  // the bands from here to the bow tip are painted

void addHull(Mesh& mesh) {
    const int skin = beginPart(mesh, smooth(50));
    const int armour = beginPart(mesh, flat());
    const int livery = beginPart(mesh, fixedColour(Livery));
    const int windows = beginPart(mesh, fixedColour(Window));
    const int exhaust = beginPart(mesh, fixedColour(Green));
    const int rim = beginPart(mesh, fixedColour(Rim));
    constexpr int Points = 32;
    constexpr double StartTurns = 0.25 / Points;
    const Outline outline = superellipse(Points, 2.6, StartTurns);
    std::vector<Ring> rings;
    for (const Station& s : Hull) {
        rings.push_back(
            placeOutline(outline, {0, s.y, s.centreZ}, AxisX, s.halfWidth, AxisZ, s.top, s.bottom));
    }
    rings.push_back({{0, BowTipY, BowTipZ}});
    const auto partOf = [&](int band, int segment) {
        if (band >= NoseBand) {
            return livery;
        }
        const double angle = segmentMiddleDegrees(segment, Points, StartTurns);
        for (const Stripe& stripe : HullStripes) {
            if (band >= stripe.firstBand && band <= stripe.lastBand &&
                isWithin(angle, stripe.centre, stripe.halfWidth)) {
                return stripe.paint == Paint::Livery ? livery : windows;
            }
        }
        if (band == 0) {
            return rim;
        }
        return band < ArmourBands ? armour : skin;
    };
    // The stern cap is the main engine's glow; the first band, flaring out from it, its rim.
    loft(mesh, partOf, rings, Cap::Flat, Cap::Open, exhaust, -1);
}

// A wing section in the y-z plane: leading edge at yLead (towards the bow), chord c. Points 1
// and 5 sit a narrow strip behind the leading edge, so that the faces in front of them paint
// the edge strips and, on the tip, the running light.
constexpr double EdgeStrip = 380;
Ring wingSection(double x, double yLead, double chord, double thickness, double z) {
    const double edge = std::min(EdgeStrip, 0.2 * chord);
    return {
        {x, yLead, z},
        {x, yLead - edge, z + 0.7 * thickness},
        {x, yLead - 0.6 * chord, z + thickness},
        {x, yLead - chord, z},
        {x, yLead - 0.6 * chord, z - 0.7 * thickness},
        {x, yLead - edge, z - 0.5 * thickness},
    };
}
constexpr int EdgeSegments[] = {0, 5};  // from the leading edge to points 1 and 5

// Replaces the flat cap that ends the loft just made, a polygon on its last six vertices, by
// the tip's running light (the corner in front of points 1 and 5) and the plate behind it,
// each facing the same way as the cap did.
void paintTipLight(Mesh& mesh, int plate, int light) {
    const int capPolygon = mesh.polygonCount - 1;
    const Face cap = mesh.faces.back();
    const Vec3 outward = cross(mesh.vertices[cap.corners[1]] - mesh.vertices[cap.corners[0]],
                               mesh.vertices[cap.corners[2]] - mesh.vertices[cap.corners[0]]);
    while (!mesh.faces.empty() && mesh.faces.back().polygon == capPolygon) {
        mesh.faces.pop_back();
    }
    --mesh.polygonCount;
    const int first = static_cast<int>(mesh.vertices.size()) - 6;
    const auto add = [&](int part, std::vector<int> corners) {
        for (int& c : corners) {
            c += first;
        }
        const Vec3 facing = cross(mesh.vertices[corners[1]] - mesh.vertices[corners[0]],
                                  mesh.vertices[corners[2]] - mesh.vertices[corners[0]]);
        if (dot(facing, outward) < 0) {
            std::reverse(corners.begin(), corners.end());
        }
        addPolygon(mesh, part, corners);
    };
    add(light, {5, 0, 1});
    add(plate, {1, 2, 3, 4, 5});
}

void addWings(Mesh& mesh) {
    const int plate = beginPart(mesh, flat());
    const int band = beginPart(mesh, fixedColour(Livery));
    const int edge = beginPart(mesh, fixedColour(Window));
    const int light = beginPart(mesh, fixedColour(Green));
    std::vector<Ring> rings;
    constexpr int Sections = 10;
    constexpr int BandSpan = 6;  // the span between sections 6 and 7 is painted
    for (int i = 0; i < Sections; ++i) {
        const double t = static_cast<double>(i) / (Sections - 1);
        const double x = 2600 + t * (8640 - 2600);
        // A leading edge swept back along a gentle curve, the trailing edge almost straight.
        const double yLead = 2600 - 7600 * t - 600 * t * t;
        const double yTrail = -8800 + 1400 * t;
        rings.push_back(wingSection(x, yLead, yLead - yTrail, 720 - 420 * t, -650 + 200 * t));
    }
    const auto partOf = [&](int span, int segment) {
        if (std::find(std::begin(EdgeSegments), std::end(EdgeSegments), segment) !=
            std::end(EdgeSegments)) {
            return edge;
        }
        return span == BandSpan ? band : plate;
    };
    loft(mesh, partOf, rings, Cap::Flat, Cap::Flat, plate, plate);
    // The tip carries the running light: green to starboard, red on the mirrored port wing.
    paintTipLight(mesh, plate, light);
    const std::vector<int> port = mirrorParts(mesh, {plate, band, edge, light}, MirrorAxis::X);
    mesh.parts[static_cast<std::size_t>(port[3])].look = fixedColour(Red);
}

void addPods(Mesh& mesh) {
    const int body = beginPart(mesh, smooth(50));
    const int nozzle = beginPart(mesh, fixedColour(Rim));
    const int glow = beginPart(mesh, fixedColour(Green));
    const int stripe = beginPart(mesh, fixedColour(Livery));
    constexpr int Points = 20;
    const Outline outline = superellipse(Points, 2.0);
    constexpr double X = 6850;
    constexpr double Z = -420;
    struct PodRing {
        double y;
        double radius;
    };
    constexpr std::array<PodRing, 9> Rings = {{
        {-10800, 600},
        {-10800, 960},
        {-10100, 1040},
        {-8600, 1120},
        {-2000, 1120},
        {800, 1060},
        {1900, 880},
        {2700, 560},
        {3150, 220},
    }};
    std::vector<Ring> rings;
    for (const PodRing& r : Rings) {
        rings.push_back(placeOutline(outline, {X, r.y, Z}, AxisX, r.radius, AxisZ, r.radius));
    }
    rings.push_back({{X, 3350, Z}});
    // The nozzle ring at the back, a dark rim round the glow, stripes along the outer side and
    // underneath over the pod's straight middle, and a painted nose; the mirrored port pod keeps
    // its stripe outside.
    const auto partOf = [&](int band, int segment) {
        const double angle = segmentMiddleDegrees(segment, Points, 0);
        if (band == 0) {
            return nozzle;
        }
        const bool striped = isWithin(angle, 0, 40) || isWithin(angle, 270, 20);
        if ((band >= 3 && band <= 5 && striped) || band >= 7) {
            return stripe;
        }
        return body;
    };
    loft(mesh, partOf, rings, Cap::Flat, Cap::Open, glow, -1);
    mirrorParts(mesh, {body, nozzle, glow, stripe}, MirrorAxis::X);
}

// The deck plate: a slab on the hull's back whose top is a 5 by 2 grid of panels (20
// triangles, all in one plane), the last records of the model, with the chevron on top.
constexpr double DeckTop = 2120;
constexpr double DeckBottom = 1500;
constexpr double DeckHalfWidth = 1800;
constexpr double DeckRear = -5000;
constexpr double DeckFront = -800;

void addMarking(Mesh& mesh) {
    const int paint = beginPart(mesh, overlay(), Layer::Marking);
    const std::array<std::array<double, 2>, 4> arm = {{
        {-1500, -4300},
        {-820, -4300},
        {0, -2650},
        {0, -1450},
    }};
    std::vector<int> left;
    std::vector<int> right;
    for (const auto& [x, y] : arm) {
        left.push_back(addVertex(mesh, {x, y, DeckTop}));
    }
    for (const auto& [x, y] : arm) {
        right.push_back(addVertex(mesh, {-x, y, DeckTop}));
    }
    addPolygon(mesh, paint, left);
    addPolygon(mesh, paint, {right[3], right[2], right[1], right[0]});
}

void addDeck(Mesh& mesh) {
    const int top = beginPart(mesh, flat(), Layer::UnderMarking);
    const int side = beginPart(mesh, flat());
    constexpr int Columns = 5;
    constexpr int Rows = 2;
    std::array<std::array<int, Rows + 1>, Columns + 1> grid{};
    for (int i = 0; i <= Columns; ++i) {
        for (int j = 0; j <= Rows; ++j) {
            const double x = -DeckHalfWidth + 2 * DeckHalfWidth * i / Columns;
            const double y = DeckRear + (DeckFront - DeckRear) * j / Rows;
            grid[i][j] = addVertex(mesh, {x, y, DeckTop});
        }
    }
    for (int i = 0; i < Columns; ++i) {
        for (int j = 0; j < Rows; ++j) {
            addPolygon(mesh, top, {grid[i][j], grid[i + 1][j], grid[i + 1][j + 1], grid[i][j + 1]});
        }
    }
    // The rim, counter-clockwise seen from above, and a skirt from it down into the hull.
    std::vector<int> rim;
    for (int i = 0; i < Columns; ++i) {
        rim.push_back(grid[i][0]);
    }
    for (int j = 0; j < Rows; ++j) {
        rim.push_back(grid[Columns][j]);
    }
    for (int i = Columns; i > 0; --i) {
        rim.push_back(grid[i][Rows]);
    }
    for (int j = Rows; j > 0; --j) {
        rim.push_back(grid[0][j]);
    }
    std::vector<int> foot;
    for (int v : rim) {
        const Vec3 p = mesh.vertices[v];
        // The skirt leans out a little, so that its sides catch the light like a bevel.
        foot.push_back(
            addVertex(mesh, {p.x * 1.08, DeckRear + (p.y - DeckRear) * 1.0, DeckBottom}));
    }
    for (std::size_t k = 0; k < rim.size(); ++k) {
        const std::size_t next = (k + 1) % rim.size();
        addQuad(mesh, side, foot[k], foot[next], rim[next], rim[k]);
    }
}

void addTower(Mesh& mesh) {
    const int plating = beginPart(mesh, flat());
    const int windows = beginPart(mesh, fixedColour(Green));
    block(mesh, plating, {0, -9800, 1400}, {0, -9600, 2650}, AxisX, AxisY, {1400, 1900},
          {950, 1300});
    block(mesh, plating, {0, -9300, 2650}, {0, -9300, 3150}, AxisX, AxisY, {1500, 900},
          {1350, 700});
    block(mesh, windows, {0, -8520, 2860}, {0, -8520, 2990}, AxisX, AxisY, {1200, 90}, {1150, 90});
    block(mesh, plating, {0, -10600, 3150}, {0, -10900, 3500}, AxisX, AxisY, {90, 260}, {60, 200});
}

// Two armoured prongs reaching forward from the wing roots either side of the bow, with a
// fin on each engine pod: they give the carrier its forked outline from above.
void addProngs(Mesh& mesh) {
    const int armour = beginPart(mesh, flat());
    const Outline hexagon = superellipse(6, 2.0);
    struct Section {
        double y;
        double halfWidth;
        double halfHeight;
        double x;
    };
    constexpr std::array<Section, 4> Sections = {{
        {-3000, 820, 650, 4700},
        {2600, 760, 600, 4700},
        {6200, 560, 470, 4550},
        {8300, 240, 220, 4350},
    }};
    std::vector<Ring> rings;
    for (const Section& s : Sections) {
        rings.push_back(
            placeOutline(hexagon, {s.x, s.y, -520}, AxisX, s.halfWidth, AxisZ, s.halfHeight));
    }
    rings.push_back({{4300, 9000, -520}});
    loft(mesh, armour, rings, Cap::Flat, Cap::Open);

    const int fin = beginPart(mesh, flat());
    auto finSection = [](double z, double yLead, double chord, double thickness) {
        return Ring{{6850, yLead, z},
                    {6850 - thickness, yLead - 0.35 * chord, z},
                    {6850, yLead - chord, z},
                    {6850 + thickness, yLead - 0.35 * chord, z}};
    };
    loft(mesh, fin,
         {finSection(400, -5200, 5600, 160), finSection(2200, -8300, 2600, 110),
          finSection(2600, -9100, 1700, 90)},
         Cap::Flat, Cap::Flat);
    mirrorParts(mesh, {armour, fin}, MirrorAxis::X);
}

// The keel, a narrow warm white bar under the belly: seen from below, the ship's spine.
void addKeel(Mesh& mesh) {
    const int plating = beginPart(mesh, fixedColour(Window));
    block(mesh, plating, {0, -11500, -2750}, {0, 2500, -2500}, AxisX, AxisZ, {700, 500},
          {500, 400});
}

// Armoured sponsons along the flanks, and green running lights at the tips of the prongs.
void addFlankDetails(Mesh& mesh) {
    const int plating = beginPart(mesh, flat());
    const int lights = beginPart(mesh, fixedColour(Green));
    block(mesh, plating, {3650, -10400, -350}, {3450, -1400, -300}, AxisX, AxisZ, {420, 760},
          {260, 520});
    block(mesh, lights, {4320, 8700, -520}, {4300, 9150, -520}, AxisX, AxisZ, {90, 90}, {60, 60});
    mirrorParts(mesh, {plating, lights}, MirrorAxis::X);
}

}  // namespace

Mesh buildShipB() {
    Mesh mesh;
    addMarking(mesh);
    addHull(mesh);
    addWings(mesh);
    addPods(mesh);
    addTower(mesh);
    addKeel(mesh);
    addProngs(mesh);
    addFlankDetails(mesh);
    addDeck(mesh);
    return mesh;
}

}  // namespace models
