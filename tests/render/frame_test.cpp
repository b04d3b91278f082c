// The frame's decisions and the background: depth order, whole-object culling, planet discs,
// stars and the sun.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "data/embedded.h"
#include "render/background.h"
#include "render/scene_order.h"

namespace {

using render::Vec3;

render::SlotView inFront(Vec3 view) {
    return {view, true, false};
}

TEST(Frame, DepthOrderIsFarToNearWithTiesInSlotOrder) {
    render::FrameViews views{};
    views[2] = inFront({0, 0, 50000});
    views[3] = inFront({0, 0, 90000});
    views[5] = inFront({0, 0, 50000});
    views[6] = inFront({0, 0, 0});  // at depth 0: never taken
    views[7] = inFront({0, 0, 80000});
    views[7].isInFront = false;
    views[8] = inFront({0, 0, 95000});
    views[8].isDrawn = true;  // taken already
    std::vector<int> order;
    for (int slot = render::nextToDraw(views); slot >= 0; slot = render::nextToDraw(views)) {
        order.push_back(slot);
        views[static_cast<std::size_t>(slot)].isDrawn = true;
    }
    EXPECT_EQ(order, (std::vector<int>{3, 2, 5}));
}

TEST(Frame, WholeObjectCulling) {
    struct Case {
        Vec3 view;
        bool kept;
    };
    const Case cases[] = {
        {{0, 0, 9999}, false},          {{0, 0, 10000}, true},
        {{40000, 0, 10000}, true},      {{40003, 0, 10000}, true},  // |x| / 4 = z, shifted
        {{40004, 0, 10000}, false},     {{0, -40004, 10000}, false},
        {{-40000, 40000, 10000}, true}, {{INT32_MIN, 0, 10000}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.view[0] << ", " << c.view[1] << ", " << c.view[2]);
        EXPECT_EQ(render::isInsideViewCone(c.view), c.kept);
    }
}

TEST(Frame, PlanetDiscs) {
    struct Case {
        Vec3 view;
        std::int32_t link;
        int cx, cy, r;
    };
    const Case cases[] = {
        {{0, 0, 100000}, 12800000, 160, 117, 128},
        {{0, 0, 10000}, 241 * 10000, 160, 117, 240},  // clamped
        {{0, 0, 10000}, 240 * 10000 + 9999, 160, 117, 240},
        {{0, 0, 20000}, 19999, 160, 117, 0},  // farther than its link: radius 0
        {{-1000, 2000, 10000}, 2560000, 160 - 25, 117 + 51, 256 > 240 ? 240 : 256},
        {{4000000, -4000000, 1000000}, -1, 160 + 1024, 117 - 1024, 240},  // link as unsigned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.view[0] << ", " << c.view[1] << ", " << c.view[2]);
        const render::PlanetDisc disc = render::planetDisc(c.view, c.link);
        EXPECT_EQ(disc.centreX, c.cx);
        EXPECT_EQ(disc.centreY, c.cy);
        EXPECT_EQ(disc.radius, c.r);
    }
}

struct Page {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(320 * 240, 0);
    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * 320 + x)]; }
    int count(std::uint8_t colour) const {
        return static_cast<int>(std::count(pixels.begin(), pixels.end(), colour));
    }
};

TEST(Frame, StarsNearTheSideAndAtTheEdges) {
    // Identity camera: stars are projected as they stand. Unused records point along x (z' 0).
    render::StarTable stars;
    stars.fill({16384, 0, 0, 2});
    stars[0] = {0, 0, 128, 3};         // skipped
    stars[1] = {0, 0, -128, 4};        // skipped
    stars[2] = {20, 0, 129, 5};        // 256 * 20 / 129 = 39
    stars[3] = {-20, 0, -129, 6};      // mirrored to (20, 0, 129)... drawn after, same pixel
    stars[4] = {159, 10, 256, 7};      // column 319
    stars[5] = {160, 20, 256, 8};      // column 320: not drawn
    stars[6] = {-40, 116, 256, 9};     // row 233
    stars[7] = {-50, 117, 256, 10};    // row 234: not drawn
    stars[8] = {-160, -117, 256, 11};  // column 0, row 0
    render::CameraRotation identity;
    raster::CircleTable circle;
    Page page;
    const Vec3 light = render::drawBackground(page.pixels, identity, stars, circle);
    EXPECT_EQ(page.at(160 + 39, 117), 6);
    EXPECT_EQ(page.count(5), 0);
    EXPECT_EQ(page.count(3) + page.count(4), 0);
    EXPECT_EQ(page.at(319, 127), 7);
    EXPECT_EQ(page.count(8), 0);
    EXPECT_EQ(page.at(120, 233), 9);
    EXPECT_EQ(page.count(10), 0);
    EXPECT_EQ(page.at(0, 0), 11);
    EXPECT_EQ(page.count(2), 0);
    // The sun lies behind this camera: no disc, but the light vector is still set.
    EXPECT_EQ(light, render::SunDirection);
    EXPECT_EQ(page.count(render::SunColour), 0);
}

// Stars with any 16-bit components, under cameras with any factors of at most 16384, land
// where rotating and projecting each star on its own puts them; the sun is drawn as for one.
TEST(Frame, StarsLandWhereTheOneStarFormulaPutsThem) {
    std::mt19937 random(20261220);
    std::uniform_int_distribution<int> component(-32768, 32767);
    std::uniform_int_distribution<int> factor(-16384, 16384);
    const std::int32_t extremes[] = {-16384, 16384};
    int shownStars = 0;
    for (int trial = 0; trial < 60; ++trial) {
        render::CameraRotation camera;
        for (std::int32_t* f : {&camera.sinAlpha, &camera.cosAlpha, &camera.sinBeta,
                                &camera.cosBeta, &camera.sinGamma, &camera.cosGamma}) {
            // The first trials take the largest factors, where the products are largest.
            *f = trial < 4 ? extremes[(trial + (f - &camera.sinAlpha)) % 2] : factor(random);
        }
        render::StarTable stars;
        for (std::size_t i = 0; i < stars.size(); ++i) {
            const auto pick = [&] {
                return static_cast<std::int16_t>(trial < 4 ? (i % 2 == 0 ? -32768 : 32767)
                                                           : component(random));
            };
            stars[i] = {pick(), pick(), pick(), static_cast<std::uint8_t>(i + 1)};
            // A share of them straight ahead, so that many land on the screen.
            if (i % 3 == 0 && trial >= 4) {
                stars[i].z = static_cast<std::int16_t>(camera.cosAlpha < 0 ? -32000 : 32000);
            }
        }
        Page expected;
        for (const render::Star& star : stars) {
            Vec3 v = render::rotateToCamera(camera, {star.x, star.y, star.z});
            if (v[2] < 0) {
                v = {-v[0], -v[1], -v[2]};
            }
            if (v[2] <= 128) {
                continue;
            }
            const int column = 256 * v[0] / v[2] + 160;
            const int row = 256 * v[1] / v[2] + 117;
            if (column >= 0 && column < 320 && row >= 0 && row < 234) {
                expected.pixels[static_cast<std::size_t>(row * 320 + column)] = star.colour;
                ++shownStars;
            }
        }
        raster::CircleTable circle;
        const Vec3 sun = render::rotateToCamera(camera, render::SunDirection);
        if (sun[2] > 128) {
            render::drawSun(expected.pixels, circle, 256 * sun[0] / sun[2] + 160,
                            256 * sun[1] / sun[2] + 117);
        }
        Page page;
        EXPECT_EQ(render::drawBackground(page.pixels, camera, stars, circle), sun);
        ASSERT_EQ(page.pixels, expected.pixels) << "trial " << trial;
    }
    // Enough of them on the screen for the comparison to mean something.
    EXPECT_GT(shownStars, 1000);
}

TEST(Frame, SunDiscRows) {
    Page page;
    raster::CircleTable circle;
    render::drawSun(page.pixels, circle, 160, 117);
    const int widths[] = {5, 9, 11, 13, 13, 15, 15, 15, 15, 15, 13, 13, 11, 9, 5};
    for (int j = -7; j <= 7; ++j) {
        SCOPED_TRACE(j);
        int width = 0;
        for (int x = 0; x < 320; ++x) {
            width += page.at(x, 117 + j) == render::SunColour ? 1 : 0;
        }
        EXPECT_EQ(width, widths[j + 7]);
        EXPECT_EQ(page.at(160, 117 + j), render::SunColour);
    }
    EXPECT_EQ(page.count(render::SunColour), 177);
}

TEST(Frame, SunIsClippedAtEveryEdge) {
    struct Case {
        int cx, cy;
        int pixels;  // lit pixels left after clipping
    };
    const Case cases[] = {
        // Seven pixels out, only the disc's widest rows (or columns) reach the edge.
        {-7, 117, 5}, {-8, 117, 0}, {326, 117, 5}, {327, 117, 0},
        {160, -7, 5}, {160, -8, 0}, {160, 240, 5}, {160, 241, 0},  // row 233 is the last
        {0, 0, 52},  // a quarter of the disc with its two half axes: 8+8+8+7+7+6+5+3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cx << ", " << c.cy);
        Page page;
        raster::CircleTable circle;
        render::drawSun(page.pixels, circle, c.cx, c.cy);
        EXPECT_EQ(page.count(render::SunColour), c.pixels);
        for (int x = 0; x < 320; ++x) {
            for (int y = 234; y < 240; ++y) {
                ASSERT_EQ(page.at(x, y), 0) << "text line touched at " << x << ", " << y;
            }
        }
    }
}

TEST(Frame, BuiltInStarTableLoads) {
    render::StarTable stars;
    ASSERT_TRUE(render::loadStars(stars, data::embeddedFile("stars.bin")));
    EXPECT_EQ(stars[1].x, -10625);
    EXPECT_EQ(stars[1].colour, 1);
    EXPECT_FALSE(render::loadStars(stars, data::embeddedFile("stars.bin").first(8)));
}

}  // namespace
