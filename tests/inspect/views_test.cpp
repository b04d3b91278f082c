// The renderer's views of real frames of the scene: what each one shows, that looking changes
// nothing the demo draws next, and the names the options and keys use.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "data/embedded.h"
#include "inspect/inspect.h"
#include "music/card.h"

namespace platform {
// It sits in Rgb8's own namespace because argument-dependent lookup has to find it from inside the
// templates of GoogleTest. In the unnamed namespace below, EXPECT_EQ on two colours would not see
// it.
bool operator==(const Rgb8& a, const Rgb8& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}
}  // namespace platform

namespace {

using inspect::View;
using inspect::ViewChoice;
// 74880 pixels, the top 234 rows. The page has 76800, so the last six rows, 1920 pixels, are the
// text line and have no depth entries.
constexpr std::size_t SceneArea = 320 * 234;

// For a refused text only isValid is compared; the view and triangles of such a row are fillers.
struct ViewCase {
    const char* text;
    bool isValid;
    View view;
    std::uint32_t triangles;
};
// Only "triangles" takes a number, after a colon or a space, and it must have one. The number has
// to be all digits to the end, and names are matched with their case.
const ViewCase ViewCases[] = {
    {"picture", true, View::Picture, 0},
    {"depth", true, View::Depth, 0},
    {"wireframe", true, View::Wireframe, 0},
    {"overdraw", true, View::Overdraw, 0},
    {"layers", true, View::Layers, 0},
    {"triangles:12", true, View::Triangles, 12},
    {"triangles 0", true, View::Triangles, 0},
    {"palette", true, View::Palette, 0},
    {"triangles", false, View::Picture, 0},
    {"triangles:", false, View::Picture, 0},
    {"triangles:-1", false, View::Picture, 0},
    {"triangles:1x", false, View::Picture, 0},
    {"depth:3", false, View::Picture, 0},
    {"Depth", false, View::Picture, 0},
    {"", false, View::Picture, 0},
    {"voices", true, View::Voices, 0},
};

TEST(ViewNames, ParseEveryViewAndRefuseTheRest) {
    for (const ViewCase& c : ViewCases) {
        SCOPED_TRACE(c.text);
        const auto choice = platform::parseView(c.text);
        ASSERT_EQ(choice.has_value(), c.isValid);
        if (c.isValid) {
            EXPECT_EQ(choice->view, c.view);
            EXPECT_EQ(choice->triangles, c.triangles);
        }
    }
    // Layer names join into a bit mask. A trailing comma is refused, as it leaves an empty name
    // behind it.
    EXPECT_EQ(platform::parseLayers("stars,ships"), render::StarsLayer | render::ShipsLayer);
    EXPECT_EQ(platform::parseLayers("text"), render::TextLayer);
    EXPECT_EQ(platform::parseLayers("stars,sun,planets,ships,text"), render::AllLayers);
    EXPECT_FALSE(platform::parseLayers("stars,"));
    EXPECT_FALSE(platform::parseLayers("moons"));
    // Key 1 stands for the first enumerator and key k for View(k - 1), so inserting or reordering
    // a View moves the keys as well.
    for (int key = 1; key <= inspect::ViewCount; ++key) {
        EXPECT_EQ(platform::viewName(platform::viewOfKey(key, {}).view),
                  platform::viewName(static_cast<View>(key - 1)));
    }
}

// The scene and the renderer as a run leaves them after `steps` frames, with the last frame's
// page and depth buffer.
struct Frames {
    scene::Scene scene;
    std::unique_ptr<render::Renderer> renderer = std::make_unique<render::Renderer>();
    std::vector<std::uint8_t> page = std::vector<std::uint8_t>(320 * 240);
    std::vector<std::uint16_t> depth = std::vector<std::uint16_t>(SceneArea);
    std::vector<std::uint8_t> palette = std::vector<std::uint8_t>(768);

    // EXPECT is used since the ASSERT macros return from the function, which a constructor doesn't
    // allow; a failed load is reported, but the constructor carries on.
    Frames() {
        EXPECT_TRUE(scene::loadScene(scene) && render::prepareRenderer(*renderer));
        scene::initScene(scene);
        const auto levels = data::embeddedFile("palette.bin");
        // std::copy does not grow its target, so the 768 bytes reserved above, three for each of
        // 256 colours, must be enough for the file.
        std::copy(levels.begin(), levels.end(), palette.begin());
        // A text line under the scene, as a later pass has it.
        std::fill(page.begin() + SceneArea, page.end(), std::uint8_t{1});
    }
    // Runs forwards only: a step at or before the current tick draws nothing and leaves page and
    // depth as they are. Calling it with rising steps continues the same run.
    void runTo(std::uint32_t step) {
        while (scene::cameraTick(scene) < step) {
            scene::updateScene(scene);
            // Only the scene's rows are cleared, which keeps the text line filled by the
            // constructor. Depth goes back to 0xFFFF, the farthest value, so that everything drawn
            // is nearer.
            std::fill_n(page.begin(), SceneArea, std::uint8_t{0});
            std::fill(depth.begin(), depth.end(), std::uint16_t{0xFFFF});
            render::renderSceneInto(*renderer, scene, {page, depth});
        }
    }
    // Holds pointers to this object's renderer and scene, so the result must not outlive it. The
    // tests ask for a new one at each call.
    inspect::FrameState state() const { return {{page, palette}, renderer.get(), &scene, depth}; }
};

// Turns palette indices into colours the way the platform does, giving the tests a reference
// picture that does not pass through the Inspector.
std::vector<platform::Rgb8> widened(const Frames& frames, std::span<const std::uint8_t> pixels) {
    const platform::Colours colours = platform::widenPalette(frames.palette);
    std::vector<platform::Rgb8> out;
    for (const std::uint8_t index : pixels) {
        out.push_back(colours[index]);
    }
    return out;
}

// Compares only the length both have in common; a missing tail is not counted as a difference.
int differences(std::span<const platform::Rgb8> a, std::span<const platform::Rgb8> b) {
    int count = 0;
    for (std::size_t at = 0; at < std::min(a.size(), b.size()); ++at) {
        count += a[at] == b[at] ? 0 : 1;
    }
    return count;
}

// At a frame of each ship: the picture is the frame, all of its triangles are the picture, none
// of them is the frame without ships, and the depth view is brighter where the buffer is nearer.
TEST(Views, ShowTheFrameItsTrianglesAndItsDepth) {
    for (const std::uint32_t step : {650u, 2400u}) {
        SCOPED_TRACE(step);
        Frames frames;
        frames.runTo(step);
        inspect::Inspector inspector;
        auto pixels = std::make_unique<platform::ViewPixels>();
        std::string caption;
        const inspect::ViewImage image{*pixels, caption};
        const auto picture = widened(frames, frames.page);

        inspector.drawView({View::Picture}, frames.state(), image);
        EXPECT_EQ(differences(image.pixels, picture), 0);

        const std::uint32_t count = inspector.trianglesOf(frames.state());
        // A fair number of triangles is required first, as with none at all the comparisons below
        // would hold without showing anything.
        ASSERT_GT(count, 100u);
        inspector.drawView({.view = View::Triangles, .triangles = count}, frames.state(), image);
        EXPECT_EQ(differences(image.pixels, picture), 0);
        inspector.drawView({.view = View::Triangles, .triangles = 0}, frames.state(), image);
        // A copy, because the next drawView overwrites the pixels that image refers to.
        const std::vector<platform::Rgb8> none(image.pixels.begin(), image.pixels.end());
        // The ship is removed in two ways, by a triangle limit of 0 and by leaving its layer out
        // of the mask, and both must give the same picture.
        inspector.drawView(
            {.view = View::Layers,
             .layers = static_cast<std::uint8_t>(render::AllLayers & ~render::ShipsLayer)},
            frames.state(), image);
        EXPECT_EQ(differences(image.pixels, none), 0);
        // Guards the equalities above: if the ship covered no pixels, they would all hold
        // trivially.
        EXPECT_GT(differences(none, picture), 1000) << "the ship shows";

        inspector.drawView({View::Depth}, frames.state(), image);
        const auto nearest = std::min_element(frames.depth.begin(), frames.depth.end());
        // Pixels nothing was drawn on still hold 0xFFFF and would win as the farthest. The
        // comparison counts them as 0, so between 0xFFFF and 0x4000 the drawn 0x4000 is chosen.
        const auto farthest = std::max_element(
            frames.depth.begin(), frames.depth.end(),
            [](auto a, auto b) { return (a == 0xFFFF ? 0 : a) < (b == 0xFFFF ? 0 : b); });
        // The depth buffer and the picture have the same 320-pixel rows, so one index serves for
        // both.
        const auto at = [&](auto it) {
            return static_cast<std::size_t>(it - frames.depth.begin());
        };
        EXPECT_EQ(image.pixels[at(nearest)].red, 255);
        EXPECT_LT(image.pixels[at(farthest)].red, 100);
        // SceneArea + 5 is row 234, column 5: below the depth buffer, where the depth view must
        // keep the picture's own colour.
        EXPECT_EQ(image.pixels[SceneArea + 5], picture[SceneArea + 5]) << "the text line";
    }
}

// The wireframe draws the drawn faces' edges and the culled ones' in another colour; the
// overdraw view colours exactly the pixels the ship wrote.
TEST(Views, WireframeAndOverdrawShowTheShipsTriangles) {
    Frames frames;
    frames.runTo(650);
    inspect::Inspector inspector;
    auto pixels = std::make_unique<platform::ViewPixels>();
    std::string caption;
    const inspect::ViewImage image{*pixels, caption};
    inspector.drawView({View::Wireframe}, frames.state(), image);
    int drawnEdges = 0;
    int culledEdges = 0;
    // Edges are recognised by their exact colours, green for drawn faces and red for culled ones,
    // so a change of either colour in the wireframe view has to be repeated here.
    for (std::size_t at = 0; at < SceneArea; ++at) {
        drawnEdges += image.pixels[at] == platform::Rgb8{90, 255, 120} ? 1 : 0;
        culledEdges += image.pixels[at] == platform::Rgb8{200, 40, 40} ? 1 : 0;
    }
    EXPECT_GT(drawnEdges, 200);
    EXPECT_GT(culledEdges, 0);
    EXPECT_NE(image.caption.find("SHIP A"), std::string::npos) << image.caption;

    inspector.drawView({View::Overdraw}, frames.state(), image);
    EXPECT_GT(inspector.lastPixelWrites(), 0u);
    // The caption must carry the same count that the inspector reports for this drawing, so it is
    // read after drawView and before another view is drawn.
    EXPECT_NE(image.caption.find(std::to_string(inspector.lastPixelWrites()) + " WRITES"),
              std::string::npos)
        << image.caption;
}

// Looking at every view of a frame leaves the next frames as they would have been.
TEST(Views, LookingChangesNothingTheDemoDrawsNext) {
    // Two separate runs of the same scene: one is looked at, the other only stepped, and it serves
    // as the reference.
    Frames looked;
    Frames plain;
    inspect::Inspector inspector;
    auto pixels = std::make_unique<platform::ViewPixels>();
    std::string caption;
    const inspect::ViewImage image{*pixels, caption};
    // Five stops, 1890 to 2010. What a look at 1890 disturbs in the scene or the renderer would
    // show in the frames up to 1920, where the pages and depths are compared again.
    for (std::uint32_t step = 1890; step <= 2010; step += 30) {
        looked.runTo(step);
        plain.runTo(step);
        for (int key = 1; key <= inspect::ViewCount; ++key) {
            // One layer and seven triangles make the layer and triangle views draw less than the
            // frame, so a limit left set in the renderer would be missed from the next frame.
            inspector.drawView(
                platform::viewOfKey(key, {.layers = render::PlanetsLayer, .triangles = 7}),
                looked.state(), image);
        }
        // Compared after the looking, so this also catches a view that writes into the frame's own
        // page or depth buffer.
        ASSERT_EQ(looked.page, plain.page) << "frame " << step;
        ASSERT_EQ(looked.depth, plain.depth) << "frame " << step;
    }
}

TEST(Views, PaletteViewNamesItsEntries) {
    Frames frames;
    inspect::Inspector inspector;
    auto pixels = std::make_unique<platform::ViewPixels>();
    std::string caption;
    const inspect::ViewImage image{*pixels, caption};
    inspector.drawView({View::Palette}, frames.state(), image);
    const platform::Colours colours = platform::widenPalette(frames.palette);
    for (const int entry : {0, 15, 40, 100, 200, 231, 255}) {
        SCOPED_TRACE(entry);
        // The entries lie in a 16 by 16 grid of cells 20 wide and 14 high, and the point is 5
        // pixels inside the cell. Entry 40 is column 8, row 2, so x = 165 and y = 33.
        const int x = (entry % 16) * 20 + 5;
        const int y = (entry / 16) * 14 + 5;
        EXPECT_EQ(inspect::paletteEntryAt(x, y), entry);
        EXPECT_EQ(image.pixels[static_cast<std::size_t>(y * 320 + x)],
                  colours[static_cast<std::size_t>(entry)]);
    }
    // The grid ends after 16 * 14 = 224 rows, so row 230 belongs to no entry.
    EXPECT_EQ(inspect::paletteEntryAt(5, 230), -1);
    // The 24 characters are exactly the expected text; what follows the colon is not compared.
    EXPECT_EQ(inspect::describePaletteEntry({frames.page, frames.palette}, 40).substr(0, 24),
              "entry 40, ship B's ramp:");
}

}  // namespace

namespace {

// The voice panel names the song's place and draws each voice's scope, a muted one dimmed.
TEST(Views, VoicePanelShowsTheSongsPlaceAndEachVoice) {
    auto card = std::make_unique<music::Card>();
    card->voices[0].control = 0;  // playing
    card->voices[0].frequency = 0x0400;
    // The volume sits in the upper 12 bits of the word: 4095, the largest such value, becomes
    // 0xFFF0.
    card->voices[0].volume = 4095 << 4;
    auto scopes = std::make_unique<platform::VoiceScopes>();
    for (int k = 0; k < platform::VoiceScopes::Frames; ++k) {
        // A square wave with a period of 64 samples, 32 high and 32 low. Both voices get the same
        // one, so that muting is what sets their scopes apart.
        const auto sample = static_cast<std::int16_t>(k % 64 < 32 ? 8000 : -8000);
        scopes->samples[0][static_cast<std::size_t>(k)] = sample;
        scopes->samples[1][static_cast<std::size_t>(k)] = sample;
    }
    // Page, scene and renderer stay at their defaults; the panel has to manage with the card, the
    // tick, the scopes and the mute mask.
    inspect::FrameState frame;
    frame.card = card.get();
    frame.musicTick = 1470;
    frame.scopes = scopes.get();
    // Bit k mutes voice k, so this is voice 1 alone.
    frame.mutedVoices = 1u << 1;
    auto pixels = std::make_unique<platform::ViewPixels>();
    std::string caption;
    inspect::drawVoicePanel(frame, 5, *pixels, caption);
    EXPECT_EQ(caption, "BAR 11 BEAT 2  TICK 1470  THEME");
    // Counts one colour in a strip 64 columns wide and 16 rows high from `top`, the part of a
    // voice's row where its scope is drawn.
    const auto countIn = [&](int top, platform::Rgb8 colour) {
        int count = 0;
        for (int y = top; y < top + 16; ++y) {
            for (int x = 14; x < 78; ++x) {
                count += (*pixels)[static_cast<std::size_t>(y * 320 + x)] == colour ? 1 : 0;
            }
        }
        return count;
    };
    // 228 / 14 is 16 in whole numbers, the height of the strip countIn looks at. Voice 0 is
    // counted in rows 12 to 27 and voice 1 in rows 28 to 43, with no overlap.
    const int rowHeight = (240 - 12) / 14;
    EXPECT_GT(countIn(12, {90, 255, 120}), 64) << "voice 0's square wave, two rows a column";
    EXPECT_EQ(countIn(12 + rowHeight, {90, 255, 120}), 0) << "voice 1 is muted";
    EXPECT_GT(countIn(12 + rowHeight, {90, 90, 90}), 64);
}

}  // namespace
