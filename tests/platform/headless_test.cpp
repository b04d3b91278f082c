// The headless back end: virtual time, frame pacing, keys from --stop-after, audio and files.
#include "platform/headless/headless.h"
#include "platform/host_signals.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using platform::HostOptions;

// Counts the stereo frames asked for and writes a ramp, so order and gaps show in the WAV.
class RampSource final : public platform::AudioSource {
public:
    // The count runs on from one call to the next, so the ramp carries across buffer edges and a
    // dropped or repeated buffer would show as a jump in the samples.
    std::int64_t frames = 0;
    int calls = 0;
    void renderAudio(std::span<std::int16_t> interleavedStereo) override {
        ++calls;
        // Left and right samples alternate, so the loop steps by two; the span must hold an even
        // number of samples, or the write at i + 1 would pass its end.
        for (std::size_t i = 0; i < interleavedStereo.size(); i += 2) {
            // The mask keeps the value inside a positive 16-bit sample: frame 32767 gives 32767
            // and frame 32768 starts again at 0. The right channel gets the negative, so swapped
            // channels would show.
            interleavedStereo[i] = static_cast<std::int16_t>(frames & 0x7FFF);
            interleavedStereo[i + 1] = static_cast<std::int16_t>(-(frames & 0x7FFF));
            ++frames;
        }
    }
};

std::string buildPath(const char* name) {
    return std::string(STARWAKE_BINARY_DIR) + "/" + name;
}

TEST(HeadlessClock, FramesEndAtExactMultiplesOfThePeriodWhateverThePolls) {
    HostOptions options;
    options.fps = 30;
    const auto headless = platform::makeHeadlessPc(options);
    for (int i = 0; i < 5; ++i) {
        headless->biosTicks();  // time before the first frame does not count
    }
    const std::int64_t origin = headless->nowNs();
    for (std::uint32_t frame = 1; frame <= 90; ++frame) {
        headless->pageShown({});
        // Multiplying before dividing keeps the rounding from adding up: frame 1 ends at
        // 33,333,333 ns, and frame 3 at exactly 100,000,000 ns, not 99,999,999.
        ASSERT_EQ(headless->nowNs(), origin + frame * 1'000'000'000LL / 30) << "frame " << frame;
        // The frame loop polls the keyboard between frames; that must not delay the next.
        for (std::uint32_t poll = 0; poll < frame % 7; ++poll) {
            headless->isKeyWaiting();
        }
    }
    headless->finish();
}

TEST(HeadlessClock, DefaultPacingFitsAPassIntoItsNominalTime) {
    const auto headless = platform::makeHeadlessPc(HostOptions{});
    platform::Timeline timeline;
    timeline.passFrames = 3900;
    // 125,132,800,000 ns over 3900 frames is 32,085,333 1/3 ns a frame. A schedule that cut each
    // frame to whole nanoseconds would end the pass 1300 ns early and fail the exact comparison
    // below.
    timeline.passNs = 6656LL * 18'800'000;
    headless->setTimeline(timeline);
    // The ticks are read before the origin is taken because reading them moves virtual time; the
    // other way round, that poll would count as part of the pass.
    const std::uint32_t before = headless->biosTicks();
    const std::int64_t origin = headless->nowNs();
    for (int frame = 0; frame < 3900; ++frame) {
        headless->pageShown({});
    }
    EXPECT_EQ(headless->nowNs() - origin, 6656LL * 18'800'000);
    // 125.1328 s of BIOS ticks at 1193182 / 65536 a second.
    EXPECT_NEAR(static_cast<double>(headless->biosTicks() - before), 2278.2, 1.0);
    headless->finish();
}

TEST(HeadlessClock, SummaryTimesTheSpanBetweenTheDemosTwoTickReads) {
    HostOptions options;
    options.fps = 25;
    const auto headless = platform::makeHeadlessPc(options);
    for (int i = 0; i < 500; ++i) {
        // These 500 polls take half a second of virtual time. If the summary measured from the
        // machine's start, it would print about 22 frames a second instead of 25.0.
        headless->isKeyWaiting();  // a title hold: not part of the measured span
    }
    const std::uint32_t start = headless->biosTicks();
    for (int frame = 0; frame < 100; ++frame) {
        headless->pageShown({});
        headless->isKeyWaiting();
    }
    const std::uint32_t end = headless->biosTicks();
    headless->reportAverage(100, end - start);
    // The summary is printed by finish(), from the figures handed to reportAverage(), so the
    // capture has to begin between the two.
    testing::internal::CaptureStderr();
    headless->finish();
    // 100 frames in 4 s and the final poll's millisecond: 24.99 frames a second.
    char expected[64];
    std::snprintf(expected, sizeof expected, "frames=100 ticks=%u fps=25.0\n", end - start);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
    // That is about 72.8 ticks, and two whole counts so far apart differ by 72 or 73, by where in
    // a tick the span starts. Changing the number of polls in the title hold can therefore change
    // this figure.
    EXPECT_EQ(end - start, 72u);  // 4.001 s of ticks at 18.2065 a second
}

TEST(HeadlessClock, PollsMoveVirtualTimeAndTheTickCountFollows) {
    const auto a = platform::makeHeadlessPc(HostOptions{});
    const auto b = platform::makeHeadlessPc(HostOptions{});
    std::uint32_t ticks = 0;
    int polls = 0;
    // The loop ends only because each biosTicks() call moves the clock itself. The second machine
    // gets the same number of polls, so equal times at the end show that virtual time depends on
    // the calls and not on the host's clock.
    while (ticks < 36) {
        ticks = a->biosTicks();
        b->biosTicks();
        ++polls;
    }
    EXPECT_EQ(a->nowNs(), b->nowNs());
    // 36 ticks are 1.977 s; a poll is a millisecond of virtual time.
    EXPECT_NEAR(polls, 1978, 2);
    a->finish();
    b->finish();
}

TEST(HeadlessKeys, StopAfterPutsAKeyInRightAfterThatFrame) {
    HostOptions options;
    options.stopAfter = 3;
    const auto headless = platform::makeHeadlessPc(options);
    for (int frame = 1; frame <= 3; ++frame) {
        // The poll comes before the page, so the third round still sees only two frames shown; the
        // key may appear only once the third pageShown() has returned.
        EXPECT_FALSE(headless->isKeyWaiting()) << "before frame " << frame;
        headless->pageShown({});
    }
    EXPECT_TRUE(headless->isKeyWaiting());
    headless->discardKeys();
    // Reaching the frame count puts in one key, not a lasting state: once discarded, it must not
    // come back at the next poll.
    EXPECT_FALSE(headless->isKeyWaiting());

    // Zero means before the first frame, which differs from leaving stopAfter unset: the key is
    // there at the first poll with no page shown.
    options.stopAfter = 0;
    const auto early = platform::makeHeadlessPc(options);
    EXPECT_TRUE(early->isKeyWaiting());
}

TEST(HeadlessKeys, SignalPutsAKeyInAtTheNextPoll) {
    // The handler has to be in place before the raise below, since the default action of SIGINT
    // would end the test program.
    platform::installSignalKeys();
    const auto headless = platform::makeHeadlessPc(HostOptions{});
    EXPECT_FALSE(headless->isKeyWaiting());
    std::raise(SIGINT);
    EXPECT_TRUE(headless->isKeyWaiting());
}

TEST(HeadlessAudio, SamplesFollowVirtualTimeAndWaitForTheLock) {
    const auto headless = platform::makeHeadlessPc(HostOptions{});
    RampSource source;
    ASSERT_TRUE(headless->openAudio(source));
    for (int i = 0; i < 100; ++i) {
        headless->biosTicks();
    }
    // A poll of one millisecond is 44.1 frames at 44100 a second. Rounding each poll down to 44
    // would leave the source 10 frames short after 100 polls, so the total has to follow the total
    // time.
    EXPECT_EQ(source.frames, platform::audioFramesAt(headless->nowNs()));
    headless->lockAudio();
    const std::int64_t locked = source.frames;
    for (int i = 0; i < 10; ++i) {
        headless->biosTicks();
    }
    EXPECT_EQ(source.frames, locked);
    // Time went on while the lock was held, so audio is owed. Unlocking makes all of it at once:
    // the next check passes with no further poll in between.
    headless->unlockAudio();
    EXPECT_EQ(source.frames, platform::audioFramesAt(headless->nowNs()));
    headless->closeAudio();
    headless->finish();

    HostOptions silent;
    silent.noSound = true;
    const auto noSound = platform::makeHeadlessPc(silent);
    EXPECT_FALSE(noSound->openAudio(source));
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector rather than an error, so callers check
    // the size before they index into it.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t little(const std::vector<std::uint8_t>& bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        // Starts at the highest byte and shifts the rest in below it: the bytes 44 AC 00 00 give
        // 0xAC44, which is 44100. At most four bytes fit, and nothing here checks that they lie
        // inside the vector.
        value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    }
    return value;
}

TEST(HeadlessAudio, RecordingIsA16BitStereoWavOfEverySample) {
    HostOptions options;
    options.recordAudio = buildPath("headless-test.wav");
    std::int64_t expectedFrames = 0;
    {
        // The inner block destroys the machine before the file is read back, so the checks see the
        // recording as it is left on disk. The frame count is copied out because the source goes
        // with it.
        const auto headless = platform::makeHeadlessPc(options);
        ASSERT_TRUE(headless->isReady() && headless->openOutputs());
        RampSource source;
        ASSERT_TRUE(headless->openAudio(source));
        for (int frame = 0; frame < 40; ++frame) {
            headless->pageShown({});
        }
        headless->finish();
        expectedFrames = source.frames;
        EXPECT_EQ(expectedFrames, platform::audioFramesAt(headless->nowNs()));
    }
    const std::vector<std::uint8_t> wav = readFile(options.recordAudio);
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(little(wav, 22, 2), 2u);
    EXPECT_EQ(little(wav, 24, 4), 44100u);
    EXPECT_EQ(little(wav, 34, 2), 16u);
    // A stereo frame of 16-bit samples takes four bytes, hence the factor here and in the file
    // size, where 44 is the length of the header before the data.
    EXPECT_EQ(little(wav, 40, 4), expectedFrames * 4);
    EXPECT_EQ(little(wav, 4, 4), wav.size() - 8);
    ASSERT_EQ(wav.size(), 44 + expectedFrames * 4);
    // The ramp arrives whole and in order.
    for (std::int64_t frame = 0; frame < expectedFrames; frame += 997) {
        // Reads only the left sample of one frame in 997. Frame 997 starts at byte 44 + 3988 =
        // 4032 and must hold 997; one lost frame earlier on would make it 998.
        EXPECT_EQ(little(wav, 44 + 4 * static_cast<std::size_t>(frame), 2), frame & 0x7FFF);
    }
}

// Traces a line from inside the card's output, as the timer interrupt does, and notes every
// line made, in the order made.
class TracingSource final : public platform::AudioSource {
public:
    // Both are kept as references, so the machine and the list must outlive every call to
    // renderAudio().
    TracingSource(platform::Platform& platform, std::vector<std::string>& made)
        : platform_(platform), made_(made) {}
    void renderAudio(std::span<std::int16_t> interleavedStereo) override {
        std::fill(interleavedStereo.begin(), interleavedStereo.end(), std::int16_t{0});
        // Both kinds of line take their number from the length of the one shared list, so each
        // line is unique and its number is its place in the file.
        made_.push_back("irq " + std::to_string(made_.size()));
        platform_.traceCard(made_.back());
    }

private:
    platform::Platform& platform_;
    std::vector<std::string>& made_;
};

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The interrupt's lines wait in the ring until a poll; the main program's lines, written at
// once, must still land after every interrupt line made before them.
TEST(HeadlessTrace, InterruptLinesKeepTheirPlaceAmongTheMainProgramsLines) {
    HostOptions options;
    options.traceCard = buildPath("headless-trace-test.txt");
    std::vector<std::string> made;
    {
        const auto headless = platform::makeHeadlessPc(options);
        ASSERT_TRUE(headless->openOutputs());
        TracingSource source(*headless, made);
        ASSERT_TRUE(headless->openAudio(source));
        const auto mainLine = [&] {
            made.push_back("main " + std::to_string(made.size()));
            headless->traceCard(made.back());
        };
        for (int poll = 0; poll < 200; ++poll) {
            headless->biosTicks();
            if (poll % 7 == 0) {
                mainLine();
            }
        }
        // With the lock held, the poll moves time but the source is not called, so this main line
        // is made before the interrupt lines owed for that time.
        headless->lockAudio();
        headless->biosTicks();
        mainLine();
        headless->unlockAudio();  // the audio held back is made now, after the main line
        // The unlock has just queued interrupt lines and no poll has followed, so this direct
        // write has to take them out of the ring first to land behind them.
        mainLine();
        headless->closeAudio();
        headless->finish();
    }
    // The main program makes 31 lines: 29 in the loop, at polls 0, 7 and so on to 196, and two
    // after it. More than 200 in all proves that at least 170 came from the interrupt, so the
    // comparison really tests the mixing.
    ASSERT_GT(made.size(), 200u);
    EXPECT_EQ(readLines(options.traceCard), made);
}

TEST(HeadlessCapture, PngHoldsThePagesIndicesAndTheWidenedPalette) {
    const std::string dir = buildPath("headless-capture");
    // Pictures left by an earlier run would make the checks for absent files fail, so the
    // directory goes first.
    std::filesystem::remove_all(dir);
    HostOptions options;
    options.captureDirectory = dir;
    options.captureFrames.ranges = {{2, 2}};
    std::vector<std::uint8_t> pages(3 * 76800);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Adding the page number is what makes the pages differ: 76800 * 7 is a multiple of 256,
        // so i * 7 alone would give three identical pages and a capture of the wrong one would
        // pass.
        pages[i] = static_cast<std::uint8_t>(i * 7 + i / 76800);
    }
    std::vector<std::uint8_t> palette(768);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        palette[i] = static_cast<std::uint8_t>(i % 64);
    }
    const auto page = [&](std::size_t index) {
        return platform::ShownFrame{std::span(pages).subspan(index * 76800, 76800), palette};
    };
    const auto headless = platform::makeHeadlessPc(options);
    ASSERT_TRUE(headless->isReady() && headless->openOutputs());
    // Frames count from 1 in the order shown, so page 1 is frame 1, page 2 is frame 2 and page 0
    // is frame 3; only the second may leave a file.
    headless->pageShown(page(1));
    headless->pageShown(page(2));
    headless->pageShown(page(0));
    headless->finish();
    EXPECT_FALSE(std::filesystem::exists(dir + "/frame-00001.png"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/frame-00003.png"));

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir + "/frame-00002.png").c_str()));
    EXPECT_EQ(image.width, 320u);
    EXPECT_EQ(image.height, 240u);
    EXPECT_TRUE(image.format & PNG_FORMAT_FLAG_COLORMAP);
    // The format is set between the two read calls because both buffer sizes below are computed
    // from it; it asks for one index byte a pixel and three bytes a palette entry. The flag check
    // above must come first, as this overwrites what the file declared.
    image.format = PNG_FORMAT_RGB_COLORMAP;
    std::vector<std::uint8_t> indices(PNG_IMAGE_SIZE(image));
    std::vector<std::uint8_t> colours(PNG_IMAGE_COLORMAP_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, indices.data(), 0, colours.data()));
    ASSERT_EQ(indices.size(), 76800u);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        ASSERT_EQ(indices[i], pages[2 * 76800 + i]) << "pixel " << i;
    }
    for (std::size_t i = 0; i < 3 * 256; ++i) {
        ASSERT_EQ(colours[i], platform::widenDacLevel(palette[i])) << "palette byte " << i;
    }
    EXPECT_EQ(platform::widenDacLevel(0), 0);
    // The full range has to be reached: a plain shift by two would turn 63 into 252 and 32 into
    // 128, where 255 and 130 are wanted.
    EXPECT_EQ(platform::widenDacLevel(63), 255);
    EXPECT_EQ(platform::widenDacLevel(32), 130);
}

}  // namespace
