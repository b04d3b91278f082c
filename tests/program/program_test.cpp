// Whole runs of the program, headless: what a viewer sees in the frames and on the console.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "control/control.h"
#include "end_screen.h"

namespace {

using namespace program_testing;

// Returns the picture as one palette index per pixel, row by row from the top, so tests can
// compare pixel values without regard to colours. A file that cannot be opened as a PNG records a
// failure and yields an empty vector, on which textLineOf's `at` then throws.
std::vector<std::uint8_t> frameIndices(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    // Must come after the header is read and before the buffers are sized: both size macros work
    // from `format` together with the dimensions and colour count that the begin call filled in.
    image.format = PNG_FORMAT_RGB_COLORMAP;
    std::vector<std::uint8_t> indices(PNG_IMAGE_SIZE(image));
    std::vector<std::uint8_t> colours(PNG_IMAGE_COLORMAP_SIZE(image));
    // Row stride 0 means rows packed without padding, which the `y * 320 + x` lookup in textLineOf
    // relies on.
    if (!png_image_finish_read(&image, nullptr, indices.data(), 0, colours.data())) {
        // The buffer is still returned and may hold zeros that look like an empty text line; the
        // recorded failure is what keeps the test from passing.
        ADD_FAILURE() << "cannot decode " << path;
    }
    return indices;
}

// Pads the number to five digits, so frame 3 of `dir` is `dir`/frame-00003.png. The slash is part
// of the formatted name.
std::string framePath(const std::string& dir, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%05d.png", frame);
    return dir + name;
}

// Counts the text line's pixels (rows 234 to 239) by value: inside the message's box of
// columns 64 to 255, rows 235 to 239, and outside it.
struct TextLine {
    // Pixels of value 0 are not counted anywhere, so the three counts add up to 0 exactly when the
    // whole line is blank.
    int insideLit = 0;
    int insideOther = 0;
    int outsideNonZero = 0;
};
// Expects 320 pixels to a row and at least 240 rows; a smaller picture makes `at` throw. It looks
// at 6 * 320 = 1920 pixels, of which the box holds 192 * 5 = 960.
TextLine textLineOf(const std::vector<std::uint8_t>& indices) {
    TextLine line;
    for (int y = 234; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            const std::uint8_t p = indices.at(static_cast<std::size_t>(y * 320 + x));
            // Row 234 fails the `y >= 235` test at every column, so a lit pixel just above the box
            // counts as outside.
            if (x >= 64 && x <= 255 && y >= 235) {
                line.insideLit += p == 1;
                line.insideOther += p != 0 && p != 1;
            } else {
                line.outsideNonZero += p != 0;
            }
        }
    }
    return line;
}

TEST(Program, OnceRunShows3900FramesThenTheEndScreenWithTheMeasuredRate) {
    const std::string dir = scratch("once-frames");
    // Frame 3901 is requested on purpose: its absence afterwards shows that the run stopped at
    // 3900.
    const CommandRun run = runProgram("once", "--headless --no-sound --capture " + dir +
                                                  " --capture-frames 1-3,1950,3900,3901 -once");
    ASSERT_EQ(run.status, 0) << run.err;
    const Summary summary = summaryOf(run);
    EXPECT_EQ(summary.frames, 3900u);
    // `rfind` with position 0 can match only at the start, so the result 0 means that the output
    // begins with this text.
    EXPECT_EQ(run.out.rfind("ULTRASND variable not set, cannot play music!", 0), 0u);

    const std::vector<std::string> screen = endScreen(run);
    // endScreen returns an empty vector on failure, so this has to stop the test before `front`,
    // `back` and rateField index into it.
    ASSERT_EQ(screen.size(), 18u);
    for (const std::string& line : screen) {
        // Counted in code points because a box-drawing character takes three bytes in UTF-8: two
        // corners and 77 rules make 79 columns.
        EXPECT_EQ(codePoints(line).size(), 79u) << line;
    }
    EXPECT_EQ(
        screen.front(), "┌" + [] {
            std::string rule;
            for (int i = 0; i < 77; ++i) {
                rule += "─";
            }
            return rule;
        }() + "┐");
    EXPECT_EQ(codePoints(screen.back())[35], U'┴');
    // The end screen's figure is the summary's frames over its ticks, 182 ticks to ten seconds.
    EXPECT_EQ(rateField(screen),
              expectedField(control::averageRate(summary.frames, 0, summary.ticks)));
    // 4992 * 0.0188 is about 93.85, which gives a rate near 41.56. The summary prints one decimal,
    // so rounding alone can move it by 0.05.
    EXPECT_NEAR(summary.fps, 3900.0 / (4992 * 0.0188), 0.06);

    for (int frame : {1, 2, 3, 1950, 3900}) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        const TextLine line = textLineOf(frameIndices(framePath(dir, frame)));
        EXPECT_EQ(line.insideLit + line.insideOther + line.outsideNonZero, 0);
    }
    EXPECT_FALSE(std::filesystem::exists(framePath(dir, 3901)));
}

TEST(Program, LoopingRunShowsTheMessageFromTheSecondPass) {
    const std::string dir = scratch("loop-frames");
    const CommandRun run = runProgram("loop", "--headless --no-sound --stop-after 3903 --capture " +
                                                  dir + " --capture-frames 3900-3903");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(summaryOf(run).frames, 3903u);
    const TextLine before = textLineOf(frameIndices(framePath(dir, 3900)));
    EXPECT_EQ(before.insideLit + before.insideOther + before.outsideNonZero, 0);
    for (int frame : {3901, 3902, 3903}) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        const TextLine line = textLineOf(frameIndices(framePath(dir, frame)));
        // More than 300 of the box's 960 pixels must be lit, which rules out stray dots without
        // fixing the exact lettering.
        EXPECT_GT(line.insideLit, 300);
        EXPECT_EQ(line.insideOther, 0);
        EXPECT_EQ(line.outsideNonZero, 0);
    }
}

TEST(Program, OnceRunWithMusicDrawsOnUntilTheFadeIsDone) {
    const std::filesystem::path banks = std::filesystem::path(STARWAKE_EXE).parent_path();
    if (!std::filesystem::exists(banks / "bank2.gus")) {
        GTEST_SKIP() << "the sample banks are not built beside " << STARWAKE_EXE;
    }
    const CommandRun run = runProgram("once-music", "--headless -once");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("Please wait, loading GUS DRAM banks...\n", 0), 0u) << run.out;
    // The fade takes a few seconds of frames past the end of the timeline.
    const Summary summary = summaryOf(run);
    // Together the bounds accept 3932 to 4054 frames.
    EXPECT_GT(summary.frames, 3900u + 31);
    EXPECT_LT(summary.frames, 3900u + 31 * 5);
}

TEST(Program, KeyDuringAPassEndsItAfterThatFrame) {
    const CommandRun run = runProgram("key-in-pass", "--headless --no-sound --stop-after 10 -once");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(summaryOf(run).frames, 10u);
}

TEST(Program, KeyBeforeTheFirstPictureEndsTheDemoRightAfterIt) {
    const std::string dir = scratch("early-key-frames");
    // The sound file goes beside `dir`, not into it, so that the check for an empty capture
    // directory still holds.
    const CommandRun run =
        runProgram("early-key", "--headless --no-sound --stop-after 0 --capture " + dir +
                                    " --record-audio " + dir + "/../early-key.wav -once");
    ASSERT_EQ(run.status, 0) << run.err;
    const Summary summary = summaryOf(run);
    EXPECT_EQ(summary.frames, 0u);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    const std::vector<std::string> screen = endScreen(run);
    ASSERT_EQ(screen.size(), 18u);
    EXPECT_EQ(rateField(screen), "0.0 ");
    // The run lasted the music set-up's two-second pause and no title hold (4 s and more).
    const std::size_t soundBytes = readFile(dir + "/../early-key.wav").size() - 44;
    // A second of sound is 4 * 44100 = 176400 bytes, so the bounds are 1.9 and 2.1 seconds, 335160
    // and 370440 bytes, around the expected 352800.
    EXPECT_GT(soundBytes, 4u * 44100 * 19 / 10);
    EXPECT_LT(soundBytes, 4u * 44100 * 21 / 10);
}

TEST(Program, MissingSecondBankMeansASilentRunThatLeavesTheCardAlone) {
    // Needs a name other than the run's "one-bank", since runProgram empties its own directory and
    // would delete the bank file.
    const std::string dir = scratch("one-bank-files");
    {
        // The inner block closes the stream, so the bank is fully on disk before the program
        // starts.
        std::ofstream bank(dir + "/BANK0.GUS", std::ios::binary);
        bank << std::string(4096, '\x01');
    }
    const CommandRun run = runProgram(
        "one-bank", "--headless --dir " + dir + " --trace-card " + dir + "/trace.txt -once");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("Please wait, loading GUS DRAM banks...\n"
                            "Error loading BANK1.GUS, cannot play music!\n",
                            0),
              0u)
        << run.out;
    EXPECT_EQ(summaryOf(run).frames, 3900u);  // once mode ends with the timeline: no music
    const std::string trace = readFile(dir + "/trace.txt");
    // Nothing touches the card after the failed load: the trace ends with bank 0's line.
    const std::size_t lastLine = trace.rfind('\n', trace.size() - 2) + 1;
    // Compares the first 20 characters, the length of the literal, and leaves the rest of the line
    // free.
    EXPECT_EQ(trace.compare(lastLine, 20, "main load bank0.gus "), 0) << trace.substr(lastLine);
}

TEST(Program, DepthBufferFailureGoesStraightToTheEndScreen) {
    const CommandRun run =
        runProgram("no-depth", "--headless --no-sound --fail-depth-buffer -once");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(summaryOf(run).frames, 0u);
    const std::vector<std::string> screen = endScreen(run);
    ASSERT_EQ(screen.size(), 18u);
    // Differs from the "0.0 " of a run ended by an early key, although both show zero frames.
    EXPECT_EQ(rateField(screen), "00.0");
}

TEST(Program, UnknownOptionPrintsTheUsageAndEndsWithStatusTwo) {
    const CommandRun run = runProgram("bad-option", "--headless --frobnicate");
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(run.err.find("--frobnicate"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Usage:"), std::string::npos) << run.err;
}

TEST(Program, SameCommandGivesTheSameFramesAndSound) {
    std::vector<std::string> frames;
    std::vector<std::string> sounds;
    for (const char* name : {"repeat-a", "repeat-b"}) {
        const std::string dir = scratch(std::string(name) + "-files");
        const CommandRun run =
            runProgram(name, "--headless --stop-after 400 --capture " + dir +
                                 " --capture-frames 400 --record-audio " + dir + "/sound.wav");
        ASSERT_EQ(run.status, 0) << run.err;
        frames.push_back(readFile(framePath(dir, 400)));
        sounds.push_back(readFile(dir + "/sound.wav"));
    }
    // Two empty strings would compare equal, so this and the size check keep the comparisons below
    // from passing on nothing.
    EXPECT_FALSE(frames[0].empty());
    EXPECT_GT(sounds[0].size(), 44u + 4 * 44100);  // the titles alone last seconds
    // Compared inside EXPECT_TRUE so that a mismatch does not print whole binary files, as
    // EXPECT_EQ would.
    EXPECT_TRUE(frames[0] == frames[1]);
    EXPECT_TRUE(sounds[0] == sounds[1]);
}

}  // namespace
