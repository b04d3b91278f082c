// The files a run writes: checked before the demo starts.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "program_run.h"

namespace {

using namespace program_testing;
namespace fs = std::filesystem;

// Runs the shell `line` in `dir`, stdout and stderr kept there unless the line redirects them.
ProgramRun runLine(const std::string& dir, const std::string& line) {
    return runShell(dir, "cd '" + dir + "' && " + line);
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
    ASSERT_EQ(mkfifo((dir + "/fifo.wav").c_str(), 0644), 0) << std::strerror(errno);
    const std::string bankBytes = readText(banks + "/bank0.gus");

    const OutputCase cases[] = {
        {"--record-audio", "--record-audio ''"},
        {"--trace-card", "--trace-card ''"},
        {"--capture", "--capture ''"},
        {"--record-video", "--record-video ''"},
        {"--record-audio", "--record-audio frames"},
        {"--record-video", "--record-video folder.mkv"},
        {"--record-audio", "--record-audio fifo.wav"},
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
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.arguments);
        // Were the name taken, the run would be short; were it a named pipe, the run could
        // wait for a reader for ever.
        const ProgramRun run = runLine(dir, std::string("timeout 60 ") + STARWAKE_EXE +
                                                " --headless --no-sound -once --stop-after 0 " +
                                                c.arguments + " </dev/null");
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.empty()) << run.out;
        const std::string firstLine = run.err.substr(0, run.err.find('\n'));
        EXPECT_EQ(firstLine.rfind("starwake: " + std::string(c.option), 0), 0u) << run.err;
        EXPECT_NE(run.err.find("Usage:"), std::string::npos) << run.err;
        EXPECT_EQ(readText(banks + "/bank0.gus"), bankBytes);
        EXPECT_EQ(readText(banks + "/BANK1.GUS"), "bank one");
        EXPECT_FALSE(fs::exists(dir + "/same.wav") || fs::exists(dir + "/same.mkv") ||
                     fs::exists(banks + "/bank1.gus") || fs::exists(banks + "/bank2.gus") ||
                     fs::exists(dir + "/frames/frame-00001.png"));
    }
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
        const ProgramRun run =
            runLine(dir, prefix + STARWAKE_EXE + " --headless " + arguments + " </dev/null");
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

}  // namespace
