// The recorder against encoders that fail: one that dies at once or part-way, one that stops
// reading, one that never ends; and the stop signals that must end a run whatever they do.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "common/program_run.h"
#include "platform/headless/video_recorder.h"
#include "recording/stand_in_ffmpeg.h"

namespace {

using namespace testing_support;
using namespace recording_testing;
using namespace std::chrono_literals;

// Whether a process is still there and not a zombie.
bool isAlive(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

std::vector<pid_t> pidsIn(const fs::path& file) {
    std::vector<pid_t> pids;
    std::istringstream lines(readFile(file));
    for (pid_t pid = 0; lines >> pid;) {
        pids.push_back(pid);
    }
    return pids;
}

// The text from the first line that starts with `start` on; empty when there is none.
std::string fromLine(const std::string& text, const std::string& start) {
    const std::size_t at = text.rfind("\n" + start);
    if (text.rfind(start, 0) == 0) {
        return text;
    }
    return at == std::string::npos ? std::string() : text.substr(at + 1);
}

}  // namespace

// The first write the encoder does not take ends the run: its exit status and its last words,
// nothing more drawn or recorded, the end screen, the temporary folder gone, any earlier
// video of that name left alone, and status 1.
TEST(VideoRecorder, DeadEncoderEndsTheRunWithItsOwnWords) {
    struct Case {
        const char* name;
        const char* picture;
        const char* words;
        std::uint32_t mostFrames;  // shown before the failure was seen
    };
    // The second one takes 40 MB, some 510 frames: the title holds (about 280 frames without
    // music) and part of the pass. With the pipe's 1 MiB on top, fewer than 260 pass frames
    // can be shown before the write that fails.
    const Case cases[] = {
        {"at-once", "echo \"Unknown encoder 'libx264'\" >&2; exit 1", "Unknown encoder 'libx264'",
         0},
        {"part-way",
         "head -c 40000000 > /dev/null; "
         "echo 'av_interleaved_write_frame(): No space left on device' >&2; exit 1",
         "av_interleaved_write_frame(): No space left on device", 260},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = scratch(std::string("dead-encoder-") + c.name);
        const fs::path bin = standInFfmpeg(dir, {.picture = c.picture});
        {
            std::ofstream earlier(dir / "out.mp4");
            earlier << "an earlier video";
        }
        // The demo loops: only the failure can end it (or the guard's timeout, which fails).
        const CommandRun run = runIn(dir, "PATH='" + bin.string() + "':/usr/bin:/bin timeout 120 " +
                                              STARWAKE_EXE + " --record-video out.mp4 --no-sound");
        EXPECT_EQ(run.status, 1) << run.err;
        const std::string report = fromLine(run.err, "starwake: ffmpeg stopped taking frames");
        EXPECT_EQ(report.rfind("starwake: ffmpeg stopped taking frames (exit status 1):\n  " +
                                   std::string(c.words) + "\n",
                               0),
                  0u)
            << run.err;
        EXPECT_EQ(report.find("recording "), std::string::npos) << "progress after the error";
        EXPECT_NE(run.out.find("framerate"), std::string::npos) << "no end screen";
        EXPECT_LE(summaryOf(run).frames, c.mostFrames);
        EXPECT_EQ(readFile(dir / "out.mp4"), "an earlier video");
        EXPECT_FALSE(hasLeftoverWorkFolder(dir));
    }
}

// A stop signal ends the run within two seconds even when an encoder neither reads nor ends
// and ignores SIGTERM: it is killed, the temporary folder goes, and the run fails, since no
// video could be made.
TEST(VideoRecorder, StopSignalEndsTheRunWhateverTheEncoderDoes) {
    // The stand-ins ignore the polite signals, so only SIGKILL ends them.
    const std::string stall = "trap '' TERM INT HUP; exec sleep 600";
    struct Case {
        const char* name;
        std::string picture;
        std::vector<std::string> arguments;
        bool endsByItself;  // the demo ends, and the program then waits for the encoder
        int signal;
    };
    const Case cases[] = {
        {"stops-reading-int", stall, {"--no-sound"}, false, SIGINT},
        {"stops-reading-term", stall, {"--no-sound"}, false, SIGTERM},
        // Takes every frame but never ends: the program waits for it after the end screen.
        {"never-ends",
         "cat > /dev/null; " + stall,
         {"--no-sound", "--fps", "25", "--stop-after", "5", "-once"},
         true,
         SIGINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = scratch(std::string("stalled-encoder-") + c.name);
        const fs::path bin = standInFfmpeg(dir, {.picture = c.picture});
        const PathFor path(bin);
        std::vector<std::string> arguments{"--record-video", (dir / "out.mp4").string()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const pid_t pid = startProgram(dir, arguments);
        ASSERT_GT(pid, 0);
        // Both encoders run; then the program is stuck in the picture's pipe (it holds a dozen
        // frames), or waits for the encoder after the end screen.
        const bool stuck = waitFor(
            [&] {
                return pidsIn(bin / "pids.txt").size() >= 2 &&
                       (!c.endsByItself ||
                        readFile(dir / "out.txt").find("framerate") != std::string::npos);
            },
            10s);
        EXPECT_TRUE(stuck);
        std::this_thread::sleep_for(500ms);

        const auto signalled = std::chrono::steady_clock::now();
        kill(pid, c.signal);
        const int status = finishProgram(pid, 10s);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
        ASSERT_NE(status, -1) << "the program did not end after the signal";
        EXPECT_LT(seconds, 2.0);
        EXPECT_EQ(status, 1);
        const std::string err = readFile(dir / "err.txt");
        EXPECT_NE(err.find("stopped 1.3 s after the stop signal"), std::string::npos) << err;
        for (const pid_t encoder : pidsIn(bin / "pids.txt")) {
            EXPECT_TRUE(waitFor([&] { return !isAlive(encoder); }, 1s)) << "ffmpeg " << encoder;
        }
        EXPECT_NE(readFile(dir / "out.txt").find("framerate"), std::string::npos);
        EXPECT_FALSE(hasLeftoverWorkFolder(dir));
    }
}

// Without a signal, an encoder that hangs (reads nothing and does nothing, or never ends) is
// stopped once it has made no progress for the stall limit: the progress line says first
// that the wait is the encoder's, the report gives its last words, the end screen and the
// summary are printed, the run fails, and an earlier video stays as it was.
TEST(VideoRecorder, HungEncoderIsStoppedAfterTheStallLimit) {
    const std::string hang = "echo 'the last words' >&2; exec sleep 600";
    const std::vector<std::string> once = {"--fps", "25", "--stop-after", "5", "-once"};
    struct Case {
        const char* name;
        StandIn standIn;
        std::vector<std::string> arguments;
        const char* report;
        const char* waiting;  // what the progress line says meanwhile
    };
    const Case cases[] = {
        {"picture-never-reads",
         {.picture = hang},
         {"--no-sound"},
         "starwake: ffmpeg stopped taking frames",
         "; waiting for ffmpeg, which has taken nothing for "},
        {"sound-never-reads",
         {.sound = hang},
         {"-once"},
         "starwake: ffmpeg stopped taking the sound",
         "; waiting for ffmpeg, which has taken nothing for "},
        {"picture-never-ends",
         {.picture = "cat > /dev/null; " + hang},
         once,
         "starwake: ffmpeg could not encode the picture",
         ": waiting for ffmpeg to finish ("},
        {"muxer-never-ends",
         {.muxer = hang},
         once,
         "starwake: ffmpeg could not join the picture and the sound",
         ": waiting for ffmpeg to finish ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = scratch(std::string("hung-encoder-") + c.name);
        const fs::path bin = standInFfmpeg(dir, c.standIn);
        std::ofstream(dir / "out.mp4") << "an earlier video";
        const PathFor path(bin);
        std::vector<std::string> arguments{"--record-video", (dir / "out.mp4").string(),
                                           "--encoder-stall-limit", "6"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const pid_t pid = startProgram(dir, arguments);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(finishProgram(pid, 30s), 1) << readFile(dir / "err.txt");
        const std::string err = readFile(dir / "err.txt");
        EXPECT_NE(err.find(c.waiting), std::string::npos) << err;
        const std::string report = fromLine(err, c.report);
        EXPECT_EQ(report.rfind(std::string(c.report) +
                                   " (stopped after 6 s without progress):\n  the last words\n",
                               0),
                  0u)
            << err;
        EXPECT_NE(readFile(dir / "out.txt").find("framerate"), std::string::npos)
            << "no end screen";
        summaryOf({0, "", err});
        for (const pid_t encoder : pidsIn(bin / "pids.txt")) {
            EXPECT_TRUE(waitFor([&] { return !isAlive(encoder); }, 1s)) << "ffmpeg " << encoder;
        }
        EXPECT_EQ(readFile(dir / "out.mp4"), "an earlier video");
        EXPECT_FALSE(hasLeftoverWorkFolder(dir));
    }
}

// Ctrl+C is how a looping recording is ended: with encoders that keep up, the video is
// finished, its sound cut to its frames, and the run succeeds.
TEST(VideoRecorder, StopSignalFinishesAHealthyRecording) {
    const fs::path dir = scratch("signal-healthy");
    const fs::path bin = standInFfmpeg(dir);
    const PathFor path(bin);
    const pid_t pid = startProgram(
        dir, {"--record-video", (dir / "out.mkv").string(), "--no-sound", "--fps", "25"});
    ASSERT_GT(pid, 0);
    // Into the pass: more frames than the title holds give.
    EXPECT_TRUE(waitFor(
        [&] {
            return fs::exists(bin / "frames.raw") &&
                   fs::file_size(bin / "frames.raw") > 300 * platform::Pal8FrameBytes;
        },
        30s));
    kill(pid, SIGINT);
    EXPECT_EQ(finishProgram(pid, 10s), 0) << readFile(dir / "err.txt");
    EXPECT_TRUE(fs::exists(dir / "out.mkv"));
    const std::size_t frameBytes = fs::file_size(bin / "frames.raw");
    EXPECT_EQ(frameBytes % platform::Pal8FrameBytes, 0u);
    // 44100 / 25 sample frames of 4 bytes a frame.
    EXPECT_EQ(fs::file_size(bin / "sound.raw"), frameBytes / platform::Pal8FrameBytes * 1764 * 4);
    EXPECT_FALSE(hasLeftoverWorkFolder(dir));
}

// The real encoder, stopped by the file size limit while it writes its temporary file: the run
// ends as for any dead encoder, with the reason, and leaves nothing behind.
TEST(VideoRecorder, EncoderThatCannotWriteItsFileEndsTheRun) {
    if (!isOnPath("ffmpeg")) {
        GTEST_SKIP() << "ffmpeg is not installed (sudo apt-get install ffmpeg)";
    }
    const fs::path dir = scratch("encoder-file-limit");
    {
        std::ofstream earlier(dir / "out.mp4");
        earlier << "an earlier video";
    }
    // 1 MB is some hundreds of frames of the pass at 320x240; the demo loops, so only the
    // failure (or the guard's timeout, which fails) ends the run.
    const CommandRun run = runIn(dir, "ulimit -f 1000 && timeout 120 " + std::string(STARWAKE_EXE) +
                                          " --record-video out.mp4 --no-sound --fps 25 --scale 1");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("(killed by signal " + std::to_string(SIGXFSZ) +
                           ": File size limit exceeded)"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("framerate"), std::string::npos) << "no end screen";
    EXPECT_EQ(readFile(dir / "out.mp4"), "an earlier video");
    EXPECT_FALSE(hasLeftoverWorkFolder(dir));
}
