// A real recording of two passes with ffmpeg: the second ship comes in on the climax's
// downbeat in the picture and in the sound of the same file, in every pass.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/program_run.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

constexpr int Width = 320;
constexpr int SceneRows = 234;  // the rows below carry the loop text from the second pass on
constexpr int FrameBytes = Width * 240 * 3;
constexpr int SampleRateHz = 44100;
constexpr double TickSeconds = 0.0188;     // the song player's timer
constexpr double FrameSeconds = 0.024064;  // the default pacing: a pass of 3900 frames, 4992 ticks
constexpr int PassFrames = 3900;
constexpr int PassTicks = 4992;
constexpr int FirstPassTick = 0x280;  // the second title picture's hold ends there
constexpr int ShipChangeFrame = 1900;
constexpr int SearchFrames = 30;  // video frames searched on either side of the expected one

// What ffmpeg writes to its standard output for `arguments`, as raw bytes.
std::string ffmpegOutput(const fs::path& dir, const std::string& arguments) {
    const CommandRun run = runIn(dir, "ffmpeg -v error " + arguments + " -y out.raw");
    EXPECT_EQ(run.status, 0) << run.err;
    return readFile(dir / "out.raw");
}

std::vector<std::uint8_t> rgbOf(const fs::path& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, png.c_str()) == 0) {
        return {};
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
        return {};
    }
    return rgb;
}

// Mean difference per channel of the scene rows of two RGB frames.
double difference(const std::uint8_t* a, const std::uint8_t* b) {
    long sum = 0;
    for (int i = 0; i < Width * SceneRows * 3; ++i) {
        sum += std::abs(a[i] - b[i]);
    }
    return static_cast<double>(sum) / (Width * SceneRows * 3);
}

// The 5 ms RMS level of the stereo sound, every millisecond from `first` for `count` ms.
std::vector<double> envelope(const std::vector<std::int16_t>& sound, double first, int count) {
    constexpr int Window = SampleRateHz * 5 / 1000;
    std::vector<double> levels;
    for (int ms = 0; ms < count; ++ms) {
        const auto start = static_cast<std::size_t>((first + ms / 1000.0) * SampleRateHz) * 2;
        double sum = 0;
        for (std::size_t i = start; i < start + 2 * Window && i < sound.size(); ++i) {
            sum += static_cast<double>(sound[i]) * sound[i];
        }
        levels.push_back(std::sqrt(sum / (2 * Window)));
    }
    return levels;
}

// The downbeat's onset near `expected` seconds: the first moment after it at which the level
// rises past one and a half times the quiet gap the roll leaves in the 50 ms before it (its
// median level). The middle of that 5 ms window, in seconds; 0 when the level never rises.
double onsetNear(const std::vector<std::int16_t>& sound, double expected) {
    constexpr int GapMs = 50;
    const std::vector<double> levels = envelope(sound, expected - GapMs / 1000.0, 150);
    std::vector<double> gap(levels.begin(), levels.begin() + GapMs);
    std::nth_element(gap.begin(), gap.begin() + GapMs / 2, gap.end());
    const double quiet = gap[GapMs / 2];
    for (int ms = GapMs; ms < static_cast<int>(levels.size()); ++ms) {
        if (levels[static_cast<std::size_t>(ms)] > 1.5 * quiet) {
            return expected + (ms - GapMs + 2.5) / 1000.0;
        }
    }
    return 0;
}

TEST(Recording, SecondShipComesInOnTheClimaxDownbeatInEveryPass) {
    if (!isOnPath("ffmpeg")) {
        GTEST_SKIP() << "ffmpeg is not installed (sudo apt-get install ffmpeg)";
    }
    const fs::path dir = scratch("sync");
    // Two passes, up to just past the second ship change; the pictures of the first pass as
    // the program draws them, to find them in the video.
    const std::string stop = std::to_string(PassFrames + ShipChangeFrame + SearchFrames + 10);
    const CommandRun record =
        runIn(dir, std::string(STARWAKE_EXE) + " --record-video sync.mkv --scale 1 --stop-after " +
                       stop + " 2>record.txt");
    ASSERT_EQ(record.status, 0) << readFile(dir / "record.txt");
    const CommandRun capture =
        runIn(dir, std::string(STARWAKE_EXE) + " --headless --no-sound -once --capture frames " +
                       "--capture-frames " + std::to_string(ShipChangeFrame) + " 2>/dev/null");
    ASSERT_EQ(capture.status, 0);
    const std::vector<std::uint8_t> shipChange = rgbOf(dir / "frames/frame-01900.png");
    ASSERT_EQ(shipChange.size(), static_cast<std::size_t>(FrameBytes));

    const std::string soundBytes =
        ffmpegOutput(dir, "-i sync.mkv -map 0:a -f s16le -c:a pcm_s16le");
    std::vector<std::int16_t> sound(soundBytes.size() / 2);
    std::memcpy(sound.data(), soundBytes.data(), 2 * sound.size());

    std::vector<double> offsets;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass + 1));
        // The song's clock says where the section starts; the picture is searched around it.
        const double sectionSeconds =
            (FirstPassTick + pass * PassTicks + ShipChangeFrame * PassTicks / PassFrames) *
            TickSeconds;
        const int expected = static_cast<int>(std::lround(sectionSeconds / FrameSeconds));
        const int first = expected - SearchFrames;
        const std::string video = ffmpegOutput(
            dir, "-i sync.mkv -map 0:v -vf \"select='between(n\\," + std::to_string(first) + "\\," +
                     std::to_string(expected + SearchFrames) +
                     ")'\" -fps_mode passthrough -f rawvideo -pix_fmt rgb24");
        ASSERT_EQ(video.size(), static_cast<std::size_t>(FrameBytes) * (2 * SearchFrames + 1));
        std::vector<double> differences;
        for (int i = 0; i <= 2 * SearchFrames; ++i) {
            differences.push_back(difference(
                reinterpret_cast<const std::uint8_t*>(video.data()) + std::size_t{FrameBytes} * i,
                shipChange.data()));
        }
        const auto best = std::min_element(differences.begin(), differences.end());
        const int shipFrame = first + static_cast<int>(best - differences.begin());
        // Found for certain: the lossy picture is close to its frame and far from the others.
        std::vector<double> others = differences;
        others.erase(others.begin() + (best - differences.begin()));
        EXPECT_LT(*best, 2.0);
        EXPECT_GT(*std::min_element(others.begin(), others.end()), 2 * *best + 0.5);

        const double onset = onsetNear(sound, sectionSeconds);
        const double offset = onset / FrameSeconds - shipFrame;
        std::printf(
            "pass %d: the ship changes in video frame %d (%.4f s), the downbeat sounds "
            "at %.4f s: %+.2f frames\n",
            pass + 1, shipFrame, shipFrame * FrameSeconds, onset, offset);
        // The picture changes in the frame shown when the section's tick comes (the player
        // writes the downbeat at that tick), and the sound rises through the instruments'
        // attack within a frame and a half of it.
        EXPECT_EQ(shipFrame, static_cast<int>(sectionSeconds / FrameSeconds + 1e-6));
        EXPECT_GE(offset, 0.0);
        EXPECT_LE(offset, 1.5);
        offsets.push_back(offset);
    }
    // Every pass alike: nothing drifts between the picture and the sound.
    ASSERT_EQ(offsets.size(), 2u);
    EXPECT_NEAR(offsets[0], offsets[1], 0.1);
}

}  // namespace
