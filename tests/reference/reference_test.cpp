// Runs the program's scene and renderer side by side with the reference of this folder and
// compares every frame index for index, and the object table after every step.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "display/display.h"
#include "reference/reference.h"
#include "render/render.h"
#include "scene/scene.h"

namespace {

using reference::Columns;
using reference::SceneRows;

constexpr int SecondPassFrames = 200;  // the pass start again, back to model A

// --- The reference against facts stated outright, so that it is not only checked against the
// program it is meant to check.

struct AngleCase {
    std::int32_t y, x;
    int angle;
};
constexpr AngleCase AngleCases[] = {
    {0, 0, 0},   {1, 0, 512},  {0, -1, 1024},  {-1, 0, 1536},
    {1, 1, 254}, {1, -1, 770}, {-1, -1, 1278}, {-1, 1, 1794},
};

TEST(Reference, TrigonometryGivesTheStatedValues) {
    auto world = std::make_unique<reference::World>();
    ASSERT_TRUE(reference::loadWorld(*world));
    for (const AngleCase& c : AngleCases) {
        SCOPED_TRACE(testing::Message() << "arcTan2(" << c.y << ", " << c.x << ")");
        EXPECT_EQ(reference::arcTan2(world->trig, c.y, c.x), c.angle);
    }
    EXPECT_EQ(reference::sine(world->trig, -1), -50);
    EXPECT_EQ(reference::cosine(world->trig, 2047), 16384);
    // A ratio of exactly one stops short of 45 degrees; a ratio that hits an entry finds it.
    EXPECT_EQ(reference::tangentIndex(world->trig, 7, 7), 254);
    EXPECT_EQ(reference::tangentIndex(world->trig, world->trig.tangent[100], 32768), 100);
    const reference::Pair up = reference::rotate2D(0, -10000, 3, 16383);
    EXPECT_EQ(up.first, -((-10000 * 3) >> 14));
}

TEST(Reference, CircleAndSmallTriangleHaveTheStatedShapes) {
    auto world = std::make_unique<reference::World>();
    reference::buildCircleTable(*world, 7);
    const int halfWidths[8] = {7, 7, 7, 6, 6, 5, 4, 2};
    for (int j = 0; j <= 7; ++j) {
        EXPECT_EQ(world->circle[static_cast<std::size_t>(7 + j)], halfWidths[j]) << j;
        EXPECT_EQ(world->circle[static_cast<std::size_t>(7 - j)], halfWidths[j]) << -j;
    }

    reference::Frame frame;
    reference::clearFrame(frame);
    reference::drawTriangle(*world, frame,
                            {{{10, 10, 1000, 17}, {50, 30, 1000, 17}, {30, 60, 1000, 17}}}, 17);
    int first = Columns, last = -1, lastColumnPixels = 0, lastColumnRow = -1;
    for (int y = 0; y < SceneRows; ++y) {
        for (int x = 0; x < Columns; ++x) {
            const std::uint8_t pixel = frame.pixels[static_cast<std::size_t>(y * Columns + x)];
            if (pixel == 0) {
                continue;
            }
            EXPECT_EQ(pixel, 17);
            first = std::min(first, x);
            last = std::max(last, x);
            if (x == 50) {
                ++lastColumnPixels;
                lastColumnRow = y;
            }
        }
    }
    EXPECT_EQ(first, 11);
    EXPECT_EQ(last, 50);
    EXPECT_EQ(lastColumnPixels, 1);
    EXPECT_EQ(lastColumnRow, 29);
}

// --- The side-by-side run.

struct Program {
    std::unique_ptr<render::Renderer> renderer = std::make_unique<render::Renderer>();
    scene::Scene scene;
    std::unique_ptr<display::Display> display = std::make_unique<display::Display>();
    std::vector<std::uint16_t> depth = std::vector<std::uint16_t>(display::DepthEntries);
};

std::string describe(const std::array<std::int32_t, 3>& v) {
    std::ostringstream text;
    text << "(" << v[0] << ", " << v[1] << ", " << v[2] << ")";
    return text.str();
}

// The first difference between the two object tables, or an empty text. The program keeps
// the renderer's camera-space positions and marks (flags bits 6 and 7) out of the scene's
// table: given `views`, after drawing, they are compared with the reference's; before, only
// the rest of the table is.
std::string compareObjects(const reference::World& world, const scene::Scene& scene,
                           const render::FrameViews* views) {
    if (world.followed != scene.followedObject) {
        return "FollowedObject " + std::to_string(world.followed) + " vs " +
               std::to_string(scene.followedObject);
    }
    for (int slot = 0; slot < reference::Slots; ++slot) {
        const reference::Object& mine = world.objects[static_cast<std::size_t>(slot)];
        const scene::SceneObject& theirs = scene.objects[static_cast<std::size_t>(slot)];
        std::ostringstream text;
        text << "slot " << slot << ": ";
        const std::array<std::int32_t, 3> theirPosition = theirs.position;
        const std::array<std::int32_t, 3> theirVelocity = theirs.velocity;
        const std::uint8_t marks = 0xC0;
        std::uint8_t myFlags = mine.flags;
        std::uint8_t theirFlags = theirs.flags;
        std::array<std::int32_t, 3> theirView = mine.viewPosition;
        if (views != nullptr) {
            const render::SlotView& view = (*views)[static_cast<std::size_t>(slot)];
            theirView = view.viewPosition;
            theirFlags |= (view.isInFront ? 0x40 : 0) | (view.isDrawn ? 0x80 : 0);
        } else {
            myFlags &= static_cast<std::uint8_t>(~marks);
        }
        // The ship does not use its link; its value is nobody's business.
        const bool linkCounts = (mine.flags & 0x1F) != 3;
        if (mine.position != theirPosition) {
            text << "position " << describe(mine.position) << " vs " << describe(theirPosition);
        } else if (mine.velocity != theirVelocity) {
            text << "velocity " << describe(mine.velocity) << " vs " << describe(theirVelocity);
        } else if (linkCounts && mine.link != theirs.link) {
            text << "link " << mine.link << " vs " << theirs.link;
        } else if (mine.viewPosition != theirView) {
            text << "viewPosition " << describe(mine.viewPosition) << " vs " << describe(theirView);
        } else if (mine.tick != theirs.tick) {
            text << "tick " << mine.tick << " vs " << theirs.tick;
        } else if (mine.speed != theirs.speed) {
            text << "speed " << mine.speed << " vs " << theirs.speed;
        } else if (mine.rate != theirs.rate) {
            text << "rate " << mine.rate << " vs " << theirs.rate;
        } else if (mine.angleX != theirs.angleX || mine.angleY != theirs.angleY ||
                   mine.angleZ != theirs.angleZ) {
            text << "angles " << mine.angleX << " " << mine.angleY << " " << mine.angleZ << " vs "
                 << theirs.angleX << " " << theirs.angleY << " " << theirs.angleZ;
        } else if (myFlags != theirFlags) {
            text << "flags " << int{myFlags} << " vs " << int{theirFlags};
        } else if (mine.behaviour != theirs.behaviour) {
            text << "behaviour " << int{mine.behaviour} << " vs " << int{theirs.behaviour};
        } else {
            continue;
        }
        return text.str();
    }
    return {};
}

void writePgm(const std::string& path, std::span<const std::uint8_t> pixels) {
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << Columns << " " << SceneRows << "\n255\n";
    out.write(reinterpret_cast<const char*>(pixels.data()),
              static_cast<std::streamsize>(Columns * SceneRows));
}

// The first frame difference, with both frames written beside the build; empty when equal.
std::string compareFrames(int frameNumber, std::span<const std::uint8_t> program,
                          std::span<const std::uint8_t> mine) {
    int mismatches = 0;
    int firstAt = -1;
    for (int i = 0; i < Columns * SceneRows; ++i) {
        if (program[static_cast<std::size_t>(i)] != mine[static_cast<std::size_t>(i)]) {
            if (firstAt < 0) {
                firstAt = i;
            }
            ++mismatches;
        }
    }
    if (mismatches == 0) {
        return {};
    }
    const std::string stem =
        std::string(STARWAKE_BINARY_DIR) + "/reference-frame-" + std::to_string(frameNumber);
    writePgm(stem + "-program.pgm", program);
    writePgm(stem + "-reference.pgm", mine);
    std::ostringstream text;
    text << "frame " << frameNumber << ": " << mismatches << " pixels differ; first at ("
         << firstAt % Columns << ", " << firstAt / Columns << "): program "
         << int{program[static_cast<std::size_t>(firstAt)]} << ", reference "
         << int{mine[static_cast<std::size_t>(firstAt)]} << "; frames written to " << stem
         << "-*.pgm";
    return text.str();
}

// Runs `frames` frames of the current pass through both; false at the first difference.
bool runFrames(Program& program, reference::World& world, reference::Frame& frame, int& frameNumber,
               int frames) {
    for (int i = 0; i < frames; ++i) {
        ++frameNumber;
        scene::updateScene(program.scene);
        reference::updateScene(world);
        const std::string stepped = compareObjects(world, program.scene, nullptr);
        if (!stepped.empty()) {
            ADD_FAILURE() << "after the step of frame " << frameNumber << ", " << stepped;
            return false;
        }

        display::clearFrame(*program.display);
        render::renderScene(*program.renderer, program.scene, *program.display);
        reference::clearFrame(frame);
        reference::renderScene(world, frame);

        const auto page = display::drawingPixels(*program.display).first(Columns * SceneRows);
        const std::string pictures = compareFrames(frameNumber, page, frame.pixels);
        if (!pictures.empty()) {
            ADD_FAILURE() << pictures;
            return false;
        }
        const std::string drawn = compareObjects(world, program.scene, &program.renderer->views);
        if (!drawn.empty()) {
            ADD_FAILURE() << "after drawing frame " << frameNumber << ", " << drawn;
            return false;
        }
        for (std::size_t axis = 0; axis < 3; ++axis) {
            if (world.lightVector[axis] != program.renderer->lightVector[axis]) {
                ADD_FAILURE() << "frame " << frameNumber << ": light vector differs";
                return false;
            }
        }
    }
    return true;
}

TEST(ReferenceRenderer, FramesMatchTheProgramOverAPassAndTheNextPassStart) {
    Program program;
    ASSERT_TRUE(scene::loadScene(program.scene) && render::prepareRenderer(*program.renderer));
    program.display->depth = program.depth;
    auto world = std::make_unique<reference::World>();
    ASSERT_TRUE(reference::loadWorld(*world));
    reference::Frame frame;

    int frameNumber = 0;
    scene::initScene(program.scene);
    reference::startPass(*world);
    ASSERT_TRUE(runFrames(program, *world, frame, frameNumber, static_cast<int>(scene::PassSteps)));
    // The pass ends exactly when the timeline does.
    EXPECT_EQ(scene::cameraTick(program.scene), scene::PassSteps);
    EXPECT_EQ(world->objects[0].tick, scene::PassSteps);

    scene::initScene(program.scene);
    reference::startPass(*world);
    ASSERT_TRUE(runFrames(program, *world, frame, frameNumber, SecondPassFrames));
    EXPECT_EQ(world->strayFastPixels, 0);
}

// Draws one frame of the object tables as they stand through both; the first difference.
std::string renderBoth(Program& program, reference::World& world, reference::Frame& frame,
                       int label) {
    display::clearFrame(*program.display);
    render::renderScene(*program.renderer, program.scene, *program.display);
    reference::clearFrame(frame);
    reference::renderScene(world, frame);
    const auto page = display::drawingPixels(*program.display).first(Columns * SceneRows);
    return compareFrames(label, page, frame.pixels);
}

// The built-in scene keeps the ship far enough away that no vertex reaches the viewer. Here the
// ship sits at the nearest drawn distance and turns through every heading, so that some of its
// vertices come to lie at or behind the viewer: both must drop every triangle using them.
TEST(ReferenceRenderer, ShipAtTheNearLimitMatchesTheProgram) {
    Program program;
    ASSERT_TRUE(scene::loadScene(program.scene) && render::prepareRenderer(*program.renderer));
    program.display->depth = program.depth;
    auto world = std::make_unique<reference::World>();
    ASSERT_TRUE(reference::loadWorld(*world));
    reference::Frame frame;

    for (const std::int32_t distance : {10000, 13000}) {
        for (int heading = 0; heading < 2048; heading += 16) {
            SCOPED_TRACE(testing::Message() << "distance " << distance << ", heading " << heading);
            scene::initScene(program.scene);
            reference::startPass(*world);
            scene::SceneObject& camera = program.scene.objects[0];
            scene::SceneObject& ship = program.scene.objects[2];
            camera.angleX = camera.angleY = camera.angleZ = 0;
            ship.position = {0, 0, distance};
            ship.angleX = static_cast<scene::Angle>(heading);
            world->objects[0].angleX = world->objects[0].angleY = world->objects[0].angleZ = 0;
            world->objects[2].position = {0, 0, distance};
            world->objects[2].angleX = static_cast<std::int16_t>(heading);

            const std::string pictures = renderBoth(program, *world, frame, heading);
            ASSERT_TRUE(pictures.empty()) << pictures;
        }
    }
}

// A planet farther away than its link value has a projected radius of 0 and is not drawn;
// planets just big enough for radius 1 and 2 are.
TEST(ReferenceRenderer, PlanetsOfTheSmallestRadiiMatchTheProgram) {
    Program program;
    ASSERT_TRUE(scene::loadScene(program.scene) && render::prepareRenderer(*program.renderer));
    program.display->depth = program.depth;
    auto world = std::make_unique<reference::World>();
    ASSERT_TRUE(reference::loadWorld(*world));
    reference::Frame frame;

    for (const std::int32_t link : {19999, 20000, 40000, 60000}) {
        SCOPED_TRACE(testing::Message() << "link " << link);
        scene::initScene(program.scene);
        reference::startPass(*world);
        // The camera looks along +Z; the planet of slot 3 is straight ahead at 20000.
        scene::SceneObject& camera = program.scene.objects[0];
        camera.angleX = camera.angleY = camera.angleZ = 0;
        program.scene.objects[3].position = {0, 0, 20000};
        program.scene.objects[3].link = link;
        world->objects[0].angleX = world->objects[0].angleY = world->objects[0].angleZ = 0;
        world->objects[3].position = {0, 0, 20000};
        world->objects[3].link = link;
        const std::string pictures = renderBoth(program, *world, frame, link);
        ASSERT_TRUE(pictures.empty()) << pictures;
        EXPECT_EQ(frame.pixels[117 * Columns + 160] != 0, link >= 20000);
    }
}

}  // namespace
