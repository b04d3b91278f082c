// The exact formats: the clip writers read back by ffmpeg on made-up frames, and whole runs
// whose every frame, frame time and sample is the demo's.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/program_run.h"
#include "platform/headless/clip_writer.h"
#include "platform/headless/video_recorder.h"
#include "recording/stand_in_ffmpeg.h"

namespace {

using namespace testing_support;
using namespace recording_testing;
using namespace std::chrono_literals;

constexpr std::size_t ScreenRgbBytes = 320 * 240 * 3;
// The default pacing: 376/15625 s a frame.
constexpr platform::FrameRate DefaultRate{15625, 376};
constexpr double FrameSeconds = 376.0 / 15625;

// The frames ffmpeg decodes from `file` as RGB, one after another, all of them or those whose
// numbers (from 0) `select` takes (an expression of ffmpeg's select filter).
std::string decodedFrames(const fs::path& dir, const std::string& file,
                          const std::string& select = "") {
    const std::string filter = select.empty() ? "" : " -vf \"select='" + select + "'\"";
    const CommandRun run = runIn(dir, "ffmpeg -v error -i " + file + filter +
                                          " -fps_mode passthrough -f rawvideo -pix_fmt rgb24"
                                          " -y decoded.raw");
    EXPECT_EQ(run.status, 0) << run.err;
    std::string frames = readFile(dir / "decoded.raw");
    fs::remove(dir / "decoded.raw");
    return frames;
}

// "" when the two RGB pictures are equal; otherwise how many pixels differ and the first one.
std::string differenceOf(std::string_view expected, std::string_view actual, int width) {
    if (expected.size() != actual.size()) {
        return "sizes " + std::to_string(expected.size()) + " and " + std::to_string(actual.size());
    }
    std::size_t count = 0;
    std::size_t first = 0;
    for (std::size_t at = 0; at < expected.size(); at += 3) {
        if (expected.substr(at, 3) != actual.substr(at, 3)) {
            first = count++ == 0 ? at / 3 : first;
        }
    }
    if (count == 0) {
        return "";
    }
    const auto rgb = [](std::string_view picture, std::size_t pixel) {
        std::ostringstream text;
        text << '(' << int{static_cast<std::uint8_t>(picture[3 * pixel])} << ", "
             << int{static_cast<std::uint8_t>(picture[3 * pixel + 1])} << ", "
             << int{static_cast<std::uint8_t>(picture[3 * pixel + 2])} << ')';
        return text.str();
    };
    return std::to_string(count) + " pixels differ, the first at (" +
           std::to_string(first % width) + ", " + std::to_string(first / width) +
           "): " + rgb(expected, first) + " expected, " + rgb(actual, first) + " decoded";
}

struct TestFrame {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(320 * 240);
    std::vector<std::uint8_t> palette;  // 256 x 3, 6-bit
};

// The frame as RGB, each pixel repeated `scale` times across and down.
std::string rgbOf(const TestFrame& frame, int scale) {
    const platform::Colours colours = platform::widenPalette(frame.palette);
    std::string rgb;
    for (int y = 0; y < 240 * scale; ++y) {
        for (int x = 0; x < 320 * scale; ++x) {
            const platform::Rgb8& colour = colours[frame.pixels[(y / scale) * 320 + x / scale]];
            rgb += {static_cast<char>(colour.red), static_cast<char>(colour.green),
                    static_cast<char>(colour.blue)};
        }
    }
    return rgb;
}

std::vector<std::uint8_t> randomPalette(std::mt19937& random) {
    std::vector<std::uint8_t> palette(256 * 3);
    for (std::uint8_t& level : palette) {
        level = static_cast<std::uint8_t>(random() % 64);
    }
    return palette;
}

void fillNoise(TestFrame& frame, std::mt19937& random) {
    for (std::uint8_t& index : frame.pixels) {
        index = static_cast<std::uint8_t>(random());
    }
}

// Frames that take each path of the writers: noise (every index, the LZW table begun again
// many times), a frame equal to the one before, one pixel changed in the last corner, long
// runs with a changed middle, the same indices under another palette and under the first
// again (equal indices, other colours), two far corners changed (the rest shows through),
// and noise under the second palette.
std::vector<TestFrame> pathFrames() {
    std::mt19937 random(26);
    const std::vector<std::uint8_t> first = randomPalette(random);
    std::vector<std::uint8_t> rotated(first.begin() + 3, first.end());
    rotated.insert(rotated.end(), first.begin(), first.begin() + 3);

    std::vector<TestFrame> frames(8);
    fillNoise(frames[0], random);
    frames[1] = frames[0];
    frames[2] = frames[1];
    frames[2].pixels.back() ^= 0x55;
    std::fill(frames[3].pixels.begin(), frames[3].pixels.end(), 7);
    for (int y = 100; y < 140; ++y) {
        std::fill_n(frames[3].pixels.begin() + y * 320 + 150, 20, 200);
    }
    frames[4].pixels = frames[3].pixels;
    frames[5].pixels = frames[3].pixels;
    frames[6].pixels = frames[3].pixels;
    frames[6].pixels.front() = 9;
    frames[6].pixels.back() = 9;
    fillNoise(frames[7], random);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i].palette = i == 4 || i == 7 ? rotated : first;
    }
    return frames;
}

// Writes `frames` with a new writer; false (with the reason added to the test) when a step
// fails.
bool writeClip(platform::VideoFormat format, const fs::path& path, int scale,
               const std::vector<TestFrame>& frames) {
    const auto writer = platform::makeClipWriter(format);
    if (!writer->open(path.string(), scale, DefaultRate)) {
        ADD_FAILURE() << "open: " << writer->failure();
        return false;
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (!writer->write({frames[i].pixels, frames[i].palette})) {
            ADD_FAILURE() << "frame " << i << ": " << writer->failure();
            return false;
        }
    }
    if (!writer->close()) {
        ADD_FAILURE() << "close: " << writer->failure();
        return false;
    }
    return true;
}

void expectFramesDecodeTo(const fs::path& dir, const std::string& file,
                          const std::vector<TestFrame>& frames, int scale) {
    const std::string decoded = decodedFrames(dir, file);
    const std::size_t bytes = ScreenRgbBytes * scale * scale;
    ASSERT_EQ(decoded.size(), frames.size() * bytes);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(differenceOf(rgbOf(frames[i], scale),
                               std::string_view(decoded).substr(i * bytes, bytes), 320 * scale),
                  "")
            << "frame " << i;
    }
}

}  // namespace

TEST(ClipWriter, EveryFrameDecodesToTheScreen) {
    if (!isOnPath("ffmpeg")) {
        GTEST_SKIP() << "ffmpeg is not installed (sudo apt-get install ffmpeg)";
    }
    const fs::path dir = scratch("clip-writer-paths");
    const std::vector<TestFrame> frames = pathFrames();
    struct Case {
        platform::VideoFormat format;
        const char* file;
        int scale;
    };
    const Case cases[] = {
        {platform::VideoFormat::AnimatedPng, "paths.apng", 1},
        {platform::VideoFormat::Gif, "paths.gif", 1},
        {platform::VideoFormat::AnimatedPng, "paths-2.apng", 2},
        {platform::VideoFormat::Gif, "paths-2.gif", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(writeClip(c.format, dir / c.file, c.scale, frames));
        expectFramesDecodeTo(dir, c.file, frames, c.scale);
    }
}

// An animated PNG has one palette: colours that a change of palette brings take entries that
// no frame has used, and a clip of more than 256 colours is refused with the reason.
TEST(ClipWriter, AnimatedPngMakesRoomForNewColoursUntilItsPaletteIsFull) {
    if (!isOnPath("ffmpeg")) {
        GTEST_SKIP() << "ffmpeg is not installed (sudo apt-get install ffmpeg)";
    }
    const fs::path dir = scratch("clip-writer-palette");
    std::mt19937 random(1850);
    std::vector<TestFrame> frames(2);
    for (std::size_t i = 0; i < frames[0].pixels.size(); ++i) {
        frames[0].pixels[i] = static_cast<std::uint8_t>(i / 320 % 16);
    }
    frames[0].palette = randomPalette(random);
    frames[1].pixels = frames[0].pixels;
    frames[1].palette = randomPalette(random);
    ASSERT_TRUE(writeClip(platform::VideoFormat::AnimatedPng, dir / "two.apng", 1, frames));
    expectFramesDecodeTo(dir, "two.apng", frames, 1);

    fillNoise(frames[0], random);
    fillNoise(frames[1], random);
    const auto writer = platform::makeClipWriter(platform::VideoFormat::AnimatedPng);
    ASSERT_TRUE(writer->open((dir / "full.apng").string(), 1, DefaultRate));
    ASSERT_TRUE(writer->write({frames[0].pixels, frames[0].palette}));
    EXPECT_FALSE(writer->write({frames[1].pixels, frames[1].palette}));
    EXPECT_NE(writer->failure().find("more than 256 colours"), std::string::npos)
        << writer->failure();
}

namespace {

// The start times that ffprobe reads from a file's video packets, in seconds.
std::vector<double> probedFrameTimes(const fs::path& dir, const std::string& file) {
    const CommandRun run = runIn(dir,
                                 "ffprobe -v error -select_streams v:0 -show_entries "
                                 "packet=pts_time -of csv=p=0 " +
                                     file);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<double> times;
    std::istringstream lines(run.out);
    for (double time = 0; lines >> time;) {
        times.push_back(time);
    }
    std::sort(times.begin(), times.end());
    return times;
}

// A frame as the picture encoder reads it (indices, then colour words 0xAARRGGBB from the
// lowest byte), as RGB.
std::string rgbOfPal8(std::string_view frame) {
    std::string rgb;
    rgb.reserve(ScreenRgbBytes);
    for (std::size_t i = 0; i < 320 * 240; ++i) {
        const std::size_t word = 320 * 240 + 4 * static_cast<std::uint8_t>(frame[i]);
        rgb += {frame[word + 2], frame[word + 1], frame[word]};
    }
    return rgb;
}

std::string rgbOfPng(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    image.format = PNG_FORMAT_RGB;
    std::string rgb(PNG_IMAGE_SIZE(image), '\0');
    png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr);
    return rgb;
}

struct ClipCase {
    const char* format;   // the file's ending
    const char* options;  // what the format needs besides
};

void PrintTo(const ClipCase& c, std::ostream* out) {
    *out << c.format;
}

class ExactClip : public testing::TestWithParam<ClipCase> {};

// Stretches of the pass, by shown frame: one, one across the second ship's arrival, and one
// over the end of the first pass into the second.
struct Stretch {
    int first;
    int last;
};
constexpr Stretch PassStretches[] = {{600, 700}, {1850, 1950}, {3880, 3950}};
// Of the title holds, by video frame: around the change from the first picture to the second.
constexpr Stretch TitleStretch{250, 350};

// Every frame of `file` starts within half a frame of its true time.
void expectFramesOnTime(const fs::path& dir, const std::string& file, std::size_t frames) {
    const std::vector<double> times = probedFrameTimes(dir, file);
    ASSERT_EQ(times.size(), frames);
    double worst = 0;
    for (std::size_t k = 0; k < times.size(); ++k) {
        worst = std::max(worst, std::abs(times[k] - static_cast<double>(k) * FrameSeconds));
    }
    EXPECT_LE(worst, FrameSeconds / 2) << frames << " frames";
}

// The frames ffmpeg decodes from `file`, from `first` to `last`, against `expected(k)` for each.
template <typename Expected>
void expectFrames(const fs::path& dir, const std::string& file, Stretch frames, Expected expected) {
    const std::string decoded = decodedFrames(
        dir, file,
        "between(n," + std::to_string(frames.first) + "," + std::to_string(frames.last) + ")");
    ASSERT_EQ(decoded.size(), (frames.last - frames.first + 1) * ScreenRgbBytes);
    for (int k = frames.first; k <= frames.last; ++k) {
        const auto at = static_cast<std::size_t>(k - frames.first) * ScreenRgbBytes;
        EXPECT_EQ(
            differenceOf(expected(k), std::string_view(decoded).substr(at, ScreenRgbBytes), 320),
            "")
            << "video frame " << k;
    }
}

}  // namespace

// Every frame of a clip decodes to the frame the demo showed and starts within half a frame of
// its time, and the lossless video's sound is the run's, sample for sample. A clip of the
// title holds runs from the start; the stretches of the pass start there with --from.
TEST_P(ExactClip, FramesTimesAndSoundAreTheDemos) {
    if (!isOnPath("ffmpeg") || !isOnPath("ffprobe")) {
        GTEST_SKIP() << "ffmpeg is not installed (sudo apt-get install ffmpeg)";
    }
    const ClipCase& c = GetParam();
    const fs::path dir = scratch(std::string("exact-clip-") + c.format);
    const std::string file = std::string("out.") + c.format;
    const std::string record =
        std::string(STARWAKE_EXE) + " --record-video " + file + " " + c.options;

    {
        SCOPED_TRACE("the title holds");
        // The title frames as the recorder samples them, from a stand-in encoder's input.
        const fs::path bin = standInFfmpeg(dir / "titles");
        const CommandRun sampled =
            runIn(dir, "PATH='" + bin.string() + "':/usr/bin:/bin " + STARWAKE_EXE +
                           " --record-video t.mp4 --stop-after 1 -once");
        ASSERT_EQ(sampled.status, 0) << sampled.err;
        const std::string pal8 = readFile(bin / "frames.raw");
        const std::size_t frames = pal8.size() / platform::Pal8FrameBytes;
        ASSERT_GT(frames, static_cast<std::size_t>(TitleStretch.last));
        const CommandRun run = runIn(dir, record + " --stop-after 1 -once");
        ASSERT_EQ(run.status, 0) << run.err;
        expectFramesOnTime(dir, file, frames);
        expectFrames(dir, file, TitleStretch, [&](int k) {
            return rgbOfPal8(std::string_view(pal8).substr(k * platform::Pal8FrameBytes,
                                                           platform::Pal8FrameBytes));
        });
    }

    for (const Stretch stretch : PassStretches) {
        const std::string first = std::to_string(stretch.first);
        const std::string last = std::to_string(stretch.last);
        SCOPED_TRACE("frames " + first + " to " + last);
        fs::remove_all(dir / "cap");
        const CommandRun run = runIn(dir, record + " --from " + first + " --stop-after " + last +
                                              " --capture cap --record-audio run.wav");
        ASSERT_EQ(run.status, 0) << run.err;
        const int frames = stretch.last - stretch.first + 1;
        const std::string count = std::to_string(frames);
        EXPECT_NE(run.err.find("frame " + count + " of ~" + count + ","), std::string::npos)
            << run.err;
        expectFramesOnTime(dir, file, frames);
        expectFrames(dir, file, {0, frames - 1}, [&](int k) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%05d.png", stretch.first + k);
            return rgbOfPng(dir / "cap" / name);
        });

        if (std::string(c.format) != "mkv") {
            continue;
        }
        // The run's sound from the moment its first frame is shown, which is where the clip's
        // sound starts, to the end of its last frame.
        const CommandRun decoded =
            runIn(dir, "ffmpeg -v error -i " + file +
                           " -map 0:a -f s16le -acodec pcm_s16le -y sound.raw");
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        const std::string sound = readFile(dir / "sound.raw");
        const std::string wav = readFile(dir / "run.wav").substr(44);
        EXPECT_NEAR(static_cast<double>(sound.size()) / 4 / 44100, frames * FrameSeconds,
                    1.0 / 44100);
        EXPECT_TRUE(wav.starts_with(sound)) << sound.size() / 4 << " sample frames in the clip, "
                                            << wav.size() / 4 << " in the run's sound";
    }
}

INSTANTIATE_TEST_SUITE_P(VideoRecorder, ExactClip,
                         testing::Values(ClipCase{"apng", ""}, ClipCase{"gif", ""},
                                         ClipCase{"mkv", "--lossless"}),
                         [](const auto& info) { return std::string(info.param.format); });

// A clip that the file system stops taking ends the run as a dead encoder would: the reason,
// the end screen, status 1, any earlier file of that name and no temporary folder left.
TEST(VideoRecorder, ClipThatCannotBeWrittenEndsTheRun) {
    for (const char* file : {"out.gif", "out.apng"}) {
        SCOPED_TRACE(file);
        const fs::path dir = scratch(std::string("clip-file-limit-") + file);
        {
            std::ofstream earlier(dir / file);
            earlier << "an earlier clip";
        }
        // 200 KB is some seconds of the title holds; the demo loops, so only the failure (or
        // the guard's timeout, which fails) ends the run.
        const CommandRun run =
            runIn(dir, "ulimit -f 200 && timeout 60 " + std::string(STARWAKE_EXE) +
                           " --record-video " + file + " --no-sound");
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(
            ("\n" + run.err)
                .find("\nstarwake: cannot write '" + std::string(file) + "': File too large\n"),
            std::string::npos)
            << run.err;
        EXPECT_NE(run.out.find("framerate"), std::string::npos) << "no end screen";
        EXPECT_EQ(readFile(dir / file), "an earlier clip");
        EXPECT_FALSE(hasLeftoverWorkFolder(dir));
    }
}

// Ctrl+C ends a looping clip's recording with a whole file, and a clip needs no ffmpeg.
TEST(VideoRecorder, StopSignalFinishesAClip) {
    const fs::path dir = scratch("clip-signal");
    fs::create_directories(dir / "empty");
    const char* path = std::getenv("PATH");
    const std::string savedPath = path == nullptr ? "" : path;
    setenv("PATH", (dir / "empty").c_str(), 1);
    const pid_t pid = startProgram(
        dir, {"--record-video", (dir / "out.gif").string(), "--no-sound", "--fps", "25"});
    setenv("PATH", savedPath.c_str(), 1);
    ASSERT_GT(pid, 0);
    // Into the pass: the title holds are a few kilobytes, each frame of the pass some three.
    const auto clipBytes = [&] {
        for (const auto& entry : fs::directory_iterator(dir)) {
            std::error_code error;
            const auto bytes = fs::file_size(entry.path() / "clip", error);
            if (!error) {
                return bytes;
            }
        }
        return std::uintmax_t{0};
    };
    EXPECT_TRUE(waitFor([&] { return clipBytes() > 300'000; }, 30s));
    kill(pid, SIGINT);
    EXPECT_EQ(finishProgram(pid, 10s), 0) << readFile(dir / "err.txt");
    const std::string gif = readFile(dir / "out.gif");
    EXPECT_EQ(gif.substr(0, 6), "GIF89a");
    EXPECT_EQ(gif.substr(gif.size() - 1), ";") << "the file is not whole";
    EXPECT_FALSE(hasLeftoverWorkFolder(dir));
    if (isOnPath("ffprobe")) {
        const std::string err = readFile(dir / "err.txt");
        const std::size_t last = err.rfind(" frames (");
        const std::size_t number = err.rfind(' ', last - 1) + 1;
        EXPECT_EQ(probedFrameTimes(dir, "out.gif").size(),
                  std::stoul(err.substr(number, last - number)));
    }
}
