// The Windows program under wine, where it does what Windows alone needs: the encoders started
// with CreateProcess and fed through pipes, outputs told apart by the file index (the C
// runtime's inode is always 0), the video put in place of an older file, names beyond ASCII
// (this test carries the program's manifest, so that both speak UTF-8).
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/program_run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CommandRun;
using testing_support::readFile;
using testing_support::runCommand;
using testing_support::scratch;

// A copy of the stand-in in `dir`/bin, which it then writes into; the folder, first on the PATH
// of this test's process, which its programs inherit, or taken off it again when empty.
fs::path usePath(const fs::path& dir) {
    static const std::string original = [] {
        const char* path = std::getenv("PATH");
        return std::string(path != nullptr ? path : "");
    }();
    if (dir.empty()) {
        SetEnvironmentVariableA("PATH", original.c_str());
        return {};
    }
    const fs::path bin = fs::absolute(dir / "bin");
    fs::create_directories(bin);
    fs::copy_file(fs::path(STARWAKE_STAND_IN_DIR) / "ffmpeg.exe", bin / "ffmpeg.exe",
                  fs::copy_options::overwrite_existing);
    SetEnvironmentVariableA("PATH", (bin.string() + ";" + original).c_str());
    return bin;
}

CommandRun runStarwake(const fs::path& dir, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), fs::absolute(STARWAKE_EXE).string());
    return runCommand(arguments, dir, {"ULTRASND"});
}

TEST(WindowsRecording, EncodersOnThePathAreFedAndTheVideoReplacesAnOlderFile) {
    const fs::path dir = scratch("record");
    std::ofstream(dir / "demo.mkv") << "an older video";
    const fs::path bin = usePath(dir);
    const CommandRun run =
        runStarwake(dir, {"--record-video", (dir / "demo.mkv").string(), "--stop-after", "120"});
    usePath({});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(dir / "demo.mkv"), "video");
    // Every frame whole: 320x240 indices and 256 colour words.
    const auto frameBytes = fs::file_size(bin / "frames.raw");
    EXPECT_GT(frameBytes, 0u);
    EXPECT_EQ(frameBytes % (320 * 240 + 256 * 4), 0u) << frameBytes;
    const auto soundBytes = fs::file_size(bin / "sound.raw");
    EXPECT_GT(soundBytes, 0u);
    EXPECT_EQ(soundBytes % 4, 0u) << soundBytes;
    // The muxer's inputs were the work folder's, which is gone.
    EXPECT_NE(readFile(bin / "call-muxer.txt").find(".starwake-video-"), std::string::npos);
    for (const auto& entry : fs::directory_iterator(dir)) {
        EXPECT_NE(entry.path().filename().string().rfind(".starwake-video-", 0), 0u)
            << entry.path();
    }
}

TEST(WindowsRecording, AFailedEncoderIsToldInItsOwnWordsAndAMissingOneBeforeTheRun) {
    const fs::path dir = scratch("record-fails");
    usePath(dir);
    SetEnvironmentVariableA("STAND_IN_FAILS", "muxer");
    const CommandRun failed =
        runStarwake(dir, {"--record-video", (dir / "demo.mkv").string(), "--stop-after", "30"});
    SetEnvironmentVariableA("STAND_IN_FAILS", nullptr);
    usePath({});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("starwake: ffmpeg could not join the picture and the sound "
                              "(exit status 1):"),
              std::string::npos)
        << failed.err;
    // The progress line written over by CR is left out; the error line is kept.
    EXPECT_NE(failed.err.find("No space left on device"), std::string::npos) << failed.err;
    EXPECT_EQ(failed.err.find("frame="), std::string::npos) << failed.err;

    const CommandRun missing =
        runStarwake(dir, {"--record-video", (dir / "demo.mkv").string(), "--stop-after", "30"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("needs ffmpeg.exe, which is not on the PATH"), std::string::npos)
        << missing.err;
    EXPECT_TRUE(missing.out.empty()) << missing.out;
}

TEST(WindowsOutputs, TwoNamesOfOneFileAreOneOutputAndTwoFilesAreTwo) {
    const fs::path dir = scratch("identity");
    std::ofstream(dir / "a.txt") << "a";
    std::ofstream(dir / "b.txt") << "b";
    ASSERT_TRUE(CreateHardLinkW((dir / "link.txt").wstring().c_str(),
                                (dir / "a.txt").wstring().c_str(), nullptr));
    struct Case {
        const char* other;
        int status;
    };
    for (const Case& c : {Case{"link.txt", 2}, Case{"b.txt", 0}}) {
        SCOPED_TRACE(c.other);
        const CommandRun run =
            runStarwake(dir, {"--headless", "--stop-after", "3", "--record-audio", "a.txt",
                              "--trace-card", c.other, "-once"});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err.find("is also written by") != std::string::npos, c.status == 2)
            << run.err;
    }
}

TEST(WindowsOutputs, NamesBeyondAsciiAreWrittenAsGiven) {
    // Letters of three code pages: only UTF-8 as the process's code page holds them all.
    ASSERT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
    const fs::path dir = scratch("names");
    const CommandRun run = runStarwake(dir, {"--headless", "--stop-after", "3", "--record-audio",
                                             "s\u00f6n-\u20ac-\u03b6.wav", "-once"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(dir / L"s\u00f6n-\u20ac-\u03b6.wav").substr(0, 4), "RIFF");
}

}  // namespace
