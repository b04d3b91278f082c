// The files a run writes: checked before the demo starts, complete or reported when a write
// fails, and never mixed with console text whatever happens to the console.
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "end_screen.h"

namespace {

using namespace program_testing;
namespace fs = std::filesystem;

// Every output file is limited to this size (RLIMIT_FSIZE), so a write past it fails with
// EFBIG as one on a full disk fails with ENOSPC, through the same checks. The console files
// stay well below it.
constexpr int FileLimitBytes = 8192;

fs::path builtBanks() {
    return fs::path(STARWAKE_EXE).parent_path();
}

CommandRun runWithFileLimit(const std::string& dir, const std::string& arguments) {
    return runIn(dir, "prlimit --fsize=" + std::to_string(FileLimitBytes) + " " + STARWAKE_EXE +
                          " " + arguments);
}

std::uint32_t little32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    }
    return value;
}

// A WAV whose sizes say exactly what the file holds: a player finds every sample written.
void expectWavSizesMatch(const std::string& path) {
    const std::string wav = readFile(path);
    ASSERT_GE(wav.size(), 44u) << path;
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(little32(wav, 4), wav.size() - 8) << path;
    EXPECT_EQ(little32(wav, 40), wav.size() - 44) << path;
    EXPECT_EQ((wav.size() - 44) % 4, 0u) << "whole stereo frames";
    EXPECT_GT(wav.size(), 44u) << "the samples that were written are kept";
}

// The run a failed write leaves: one line naming the file and the reason, then the end of the
// demo as a key ends it (end screen, summary line), and exit status 1.
void expectOneWriteFailure(const CommandRun& run, const std::string& file) {
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string line =
        "starwake: cannot write '" + file + "': " + std::strerror(EFBIG) + "\n";
    EXPECT_EQ(run.err.rfind(line, 0), 0u) << run.err;
    std::size_t failures = 0;
    for (std::size_t at = run.err.find("cannot write"); at != std::string::npos;
         at = run.err.find("cannot write", at + 1)) {
        ++failures;
    }
    EXPECT_EQ(failures, 1u) << run.err;
    EXPECT_EQ(endScreen(run).size(), 18u);
    summaryOf(run);
}

TEST(ProgramOutputs, FullFileEndsTheRunAndTheWavHeaderMatchesItsSamples) {
    const std::string dir = scratch("full-wav");
    const CommandRun run = runWithFileLimit(dir, "--headless -once --record-audio sound.wav");
    expectOneWriteFailure(run, "sound.wav");
    expectWavSizesMatch(dir + "/sound.wav");
    EXPECT_LE(readFile(dir + "/sound.wav").size(), static_cast<std::size_t>(FileLimitBytes));
    // The failure comes during the first title picture, which the key then ends.
    EXPECT_EQ(summaryOf(run).frames, 0u);
}

TEST(ProgramOutputs, FullFileEndsTheRunAndTheTraceIsTheStartOfTheWholeOne) {
    if (!fs::exists(builtBanks() / "bank2.gus")) {
        GTEST_SKIP() << "the sample banks are not built beside " << STARWAKE_EXE;
    }
    const std::string dir = scratch("full-trace");
    const std::string arguments = "--headless -once --stop-after 20 --trace-card ";
    const CommandRun whole = runIn(dir, std::string(STARWAKE_EXE) + " " + arguments + "whole.txt");
    ASSERT_EQ(whole.status, 0) << whole.err;
    const CommandRun run = runWithFileLimit(dir, arguments + "cut.txt");
    expectOneWriteFailure(run, "cut.txt");
    const std::string cut = readFile(dir + "/cut.txt");
    const std::string expected = readFile(dir + "/whole.txt");
    ASSERT_GT(expected.size(), static_cast<std::size_t>(FileLimitBytes));
    ASSERT_FALSE(cut.empty());
    EXPECT_EQ(cut, expected.substr(0, cut.size()));
    EXPECT_EQ(cut.back(), '\n') << "a trace ends with a whole line";
}

TEST(ProgramOutputs, FrameThatCannotBeWrittenIsTheLastAndLeavesNoHalfFile) {
    const std::string dir = scratch("full-frames");
    const CommandRun run = runWithFileLimit(dir, "--headless --no-sound -once --capture frames");
    const std::uint32_t frames = summaryOf(run).frames;
    ASSERT_GT(frames, 1u) << "some frames fit under the limit";
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05u.png", frames);
    expectOneWriteFailure(run, "frames/" + std::string(name));
    EXPECT_FALSE(fs::exists(dir + "/frames/" + name));
    const auto written =
        std::distance(fs::directory_iterator(dir + "/frames"), fs::directory_iterator());
    EXPECT_EQ(written, frames - 1);
    std::snprintf(name, sizeof name, "frame-%05u.png", frames - 1);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir + "/frames/" + name).c_str()));
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        << "the frame before the failure is whole";
}

struct OutputCase {
    const char* option;     // the option the one-line answer names
    std::string arguments;  // in the test's folder, after --headless
};

TEST(ProgramOutputs, OutputNamesAreCheckedBeforeAnythingIsWritten) {
    const std::string dir = scratch("output-names");
    const std::string banks = dir + "/banks";
    fs::create_directories(banks);
    fs::create_directories(dir + "/folder.mkv");
    fs::create_directories(dir + "/frames");
    std::ofstream(banks + "/bank0.gus") << "bank zero";
    std::ofstream(banks + "/BANK1.GUS") << "bank one";
    std::ofstream(dir + "/plain") << "a file";
    fs::create_hard_link(banks + "/bank0.gus", dir + "/linked.wav");
    fs::create_symlink("a.wav", dir + "/dangling.wav");
    fs::create_symlink("missing/b.wav", dir + "/dangling-to-missing.wav");
    fs::create_symlink("banks/bank2.gus", dir + "/to-bank.wav");
    fs::create_symlink("loop.wav", dir + "/loop.wav");
    for (const char* fifo : {"/fifo.wav", "/fifo.mkv"}) {
        ASSERT_EQ(mkfifo((dir + fifo).c_str(), 0644), 0) << std::strerror(errno);
    }
    const std::string bankBytes = readFile(banks + "/bank0.gus");

    const OutputCase cases[] = {
        {"--record-audio", "--record-audio ''"},
        {"--trace-card", "--trace-card ''"},
        {"--capture", "--capture ''"},
        {"--record-video", "--record-video ''"},
        {"--record-audio", "--record-audio frames"},
        {"--record-video", "--record-video folder.mkv"},
        {"--record-audio", "--record-audio fifo.wav"},
        {"--record-video", "--record-video fifo.mkv"},
        {"--trace-card", "--trace-card /dev/null"},
        {"--trace-card", "--trace-card missing/trace.txt"},
        {"--record-video", "--record-video missing/video.mp4"},
        {"--record-audio", "--record-audio plain/sound.wav"},
        {"--capture", "--capture plain/frames"},
        {"--trace-card", "--record-audio same.wav --trace-card same.wav"},
        {"--record-video", "--record-video same.mkv --record-audio ./same.mkv"},
        {"--trace-card", "--record-audio linked.wav --dir banks --trace-card banks/bank0.gus"},
        {"--trace-card", "--dir banks --trace-card banks/bank0.gus"},
        {"--trace-card", "--dir banks --trace-card banks/bank1.gus"},
        {"--trace-card", "--dir banks --trace-card banks/bank2.gus"},
        {"--record-audio", "--dir banks --record-audio linked.wav"},
        {"--trace-card", "--capture frames --trace-card frames/frame-00001.png"},
        // A link that leads nowhere yet is written where it leads.
        {"--trace-card", "--record-audio a.wav --trace-card dangling.wav"},
        {"--trace-card", "--record-audio ./frames/../a.wav --trace-card dangling.wav"},
        {"--record-audio", "--record-audio dangling-to-missing.wav"},
        {"--record-audio", "--dir banks --record-audio to-bank.wav"},
        {"--record-audio", "--record-audio loop.wav"},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.arguments);
        // Were the name taken, the run would be short; were it a named pipe, the run could
        // wait for a reader for ever.
        const CommandRun run =
            runIn(dir, std::string("timeout -k 5 30 ") + STARWAKE_EXE +
                           " --headless --no-sound -once --stop-after 0 " + c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.empty()) << run.out;
        const std::string firstLine = run.err.substr(0, run.err.find('\n'));
        EXPECT_EQ(firstLine.rfind("starwake: " + std::string(c.option), 0), 0u) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        EXPECT_EQ(readFile(banks + "/bank0.gus"), bankBytes);
        EXPECT_EQ(readFile(banks + "/BANK1.GUS"), "bank one");
        EXPECT_FALSE(fs::exists(dir + "/same.wav") || fs::exists(dir + "/same.mkv") ||
                     fs::exists(dir + "/a.wav") || fs::exists(dir + "/missing") ||
                     fs::exists(banks + "/bank1.gus") || fs::exists(banks + "/bank2.gus") ||
                     fs::exists(dir + "/frames/frame-00001.png"));
    }
}

// Outputs that land on one file where their names do not show it: a folder bound on another,
// and the files the shell opened for the console.
TEST(ProgramOutputs, OutputsOnOneFileThroughAMountOrTheConsoleAreRefused) {
    const std::string dir = scratch("output-aliases");
    fs::create_directories(dir + "/a");
    fs::create_directories(dir + "/b");
    const std::string program = std::string(STARWAKE_EXE) + " --headless --no-sound -once ";
    struct AliasCase {
        const char* option;
        std::string line;     // in the test's folder
        const char* console;  // where the run's stderr went, or "" for the usual file
    };
    const bool canMount = std::system("unshare -rm true >/dev/null 2>&1") == 0;
    std::vector<AliasCase> cases = {
        {"--record-audio", program + "--record-audio s.wav 2>s.wav", "s.wav"},
        {"--trace-card", program + "--trace-card t.txt >t.txt", ""},
        {"--trace-card", program + "--trace-card t.txt >>t.txt", ""},
    };
    if (canMount) {
        cases.push_back({"--trace-card",
                         "unshare -rm sh -c 'mount --bind a b && exec " + program +
                             "--record-audio a/s.wav --trace-card b/s.wav'",
                         ""});
    }
    for (const AliasCase& c : cases) {
        SCOPED_TRACE(c.line);
        for (const char* name : {"/s.wav", "/t.txt", "/a/s.wav"}) {
            fs::remove(dir + name);
        }
        const CommandRun run = runIn(dir, c.line);
        EXPECT_EQ(run.status, 2);
        const std::string err = *c.console == '\0' ? run.err : readFile(dir + "/" + c.console);
        EXPECT_EQ(err.rfind("starwake: " + std::string(c.option) + ": ", 0), 0u) << err;
        EXPECT_FALSE(fs::exists(dir + "/a/s.wav"));
        EXPECT_EQ(readFile(dir + "/t.txt"), "") << "the console's file holds only its text";
    }
    if (!canMount) {
        GTEST_SKIP() << "no bind mount in a user namespace here";
    }
}

// A run that is refused after the command line (no ffmpeg, no display, no audio device, a
// disk full from the start) writes nothing: earlier files of the outputs' names stay whole.
TEST(ProgramOutputs, RefusedRunLeavesEarlierFilesAsTheyWere) {
    const std::string dir = scratch("refused-run");
    struct RefusedCase {
        std::string line;
        int status;
        const char* message;
    };
    const std::string program = std::string(STARWAKE_EXE) + " -once --stop-after 5 ";
    std::vector<RefusedCase> cases = {
        {"env PATH=/nonexistent " + program +
             "--record-video v.mp4 --record-audio keep.wav --trace-card keep.txt",
         1, "needs ffmpeg"},
        // Short of the WAV's header; the limit holds for the console's files too, and the
        // message's start fits.
        {"prlimit --fsize=40 " + program +
             "--headless --record-audio keep.wav --trace-card keep.txt",
         1, "starwake: cannot create 'keep.wav'"},
    };
    if (STARWAKE_WITH_SDL) {
        cases.push_back({"env SDL_VIDEODRIVER=nosuch " + program + "--trace-card keep.txt", 1,
                         "cannot open a display"});
        cases.push_back({"env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + program +
                             "--audio-device nosuch --trace-card keep.txt",
                         2, "no audio device is called"});
    }
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.line);
        std::ofstream(dir + "/keep.wav") << "an earlier recording";
        std::ofstream(dir + "/keep.txt") << "an earlier trace";
        const CommandRun run = runIn(dir, c.line);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(readFile(dir + "/keep.wav"), "an earlier recording");
        EXPECT_EQ(readFile(dir + "/keep.txt"), "an earlier trace");
        for (const auto& entry : fs::directory_iterator(dir)) {
            EXPECT_NE(entry.path().filename().string()[0], '.') << "left " << entry.path();
        }
    }
}

// A link put in the capture folder under a frame's name is replaced by the frame: the file it
// led to stays as it was.
TEST(ProgramOutputs, FrameReplacesALinkOfItsNameAndNeverWritesThroughIt) {
    const std::string dir = scratch("frame-link");
    fs::create_directories(dir + "/fr");
    std::ofstream(dir + "/bank2.gus") << "bank two";
    fs::create_symlink("../bank2.gus", dir + "/fr/frame-00001.png");
    const CommandRun run = runIn(
        dir, std::string(STARWAKE_EXE) +
                 " --headless --no-sound -once --stop-after 1 --capture fr --capture-frames 1");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(dir + "/bank2.gus"), "bank two");
    EXPECT_FALSE(fs::is_symlink(dir + "/fr/frame-00001.png"));
    EXPECT_EQ(readFile(dir + "/fr/frame-00001.png").substr(1, 3), "PNG");
}

// A run killed outright never renames its WAV into place, but what it left under the temporary
// name plays: its header counts the samples to within a second.
TEST(ProgramOutputs, KilledRunLeavesTheEarlierWavAndAPlayableTemporaryOne) {
    const std::string dir = scratch("killed-wav");
    std::ofstream(dir + "/s.wav") << "an earlier recording";
    const pid_t pid =
        startProgram(dir, {"--headless", "--realtime", "--record-audio", dir + "/s.wav"});
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    kill(pid, SIGKILL);
    ASSERT_EQ(finishProgram(pid, std::chrono::seconds(5)), -1);
    EXPECT_EQ(readFile(dir + "/s.wav"), "an earlier recording");
    std::string left;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind(".s.wav.", 0) == 0) {
            left = entry.path().string();
        }
    }
    ASSERT_FALSE(left.empty());
    const std::string wav = readFile(left);
    ASSERT_GE(wav.size(), 44u);
    const std::uint32_t counted = little32(wav, 40);
    EXPECT_EQ(little32(wav, 4), counted + 36);
    EXPECT_GT(counted, 0u);
    EXPECT_LE(counted, wav.size() - 44);
    EXPECT_GE(counted + 44100 * 4 * 3 / 2, wav.size() - 44) << "the sizes fell behind";
}

TEST(ProgramOutputs, FolderThatCannotBeWrittenIsRefused) {
    // The superuser writes into any folder, so as root the program runs as nobody.
    std::string prefix;
    if (geteuid() == 0) {
        if (std::system("setpriv --version >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "running as root without setpriv";
        }
        prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    const std::string dir = scratch("read-only-folder");
    fs::create_directories(dir + "/locked");
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec |
                               fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(dir + "/locked", readOnly);
    for (const char* arguments : {"--trace-card locked/trace.txt", "--capture locked/frames",
                                  "--record-video locked/video.mkv"}) {
        SCOPED_TRACE(arguments);
        const CommandRun run = runIn(dir, prefix + STARWAKE_EXE + " --headless " + arguments);
        if (!prefix.empty() && run.err.rfind("starwake: ", 0) != 0) {
            GTEST_SKIP() << "nobody cannot run " << STARWAKE_EXE << ": " << run.err;
        }
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("cannot write into 'locked': " + std::string(std::strerror(EACCES))),
                  std::string::npos)
            << run.err;
    }
    fs::permissions(dir + "/locked", fs::perms::owner_all);
}

// A run with music, its sound and its trace, as the console's fate must not change them. Each
// test makes its own in a folder named after it: ctest runs tests side by side.
class ProgramConsole : public testing::Test {
protected:
    static constexpr const char* Arguments = "--headless -once --stop-after 30";
    void SetUp() override {
        const std::string dir =
            scratch(std::string("reference-") +
                    testing::UnitTest::GetInstance()->current_test_info()->name());
        const CommandRun run = runIn(dir, std::string(STARWAKE_EXE) + " " + Arguments +
                                              " --record-audio sound.wav --trace-card trace.txt");
        ASSERT_EQ(run.status, 0) << run.err;
        sound_ = readFile(dir + "/sound.wav");
        trace_ = readFile(dir + "/trace.txt");
    }
    void expectFilesLikeTheReference(const std::string& dir) {
        EXPECT_EQ(readFile(dir + "/sound.wav"), sound_);
        EXPECT_EQ(readFile(dir + "/trace.txt"), trace_);
    }
    std::string sound_;
    std::string trace_;
};

TEST_F(ProgramConsole, ConsoleClosedAtStartNeverWritesIntoTheFiles) {
    ASSERT_FALSE(trace_.empty());
    for (const char* closing : {"<&-", ">&-", "2>&-"}) {
        SCOPED_TRACE(closing);
        const std::string dir = scratch("console-closed");
        const CommandRun run =
            runIn(dir, std::string(STARWAKE_EXE) + " " + Arguments +
                           " --record-audio sound.wav --trace-card trace.txt " + closing);
        EXPECT_EQ(run.status, 0) << run.err;
        expectFilesLikeTheReference(dir);
    }
}

TEST_F(ProgramConsole, ConsolePipeWithNoReaderCostsNoFile) {
    const std::string dir = scratch("console-gone");
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);  // nobody will read what the program prints
    const pid_t pid = startProgram(dir,
                                   {"--headless", "-once", "--stop-after", "30", "--record-audio",
                                    dir + "/sound.wav", "--trace-card", dir + "/trace.txt"},
                                   ends[1]);
    ASSERT_GT(pid, 0);
    close(ends[1]);
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
    EXPECT_EQ(WEXITSTATUS(raw), 0) << readFile(dir + "/err.txt");
    expectFilesLikeTheReference(dir);
}

TEST(ProgramOutputs, FrameRatesAboveTheClocksMillisecondAreKept) {
    for (const int fps : {1000, 5000, 100000}) {
        SCOPED_TRACE(fps);
        const CommandRun run =
            runProgram("high-rate", "--headless --no-sound -once --fps " + std::to_string(fps));
        EXPECT_EQ(run.status, 0) << run.err;
        const Summary summary = summaryOf(run);
        EXPECT_EQ(summary.frames, 3900u);
        // The span ends one poll after the last frame, a 3900th of the pass at most.
        EXPECT_NEAR(summary.fps, fps, fps * 0.001);
    }
}

// The samples of a 16-bit WAV the program wrote, after its 44-byte header.
std::vector<std::int16_t> wavSamples(const std::string& path) {
    const std::string wav = readFile(path);
    std::vector<std::int16_t> samples(wav.size() < 44 ? 0 : (wav.size() - 44) / 2);
    std::memcpy(samples.data(), wav.data() + 44, samples.size() * 2);
    return samples;
}

TEST(ProgramOutputs, VolumeScalesEveryRecordedSample) {
    if (!fs::exists(builtBanks() / "bank2.gus")) {
        GTEST_SKIP() << "the sample banks are not built beside " << STARWAKE_EXE;
    }
    // The title pictures' 12 seconds of music and the first frame.
    const auto record = [](int percent) {
        const std::string name = "volume-" + std::to_string(percent);
        const std::string wav = (scratch(name + "-files") / "sound.wav").string();
        const CommandRun run = runProgram(name, "--headless --stop-after 1 -once --record-audio " +
                                                    wav + " --volume " + std::to_string(percent));
        EXPECT_EQ(run.status, 0) << run.err;
        return wavSamples(wav);
    };
    const std::vector<std::int16_t> full = record(100);
    ASSERT_GT(full.size(), 44100u * 2 * 10);
    const auto loudest = *std::max_element(full.begin(), full.end());
    ASSERT_GT(loudest, 1000) << "the music is not in the recording";
    for (const int percent : {50, 33, 0}) {
        SCOPED_TRACE(percent);
        const std::vector<std::int16_t> scaled = record(percent);
        ASSERT_EQ(scaled.size(), full.size());
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < full.size(); ++i) {
            if (scaled[i] != full[i] * percent / 100 && wrong++ == 0) {
                ADD_FAILURE() << "sample " << i << ": " << scaled[i] << ", at 100: " << full[i];
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

}  // namespace
