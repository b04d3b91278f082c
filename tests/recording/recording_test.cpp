// --record-video: the recorder's frame rate and scaling, and whole recording runs against a
// stand-in for ffmpeg (always) and the real one (where it is installed).
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "common/program_run.h"
#include "platform/headless/video_recorder.h"
#include "recording/stand_in_ffmpeg.h"

namespace {

using namespace testing_support;
using namespace recording_testing;

constexpr std::size_t PageBytes = 320 * 240;

// An 8-bit indexed PNG as the capture writes it: indices and the 8-bit palette.
struct IndexedImage {
    std::vector<std::uint8_t> indices;
    std::vector<std::uint8_t> rgbPalette;  // 256 x 3
};

IndexedImage readIndexedPng(const fs::path& path) {
    IndexedImage image;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
        ADD_FAILURE() << "cannot read " << path;
        return image;
    }
    png.format = PNG_FORMAT_RGB_COLORMAP;
    image.indices.resize(PNG_IMAGE_SIZE(png));
    image.rgbPalette.resize(PNG_IMAGE_COLORMAP_SIZE(png));
    png_image_finish_read(&png, nullptr, image.indices.data(), 0, image.rgbPalette.data());
    image.rgbPalette.resize(256 * 3);
    return image;
}

}  // namespace

TEST(VideoRecorder, FrameRateIsThePacingAsAnExactFraction) {
    struct Case {
        std::optional<int> fps;
        std::int64_t frames, seconds;
    };
    // The default paces 3900 frames to 4992 ticks of 18.8 ms: 3900 / 93.8496 s.
    const Case cases[] = {{std::nullopt, 15625, 376}, {25, 25, 1}, {60, 60, 1}, {7, 7, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fps " << c.fps.value_or(-1));
        platform::Timeline timeline;
        timeline.passFrames = 3900;
        timeline.passNs = 4992LL * 18'800'000;
        const platform::FrameRate rate =
            platform::frameRateOf(platform::pacingFor(c.fps, timeline));
        EXPECT_EQ(rate.frames, c.frames);
        EXPECT_EQ(rate.seconds, c.seconds);
    }
}

TEST(VideoRecorder, EncodersGetTheTitlesEveryShownFrameAndTheSoundCutToThem) {
    const fs::path dir = scratch("fake-encoder");
    const fs::path bin = standInFfmpeg(dir);
    const CommandRun run =
        runIn(dir, "PATH='" + bin.string() + "':/usr/bin:/bin " + STARWAKE_EXE +
                       " --record-video out.mp4 --no-sound --fps 5 --scale 2 --stop-after 10"
                       " --capture cap --capture-frames 10 -once");
    ASSERT_EQ(run.status, 0) << run.err;

    // The screen goes to the encoder as it is, and is scaled there.
    const auto picture = callOf(bin, "picture");
    EXPECT_EQ(valueAfter(picture, "-video_size"), "320x240");
    EXPECT_EQ(valueAfter(picture, "-pixel_format"), "pal8");
    EXPECT_EQ(valueAfter(picture, "-framerate"), "5/1");
    EXPECT_EQ(valueAfter(picture, "-i"), "pipe:0");
    EXPECT_EQ(valueAfter(picture, "-vf"), "scale=640:480:flags=neighbor,format=yuv420p");

    const std::string raw = readFile(bin / "frames.raw");
    ASSERT_EQ(raw.size() % platform::Pal8FrameBytes, 0u);
    const std::size_t frames = raw.size() / platform::Pal8FrameBytes;
    // Without music the two title pictures are held 72 and 90 BIOS ticks (8.9 s) after they are
    // drawn: some 45 frames at 5 a second come before the 10 frames of the pass.
    ASSERT_GE(frames, 10u + 44);
    ASSERT_LE(frames, 10u + 47);
    const std::size_t titles = frames - 10;
    const auto indicesAt = [&](std::size_t index) {
        return raw.substr(index * platform::Pal8FrameBytes, PageBytes);
    };
    const auto isBlack = [](const std::string& indices) {
        return std::all_of(indices.begin(), indices.end(), [](char c) { return c == 0; });
    };
    // A frame from each title picture's hold: two different pictures, neither blank.
    EXPECT_FALSE(isBlack(indicesAt(10)));
    EXPECT_FALSE(isBlack(indicesAt(titles - 2)));
    EXPECT_NE(indicesAt(10), indicesAt(titles - 2));

    // The last frame is the pass's 10th, exactly as captured: its indices, then its colours as
    // words 0xAARRGGBB from the lowest byte up.
    const IndexedImage captured = readIndexedPng(dir / "cap" / "frame-00010.png");
    ASSERT_EQ(captured.indices.size(), PageBytes);
    std::string expected(captured.indices.begin(), captured.indices.end());
    for (std::size_t i = 0; i < 256; ++i) {
        const std::uint8_t* rgb = &captured.rgbPalette[3 * i];
        expected += {static_cast<char>(rgb[2]), static_cast<char>(rgb[1]),
                     static_cast<char>(rgb[0]), static_cast<char>(0xFF)};
    }
    EXPECT_TRUE(raw.substr((frames - 1) * platform::Pal8FrameBytes) == expected)
        << "the last frame differs from frame 10";

    // The sound encoder gets exactly the picture's span: 44100 / 5 sample frames a frame.
    const auto sound = callOf(bin, "sound");
    EXPECT_EQ(valueAfter(sound, "-f"), "s16le");
    EXPECT_EQ(valueAfter(sound, "-ar"), "44100");
    EXPECT_EQ(readFile(bin / "sound.raw").size(), frames * 8820 * 4);

    EXPECT_EQ(valueAfter(callOf(bin, "muxer"), "-c"), "copy");
    EXPECT_TRUE(fs::exists(dir / "out.mp4"));
    EXPECT_FALSE(hasLeftoverWorkFolder(dir));
}

namespace {

class BlackScreen final : public platform::VideoSource {
public:
    platform::ShownFrame shownFrame() const override { return {pixels_, palette_}; }

private:
    std::vector<std::uint8_t> pixels_ = std::vector<std::uint8_t>(PageBytes);
    std::vector<std::uint8_t> palette_ = std::vector<std::uint8_t>(256 * 3);
};

}  // namespace

TEST(VideoRecorder, EncodersGetTheirPipeAndNoOtherFileOfTheRun) {
    const fs::path dir = scratch("encoder-files");
    const fs::path bin = standInFfmpeg(dir);
    const CommandRun run = runIn(dir, "PATH='" + bin.string() + "':/usr/bin:/bin " + STARWAKE_EXE +
                                          " --record-video out.mkv --scale 1 --stop-after 5"
                                          " --record-audio run.wav --trace-card trace.txt -once");
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* role : {"picture", "sound", "muxer"}) {
        SCOPED_TRACE(role);
        const std::string files = readFile(bin / (std::string("files-") + role + ".txt"));
        ASSERT_FALSE(files.empty());
        // Standard input, output and error, and the script's own descriptor: nothing more.
        EXPECT_EQ(std::count(files.begin(), files.end(), '\n'), 5) << files;
        const bool readsPipe = files.find(" 0 -> pipe:") != std::string::npos;
        EXPECT_EQ(readsPipe, std::string(role) != "muxer") << files;
        EXPECT_NE(files.find(" 2 -> pipe:"), std::string::npos)
            << "its errors come back: " << files;
        for (const char* name : {"run.wav", "trace.txt"}) {
            EXPECT_EQ(files.find(name), std::string::npos) << name << " in:\n" << files;
        }
    }
}

// The progress line's length of the video is the demo's timeline: the title holds, then the
// pass and what follows it when the run ends by itself, or none when it loops.
TEST(VideoRecorder, ProgressExpectsTheLengthOfTheTimeline) {
    const fs::path dir = scratch("progress");
    const PathFor path(standInFfmpeg(dir));
    constexpr std::int64_t Second = platform::NsPerSecond;
    struct Case {
        platform::RunEnd end;
        std::optional<std::uint32_t> stopAfter;
        const char* expected;
    };
    // At 5 frames a second the 2 s of title holds are 10 frames, the pass 100 and the 2 s
    // after it 10; three title frames are written when the run ends.
    const Case cases[] = {
        {platform::RunEnd::AfterFirstPass, std::nullopt, "frame 3 of ~120,"},
        {platform::RunEnd::AfterFirstPass, 50, "frame 3 of ~60,"},
        {platform::RunEnd::AtKey, std::nullopt, ": 3 frames (0:01 of video)"},
    };
    const BlackScreen screen;
    // The console and the failures of other files are the machine's, not looked at here.
    struct Reports final : platform::OutputReports {
        void reportWriteFailure(const std::string&, const std::string&) override {}
        void startFreshConsoleLine() override {}
    } reports;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        platform::HostOptions options;
        options.recordVideo = (dir / "out.mp4").string();
        options.scale = 1;
        options.stopAfter = c.stopAfter;
        platform::Timeline timeline;
        timeline.passFrames = 100;
        timeline.passNs = 20 * Second;
        timeline.titleHoldsNs = 2 * Second;
        timeline.end = c.end;
        timeline.afterPassNs = c.end == platform::RunEnd::AfterFirstPass ? 2 * Second : 0;

        platform::VideoRecorder recorder(options, reports);
        ASSERT_TRUE(recorder.prepare());
        recorder.timelineKnown({Second, 5}, timeline);
        recorder.displayChanged(true, 0);
        recorder.timePassed(Second / 2, &screen);  // titles sampled at 0, 0.2 and 0.4 s
        testing::internal::CaptureStderr();
        recorder.displayChanged(false, Second / 2);
        const std::string progress = testing::internal::GetCapturedStderr();
        EXPECT_NE(progress.find(c.expected), std::string::npos) << progress;
        EXPECT_TRUE(recorder.finish());
        EXPECT_EQ(readFile(dir / "bin" / "frames.raw").size(), 3 * platform::Pal8FrameBytes);
    }
}

TEST(VideoRecorder, MissingFfmpegSaysHowToInstallIt) {
    const fs::path dir = scratch("no-ffmpeg");
    fs::create_directories(dir / "empty");
    const CommandRun run = runIn(dir, "PATH='" + (dir / "empty").string() + "' " + STARWAKE_EXE +
                                          " --record-video out.mp4 -once");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("sudo apt-get install ffmpeg"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(dir / "out.mp4"));
    EXPECT_FALSE(hasLeftoverWorkFolder(dir));
}

TEST(VideoRecorder, RequestsItCannotHonourAreRefused) {
    const fs::path dir = scratch("refused");
    for (const char* arguments :
         {"--record-video out.avi", "--record-video out", "--record-video out.mp4 --realtime",
          "--record-video out.mp4 --fps 0", "--record-video", "--record-video out.gif --fps 60",
          "--lossless", "--record-video out.mp4 --lossless", "--record-video out.gif --lossless"}) {
        SCOPED_TRACE(arguments);
        const CommandRun run = runIn(dir, std::string(STARWAKE_EXE) + " " + arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind("starwake: ", 0), 0u) << run.err;
    }
}

namespace {

// ffprobe's view of a file: "streams.stream.N.key" and "format.key" to values.
std::map<std::string, std::string> probe(const fs::path& dir, const std::string& file) {
    const CommandRun run =
        runIn(dir,
              "ffprobe -v error -count_frames -show_entries "
              "stream=codec_type,codec_name,width,height,r_frame_rate,nb_read_frames,"
              "sample_rate,channels,duration:format=duration -of flat " +
                  file);
    EXPECT_EQ(run.status, 0) << run.err;
    std::map<std::string, std::string> values;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        std::string value = line.substr(equals + 1);
        value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
        values[line.substr(0, equals)] = value;
    }
    return values;
}

// The sound of a video as 16-bit stereo samples, decoded by ffmpeg.
std::vector<std::int16_t> decodedSound(const fs::path& dir, const std::string& file) {
    const CommandRun run = runIn(
        dir, "ffmpeg -v error -i " + file + " -map 0:a -f s16le -acodec pcm_s16le -y sound.raw");
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string bytes = readFile(dir / "sound.raw");
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), 2 * samples.size());
    return samples;
}

}  // namespace

TEST(VideoRecorder, FfmpegMakesTheVideoThePlayersExpect) {
    if (!isOnPath("ffmpeg") || !isOnPath("ffprobe")) {
        GTEST_SKIP() << "ffmpeg is not installed (sudo apt-get install ffmpeg)";
    }
    struct Case {
        const char* file;
        const char* arguments;
        const char* size;
        const char* rate;
        const char* soundCodec;
        double titleSeconds;  // how long the title pictures are held with music
    };
    // With music the second title picture goes at the song's tick 640 of 18.8 ms. The names
    // are ones that ffmpeg itself would take for an option and for its stdout: they are files.
    const Case cases[] = {
        {"-x.mp4", "--stop-after 60 -once", "1280x960", "15625/376", "aac", 12.03},
        {"pipe:1.mkv", "--scale 1 --fps 25 --stop-after 20 -once", "320x240", "25/1", "flac",
         12.03},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path dir = scratch(std::string("ffmpeg") + c.file);
        const CommandRun run =
            runIn(dir, std::string(STARWAKE_EXE) + " --record-video " + c.file + " " + c.arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        // The console has the end screen and nothing of the video.
        EXPECT_NE(run.out.find("framerate"), std::string::npos);
        EXPECT_EQ(run.out.find('\0'), std::string::npos);
        const std::string file = std::string("file:") + c.file;
        auto values = probe(dir, file);
        // Video first, then sound: the order the recorder maps them in.
        EXPECT_EQ(values["streams.stream.0.codec_name"], "h264");
        EXPECT_EQ(values["streams.stream.0.width"] + "x" + values["streams.stream.0.height"],
                  c.size);
        EXPECT_EQ(values["streams.stream.0.r_frame_rate"], c.rate);
        EXPECT_EQ(values["streams.stream.1.codec_name"], c.soundCodec);
        EXPECT_EQ(values["streams.stream.1.sample_rate"], "44100");
        EXPECT_EQ(values["streams.stream.1.channels"], "2");

        const int passFrames = std::stoi(std::strstr(c.arguments, "--stop-after ") + 13);
        long long rateFrames = 0;
        long long rateSeconds = 1;
        std::sscanf(c.rate, "%lld/%lld", &rateFrames, &rateSeconds);
        const double fps = static_cast<double>(rateFrames) / rateSeconds;
        const long long frames = std::stoll(values["streams.stream.0.nb_read_frames"]);
        EXPECT_NEAR(static_cast<double>(frames - passFrames), c.titleSeconds * fps, 3.0);
        // The file lasts as long as its frames, and the sound as long as the picture (within
        // one block of the sound codec).
        const double seconds = static_cast<double>(frames) / fps;
        EXPECT_NEAR(std::stod(values["format.duration"]), seconds, 0.03);
        const std::vector<std::int16_t> sound = decodedSound(dir, file);
        EXPECT_NEAR(static_cast<double>(sound.size()) / 2 / 44100, seconds, 0.03);
        const auto loudest = std::max_element(sound.begin(), sound.end(), [](auto a, auto b) {
            return std::abs(int{a}) < std::abs(int{b});
        });
        ASSERT_NE(loudest, sound.end());
        EXPECT_GT(std::abs(int{*loudest}), 1000) << "the music is missing";
        EXPECT_FALSE(hasLeftoverWorkFolder(dir));
    }
}

TEST(VideoRecorder, LosslessSoundIsTheRunsSoundCutAtTheFrames) {
    if (!isOnPath("ffmpeg")) {
        GTEST_SKIP() << "ffmpeg is not installed (sudo apt-get install ffmpeg)";
    }
    const fs::path dir = scratch("ffmpeg-sound-cut");
    const CommandRun run = runIn(dir, std::string(STARWAKE_EXE) +
                                          " --record-video out.mkv --scale 1 --fps 25"
                                          " --stop-after 20 --record-audio full.wav -once");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::int16_t> video = decodedSound(dir, "out.mkv");
    const std::string wav = readFile(dir / "full.wav");
    ASSERT_GT(wav.size(), 44u);
    std::vector<std::int16_t> full((wav.size() - 44) / 2);
    std::memcpy(full.data(), wav.data() + 44, 2 * full.size());

    // The run stops a few milliseconds after its last frame ends, so the video's sound must be
    // the stretch of the run's sound that ends at most 20 ms before the run's end. The video
    // can start up to a frame before the run's sound does (the display opens right at the
    // start), in silence.
    const auto videoSize = static_cast<std::ptrdiff_t>(video.size());
    const auto fullSize = static_cast<std::ptrdiff_t>(full.size());
    const auto matchesAt = [&](std::ptrdiff_t start) {
        for (std::ptrdiff_t k = 0; k < videoSize; ++k) {
            const std::int16_t expected = start + k < 0 ? 0 : full[start + k];
            if (video[k] != expected) {
                return false;
            }
        }
        return true;
    };
    std::optional<std::ptrdiff_t> found;
    for (std::ptrdiff_t start = fullSize - videoSize; start >= fullSize - videoSize - 2 * 882;
         start -= 2) {
        if (matchesAt(start)) {
            found = start;
            break;
        }
    }
    EXPECT_TRUE(found) << "the video's sound is not the end of the run's sound";
}

namespace {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

RgbImage readRgbPng(const fs::path& path) {
    RgbImage image;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
        ADD_FAILURE() << "cannot read " << path;
        return image;
    }
    png.format = PNG_FORMAT_RGB;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgb.resize(PNG_IMAGE_SIZE(png));
    png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr);
    return image;
}

}  // namespace

// At the default scale every screen pixel is a 4x4 block, which holds whole 2x2 blocks of the
// video's 4:2:0 colour: decoded, the middle of each block is the pixel's palette colour, also
// for a lone coloured star on black, up to what the encoder's compression changes.
TEST(VideoRecorder, DefaultScaleKeepsEachPixelsColour) {
    if (!isOnPath("ffmpeg")) {
        GTEST_SKIP() << "ffmpeg is not installed (sudo apt-get install ffmpeg)";
    }
    const fs::path dir = scratch("ffmpeg-colours");
    const CommandRun recorded =
        runIn(dir, std::string(STARWAKE_EXE) +
                       " --record-video out.mp4 --no-sound --fps 25 --stop-after 60"
                       " --capture cap --capture-frames 60 -once");
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    // The video's last frame is frame 60.
    const CommandRun decoded =
        runIn(dir, "ffmpeg -v error -sseof -1 -i out.mp4 -update 1 -y last.png");
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    const RgbImage video = readRgbPng(dir / "last.png");
    const IndexedImage shown = readIndexedPng(dir / "cap" / "frame-00060.png");
    constexpr int Scale = platform::DefaultVideoScale;
    ASSERT_EQ(video.width, 320 * Scale);
    ASSERT_EQ(video.height, 240 * Scale);
    ASSERT_EQ(shown.indices.size(), PageBytes);

    double worst = 0;
    double total = 0;
    int worstX = 0;
    int worstY = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            const std::uint8_t* expected = &shown.rgbPalette[3 * shown.indices[y * 320 + x]];
            double error = 0;
            for (int channel = 0; channel < 3; ++channel) {
                // The middle of the block: its four central pixels.
                int sum = 0;
                for (int dy = Scale / 2 - 1; dy <= Scale / 2; ++dy) {
                    for (int dx = Scale / 2 - 1; dx <= Scale / 2; ++dx) {
                        const std::size_t at =
                            (static_cast<std::size_t>(y * Scale + dy) * video.width + x * Scale +
                             dx) *
                                3 +
                            channel;
                        sum += video.rgb[at];
                    }
                }
                error = std::max(error, std::abs(sum / 4.0 - expected[channel]));
            }
            total += error;
            if (error > worst) {
                worst = error;
                worstX = x;
                worstY = y;
            }
        }
    }
    const double mean = total / (320 * 240);
    std::printf("colour error at pixel centres (levels of 255): max %.2f at (%d, %d), mean %.3f\n",
                worst, worstX, worstY, mean);
    // Measured: 5 levels at most here, where 3x smears a star by 12.
    EXPECT_LE(worst, 10.0) << "at (" << worstX << ", " << worstY << ")";
    EXPECT_LE(mean, 0.5);
}
