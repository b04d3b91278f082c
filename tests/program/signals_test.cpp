// SIGINT, SIGTERM and SIGHUP at each stage of a run: each is a key, so the run ends as a key
// would end it, with the end screen, its files finished and exit status 0, never killed
// half-way.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <thread>

#include "end_screen.h"

namespace {

using namespace program_testing;
using namespace std::chrono_literals;

enum class Stage { MusicSetUp, TitlePicture, Pass };

struct SignalCase {
    Stage stage;
    int signal;
};

TEST(ProgramSignals, SignalsEndEveryStageWithTheEndScreenAndFinishedFiles) {
    const std::filesystem::path banks = std::filesystem::path(STARWAKE_EXE).parent_path();
    if (!std::filesystem::exists(banks / "bank2.gus")) {
        GTEST_SKIP() << "the sample banks are not built beside " << STARWAKE_EXE;
    }
    const SignalCase cases[] = {
        {Stage::MusicSetUp, SIGINT},  {Stage::TitlePicture, SIGINT},  {Stage::Pass, SIGINT},
        {Stage::MusicSetUp, SIGTERM}, {Stage::TitlePicture, SIGTERM}, {Stage::Pass, SIGTERM},
        {Stage::Pass, SIGHUP},
    };
    for (const SignalCase& c : cases) {
        const std::string name =
            "signal-" + std::to_string(static_cast<int>(c.stage)) + "-" + std::to_string(c.signal);
        SCOPED_TRACE(name);
        const std::string dir = scratch(name);
        std::vector<std::string> arguments{"--headless", "-once"};
        std::function<bool()> ready;
        std::chrono::milliseconds settle{0};
        switch (c.stage) {
            case Stage::MusicSetUp:
                // No banks: the failure message, then its two-second pause on the wall clock.
                arguments.insert(arguments.end(), {"--realtime", "--dir", dir});
                ready = [&] {
                    return readFile(dir + "/out.txt").find("Error loading BANK0.GUS") !=
                           std::string::npos;
                };
                break;
            case Stage::TitlePicture:
                // With music the first picture stays until the song's 7.2 s mark.
                arguments.insert(arguments.end(), {"--realtime"});
                ready = [&] {
                    return readFile(dir + "/out.txt").find("loading GUS DRAM banks") !=
                           std::string::npos;
                };
                settle = 300ms;
                break;
            case Stage::Pass:
                // Virtual time, every frame written out: the pass takes seconds of real time.
                arguments.insert(arguments.end(), {"--no-sound", "--capture", dir + "/frames",
                                                   "--record-audio", dir + "/sound.wav"});
                ready = [&] { return std::filesystem::exists(dir + "/frames/frame-00002.png"); };
                break;
        }
        const pid_t pid = startProgram(dir, arguments);
        ASSERT_GT(pid, 0);
        const bool reached = waitFor(ready, 5000ms);
        std::this_thread::sleep_for(settle);
        kill(pid, c.signal);
        const int status = finishProgram(pid, 5000ms);
        EXPECT_TRUE(reached);

        CommandRun run;
        run.status = status;
        run.out = readFile(dir + "/out.txt");
        run.err = readFile(dir + "/err.txt");
        EXPECT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> screen = endScreen(run);
        ASSERT_EQ(screen.size(), 18u);
        const Summary summary = summaryOf(run);
        if (c.stage == Stage::Pass) {
            EXPECT_GE(summary.frames, 2u);
            EXPECT_LT(summary.frames, 3900u);
            EXPECT_EQ(rateField(screen),
                      expectedField(control::averageRate(summary.frames, 0, summary.ticks)));
            // The sound file is finished: its header counts every sample in it.
            const std::string wav = readFile(dir + "/sound.wav");
            ASSERT_GT(wav.size(), 44u);
            std::uint32_t dataBytes = 0;
            for (std::size_t i = 44; i-- > 40;) {
                dataBytes = dataBytes << 8 | static_cast<unsigned char>(wav[i]);
            }
            EXPECT_EQ(dataBytes, wav.size() - 44);
        } else {
            // The key ends the demo as soon as the first picture is drawn: no frame, rate 0.
            EXPECT_EQ(summary.frames, 0u);
            EXPECT_EQ(rateField(screen), "0.0 ");
        }
    }
}

}  // namespace
