// Runs in a window whose devices are missing: without an audio device the card counts as not
// present and the demo runs silently (and still prints its summary line); without a display the
// program says so in one line.
#include "end_screen.h"

namespace {

using namespace program_testing;

// Each test probes in a folder of its own: ctest runs them side by side.
bool hasWindow() {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const CommandRun probe = runProgram("window-probe-" + test, "--stop-after 0 -once --no-sound",
                                        "SDL_VIDEODRIVER=nosuch");
    return probe.err.find("built without a window") == std::string::npos;
}

TEST(ProgramDevices, NoAudioDeviceMeansASilentRunAndNoDisplayAOneLineError) {
    if (!hasWindow()) {
        GTEST_SKIP() << STARWAKE_EXE << " is built without a window";
    }
    // The key waits from the start, so the run ends at the first title picture.
    const CommandRun silent = runProgram("no-audio", "--stop-after 0 -once",
                                         "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=nosuch");
    EXPECT_EQ(silent.status, 0) << silent.err;
    EXPECT_EQ(silent.out.rfind("Gravis UltraSound not detected, cannot play music!\n", 0), 0u)
        << silent.out;
    const std::vector<std::string> screen = endScreen(silent);
    ASSERT_EQ(screen.size(), 18u);
    EXPECT_EQ(rateField(screen), "0.0 ");
    // A window run ends with the same summary line as a headless one; stopped before the
    // first frame, it has none to count.
    const std::size_t summary = silent.err.rfind("frames=0 ticks=");
    ASSERT_NE(summary, std::string::npos) << silent.err;
    EXPECT_NE(silent.err.find(" fps=0.0\n", summary), std::string::npos) << silent.err;

    const CommandRun blind = runProgram("no-display", "-once", "SDL_VIDEODRIVER=nosuch");
    EXPECT_EQ(blind.status, 1);
    EXPECT_TRUE(blind.out.empty()) << blind.out;
    EXPECT_EQ(blind.err.rfind("starwake: cannot open a display", 0), 0u) << blind.err;
    EXPECT_NE(blind.err.find("try --headless"), std::string::npos) << blind.err;
}

TEST(ProgramDevices, NoSoundOutputIsOneLineOfOursWithoutTheLibrariesNoise) {
    if (!hasWindow()) {
        GTEST_SKIP() << STARWAKE_EXE << " is built without a window";
    }
    // ALSA without its configuration fails as on a machine without a sound card, and says so
    // in lines of its own.
    const std::string alsa =
        "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=alsa ALSA_CONFIG_PATH=/nonexistent";
    const CommandRun quiet = runProgram("no-sound-output", "--stop-after 0 -once", alsa);
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err.rfind("starwake: the host has no sound output (", 0), 0u) << quiet.err;
    EXPECT_NE(quiet.err.find("; the demo runs silent"), std::string::npos) << quiet.err;
    EXPECT_EQ(quiet.err.find("ALSA lib"), std::string::npos) << quiet.err;
    EXPECT_EQ(quiet.err.find("INFO:"), std::string::npos) << quiet.err;
    const CommandRun verbose =
        runProgram("no-sound-output-verbose", "--stop-after 0 -once --verbose", alsa);
    EXPECT_NE(verbose.err.find("ALSA lib"), std::string::npos) << verbose.err;
    EXPECT_NE(verbose.err.find("starwake: the host has no sound output ("), std::string::npos);
}

TEST(ProgramDevices, AudioDeviceListAndAMissingDisplaySayWhatThereIs) {
    if (!hasWindow()) {
        GTEST_SKIP() << STARWAKE_EXE << " is built without a window";
    }
    const std::string dummies = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy";
    const CommandRun list = runProgram("audio-device-list", "--audio-device list", dummies);
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_FALSE(list.out.empty());
    EXPECT_EQ(list.out.find("Please wait"), std::string::npos) << "the demo ran: " << list.out;
    // Every line is a name the option takes.
    const std::string first = list.out.substr(0, list.out.find('\n'));
    const CommandRun chosen = runProgram(
        "audio-device-listed", "--stop-after 0 -once --audio-device '" + first + "'", dummies);
    EXPECT_EQ(chosen.status, 0) << chosen.err;

    const CommandRun other = runProgram("display-other", "--display 3 -once --no-sound", dummies);
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find("there is no display 3; --display takes 0 ("), std::string::npos)
        << other.err;
    EXPECT_EQ(other.err.find("try --headless"), std::string::npos) << other.err;
}

TEST(ProgramDevices, UnknownAudioDeviceListsTheNamesThereAre) {
    if (!hasWindow()) {
        GTEST_SKIP() << STARWAKE_EXE << " is built without a window";
    }
    const std::string dummies = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy";
    const CommandRun unknown =
        runProgram("audio-device-unknown", "--stop-after 0 -once --audio-device nosuch", dummies);
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(unknown.out.empty()) << unknown.out;
    const std::string start = "starwake: no audio device is called \"nosuch\"; there are: \"";
    ASSERT_EQ(unknown.err.rfind(start, 0), 0u) << unknown.err;
    // The first name listed opens: the list is what the user can give.
    const std::size_t end = unknown.err.find('"', start.size());
    ASSERT_NE(end, std::string::npos) << unknown.err;
    const std::string name = unknown.err.substr(start.size(), end - start.size());
    const CommandRun known = runProgram(
        "audio-device-known", "--stop-after 0 -once --audio-device '" + name + "'", dummies);
    EXPECT_EQ(known.status, 0) << known.err;
    EXPECT_EQ(known.out.rfind("Please wait, loading GUS DRAM banks...\n", 0), 0u) << known.out;
    EXPECT_EQ(endScreen(known).size(), 18u);
}

}  // namespace
