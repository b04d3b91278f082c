// Whole runs that look inside the demo: the views written as captures, the depth buffer as a
// 16-bit PNG, the card's voices as stems and as a table, and voices left out of the sound.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/program_run.h"
#include "render/render.h"
#include "scene/scene.h"

namespace {

using testing_support::readFile;
using testing_support::runIn;
using testing_support::scratch;

const std::string Dir = std::string(STARWAKE_SCRATCH_DIR);

// The program run in a fresh folder `name`, where its relative output names land.
testing_support::CommandRun runProgram(const std::string& name, const std::string& arguments) {
    return runIn(scratch(name), std::string(STARWAKE_EXE) + " " + arguments);
}

// A PNG's samples in the format asked for; empty when it cannot be read.
std::vector<std::uint8_t> readPng(const std::string& path, std::uint32_t format, png_uint_32& width,
                                  png_uint_32& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return {};
    }
    image.format = format;
    std::vector<std::uint8_t> samples(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, samples.data(), 0, nullptr)) {
        return {};
    }
    width = image.width;
    height = image.height;
    return samples;
}

// The 16-bit samples of a WAV written by the program (44-byte header).
std::vector<std::int16_t> wavSamples(const std::string& path) {
    const std::string bytes = readFile(path);
    std::vector<std::int16_t> samples(bytes.size() > 44 ? (bytes.size() - 44) / 2 : 0);
    std::copy_n(bytes.data() + 44, 2 * samples.size(), reinterpret_cast<char*>(samples.data()));
    return samples;
}

// The depth PNG holds the buffer's own values: those of the same frame drawn here.
TEST(ProgramInspect, DepthCaptureHoldsTheDepthBuffer) {
    const auto run = runProgram("inspect-depth",
                                "--headless --no-sound --stop-after 650 --capture-depth depth "
                                "--capture-frames 649,650");
    ASSERT_EQ(run.status, 0) << run.err;
    scene::Scene scene;
    auto renderer = std::make_unique<render::Renderer>();
    ASSERT_TRUE(scene::loadScene(scene) && render::prepareRenderer(*renderer));
    scene::initScene(scene);
    std::vector<std::uint8_t> pixels(320 * 240);
    std::vector<std::uint16_t> depth(320 * 234);
    for (int step = 1; step <= 650; ++step) {
        scene::updateScene(scene);
        std::fill(depth.begin(), depth.end(), std::uint16_t{0xFFFF});
        render::renderSceneInto(*renderer, scene, {pixels, depth});
    }
    png_uint_32 width = 0, height = 0;
    const auto samples =
        readPng(Dir + "/inspect-depth/depth/depth-00650.png", PNG_FORMAT_LINEAR_Y, width, height);
    ASSERT_EQ(width, 320u);
    ASSERT_EQ(height, 234u);
    // libpng hands linear 16-bit samples over in the machine's own order.
    std::vector<std::uint16_t> read(samples.size() / 2);
    std::copy_n(samples.data(), samples.size(), reinterpret_cast<std::uint8_t*>(read.data()));
    EXPECT_EQ(read, depth);
    EXPECT_LT(*std::min_element(read.begin(), read.end()), 0xFFFF) << "the ship is in it";
}

// The frame without its triangles is the frame without its ships; the picture view is the
// plain capture; an unknown view or layer is refused.
TEST(ProgramInspect, ViewCapturesShowWhatTheyName) {
    const std::string common = "--headless --no-sound --stop-after 650 --capture-frames 650 ";
    ASSERT_EQ(runProgram("inspect-none", common + "--capture f --view triangles:0").status, 0);
    ASSERT_EQ(
        runProgram("inspect-noship", common + "--capture f --layers stars,sun,planets,text").status,
        0);
    ASSERT_EQ(runProgram("inspect-whole", common + "--capture f --view wireframe").status, 0);
    png_uint_32 width = 0, height = 0;
    const auto none =
        readPng(Dir + "/inspect-none/f/frame-00650.png", PNG_FORMAT_RGB, width, height);
    const auto noShip =
        readPng(Dir + "/inspect-noship/f/frame-00650.png", PNG_FORMAT_RGB, width, height);
    const auto wire =
        readPng(Dir + "/inspect-whole/f/frame-00650.png", PNG_FORMAT_RGB, width, height);
    ASSERT_EQ(none.size(), 320u * 240 * 3);
    EXPECT_EQ(none, noShip);
    EXPECT_NE(none, wire);

    struct Refused {
        const char* arguments;
        const char* says;
    };
    const Refused refused[] = {
        {"--headless --view nothing", "--view"},
        {"--headless --view triangles", "--view"},
        {"--headless --layers moons", "--layers"},
        {"--headless --view depth --layers ships", "goes with --view layers"},
        {"--headless --mute 32", "--mute"},
        {"--solo 1,", "--solo"},
        {"--capture-depth d", "needs --headless"},
        {"--record-stems s", "needs --headless"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.arguments);
        const auto run = runProgram("inspect-refused", r.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
    }
}

// The stems add up to the sound but for each voice's rounding down, wherever the sum does
// not saturate; a voice left out changes the sound and not one card write.
TEST(ProgramInspect, StemsAddUpAndMutingLeavesTheTrace) {
    const std::string common = "--headless -once --stop-after 1200 ";
    const auto whole = runProgram(
        "inspect-stems", common +
                             "--record-audio all.wav --record-stems stems --trace-card t.txt "
                             "--trace-voices voices.csv");
    ASSERT_EQ(whole.status, 0) << whole.err;
    const auto muted =
        runProgram("inspect-muted", common + "--record-audio all.wav --trace-card t.txt --mute 0");
    ASSERT_EQ(muted.status, 0) << muted.err;
    const auto solo =
        runProgram("inspect-solo", common + "--record-audio all.wav --trace-card t.txt --solo 1,2");
    ASSERT_EQ(solo.status, 0) << solo.err;

    const auto mix = wavSamples(Dir + "/inspect-stems/all.wav");
    std::vector<std::vector<std::int16_t>> stems;
    for (int voice = 0; voice < 14; ++voice) {
        char name[48];
        std::snprintf(name, sizeof name, "/inspect-stems/stems/voice-%02d.wav", voice);
        stems.push_back(wavSamples(Dir + name));
        ASSERT_EQ(stems.back().size(), mix.size()) << "voice " << voice;
    }
    long clipped = 0;
    int largest = 0;
    for (std::size_t at = 0; at < mix.size(); ++at) {
        int sum = 0;
        for (const auto& stem : stems) {
            sum += stem[at];
        }
        if (mix[at] == 32767 || mix[at] == -32768) {
            ++clipped;
            continue;
        }
        const int difference = mix[at] - sum;
        largest = std::max(largest, std::abs(difference));
        ASSERT_TRUE(difference >= 0 && difference < 14) << "sample " << at << ": " << difference;
    }
    std::printf("stems: %zu samples, %ld saturated, largest difference %d\n", mix.size(), clipped,
                largest);
    EXPECT_GT(mix.size(), 44100u * 2 * 30);

    const std::string trace = readFile(Dir + "/inspect-stems/t.txt");
    EXPECT_EQ(readFile(Dir + "/inspect-muted/t.txt"), trace);
    EXPECT_EQ(readFile(Dir + "/inspect-solo/t.txt"), trace);
    EXPECT_NE(wavSamples(Dir + "/inspect-muted/all.wav"), mix);
    // Voices 1 and 2 alone are those two stems, again but for rounding.
    const auto two = wavSamples(Dir + "/inspect-solo/all.wav");
    ASSERT_EQ(two.size(), mix.size());
    for (std::size_t at = 0; at < two.size(); at += 997) {
        const int difference = two[at] - stems[1][at] - stems[2][at];
        ASSERT_TRUE(difference >= 0 && difference < 2) << "sample " << at;
    }

    // The voice table: a header, then a line for each of the 14 voices at every frame.
    const std::string table = readFile(Dir + "/inspect-stems/voices.csv");
    EXPECT_EQ(table.substr(0, 22), "frame,music_tick,voice");
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 1 + 14 * 1200);
    EXPECT_NE(table.find("\n1200,"), std::string::npos);
}

}  // namespace
