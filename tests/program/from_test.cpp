// --from N: a run whose outputs start at shown frame N are a straight run's from that frame on:
// the same frame files, the sound from the sample at which frame N is shown, and the card
// trace from that moment.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/program_run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::runIn;
using testing_support::scratch;

constexpr std::size_t WavHeaderBytes = 44;
constexpr std::size_t BytesPerSampleFrame = 4;

std::string programLine(const std::string& arguments) {
    return std::string(STARWAKE_EXE) + " --headless " + arguments;
}

// Frames counted across passes (pass 2 starts at 3901 with the loop text); the second stretch
// begins where the renderer draws with a light cache prepared frames before.
TEST(ProgramFrom, OutputsAreTheStraightRunsFromTheFrameOn) {
    const fs::path banks = fs::path(STARWAKE_EXE).parent_path();
    if (!fs::exists(banks / "bank2.gus")) {
        GTEST_SKIP() << "the sample banks are not built beside " << STARWAKE_EXE;
    }
    struct Stretch {
        std::uint32_t from;
        std::uint32_t last;
    };
    for (const Stretch stretch : {Stretch{1, 12}, Stretch{1990, 2000}, Stretch{3899, 3903}}) {
        const std::string first = std::to_string(stretch.from);
        const std::string last = std::to_string(stretch.last);
        SCOPED_TRACE("frames " + first + " to " + last);
        const fs::path dir = scratch("from-" + first);
        const std::string outputs = " --stop-after " + last + " --record-audio " +
                                    "SOUND.wav --trace-card SOUND.trace --capture SOUND";
        const auto replace = [](std::string text, const std::string& name) {
            for (std::size_t at = text.find("SOUND"); at != std::string::npos;
                 at = text.find("SOUND")) {
                text.replace(at, 5, name);
            }
            return text;
        };
        const testing_support::CommandRun straight = runIn(
            dir,
            programLine(replace(outputs, "straight") + " --capture-frames " + first + "-" + last));
        ASSERT_EQ(straight.status, 0) << straight.err;
        const testing_support::CommandRun from =
            runIn(dir, programLine("--from " + first + replace(outputs, "from")));
        ASSERT_EQ(from.status, 0) << from.err;

        for (std::uint32_t frame = stretch.from; frame <= stretch.last; ++frame) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%05u.png", frame);
            const std::string picture = readFile(dir / "from" / name);
            EXPECT_FALSE(picture.empty()) << name << " missing";
            EXPECT_EQ(picture, readFile(dir / "straight" / name)) << name << " differs";
        }
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "from")) {
            ++files;
        }
        EXPECT_EQ(files, stretch.last - stretch.from + 1) << "frames before --from were written";

        // Both runs end at the same frame, so the later sound is the straight sound's end.
        const std::string straightSound = readFile(dir / "straight.wav").substr(WavHeaderBytes);
        const std::string fromSound = readFile(dir / "from.wav").substr(WavHeaderBytes);
        ASSERT_FALSE(fromSound.empty());
        ASSERT_LE(fromSound.size(), straightSound.size());
        EXPECT_TRUE(straightSound.ends_with(fromSound)) << "the sound differs";
        // It starts as frame N is shown: after the title holds (640 MusicTicks of 18.8 ms) and
        // N - 1 frames of 24.064 ms, and the polls of a millisecond before the page.
        const double startSeconds =
            static_cast<double>((straightSound.size() - fromSound.size()) / BytesPerSampleFrame) /
            44100.0;
        const double shownSeconds = 640 * 0.0188 + (stretch.from - 1) * 0.024064;
        EXPECT_GE(startSeconds, shownSeconds);
        EXPECT_LT(startSeconds, shownSeconds + 0.005);

        const std::string straightTrace = readFile(dir / "straight.trace");
        const std::string fromTrace = readFile(dir / "from.trace");
        ASSERT_FALSE(fromTrace.empty());
        EXPECT_TRUE(straightTrace.ends_with(fromTrace)) << "the card writes differ";
        // From the moment the page is handed over: the set-up and earlier interrupts are not in
        // it, and each line of it starts a line of the straight trace.
        EXPECT_EQ(fromTrace.find("main R4c"), std::string::npos);
        EXPECT_EQ(fromTrace.find("load bank"), std::string::npos);
        EXPECT_EQ(fromTrace.find("pass 2 ") != std::string::npos,
                  stretch.from <= 3901 && stretch.last >= 3901);
        const std::size_t cut = straightTrace.size() - fromTrace.size();
        EXPECT_TRUE(cut == 0 || straightTrace[cut - 1] == '\n');
    }
}

TEST(ProgramFrom, FromNeedsHeadlessAndAStopAfterIt) {
    const testing_support::CommandRun window =
        testing_support::runProgram("from-window", "--from 10 -once");
    EXPECT_EQ(window.status, 2);
    EXPECT_NE(window.err.find("--from"), std::string::npos) << window.err;
    const testing_support::CommandRun early =
        testing_support::runProgram("from-early", "--headless --from 10 --stop-after 9");
    EXPECT_EQ(early.status, 2);
    EXPECT_NE(early.err.find("--stop-after"), std::string::npos) << early.err;
    const testing_support::CommandRun zero =
        testing_support::runProgram("from-zero", "--headless --from 0");
    EXPECT_EQ(zero.status, 2);
}

}  // namespace
