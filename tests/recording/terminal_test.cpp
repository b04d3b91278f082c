// A recording started from a terminal: a key typed there ends it, and the terminal is as it
// was afterwards, also after a stop (Ctrl+Z) and a signal. The terminal is a pseudo-terminal
// that script(1) makes, its keys written into a named pipe.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "common/program_run.h"
#include "recording/stand_in_ffmpeg.h"

namespace {

using namespace testing_support;
using namespace recording_testing;
using namespace std::chrono_literals;

// The terminal's mode as `stty -g` prints it, read from outside through its device.
std::string modeOf(const fs::path& dir, const std::string& terminal) {
    return runIn(dir, "stty -g -F '" + terminal + "'").out;
}

// A looping recording in a terminal of its own, in `dir`, with the stand-in for ffmpeg (which
// throws the frames away). The shell in the terminal notes the mode before and after.
class TerminalRun {
public:
    explicit TerminalRun(const fs::path& dir) : dir_(dir) {
        const fs::path bin =
            standInFfmpeg(dir, {"cat >/dev/null", "cat >/dev/null", ": > \"$last\""});
        // Job control, as in an interactive shell: the program runs as a job of its own in the
        // foreground, and a stopped job hands the terminal back to the shell, which notes the
        // mode and puts the job in the foreground again.
        std::ofstream inner(dir / "inner.sh");
        inner << "set -m\ntty > tty.txt\nstty -g > before.txt\n"
              << "PATH='" << bin.string() << "':/usr/bin:/bin sh -c 'echo $$ > pid.txt; exec "
              << STARWAKE_EXE << " --record-video demo.mkv --scale 1 --no-sound'\n"
              << "status=$?\n"
              << "if [ $status = 148 ]; then stty -g > stopped.txt; fg >/dev/null; status=$?; fi\n"
              << "echo $status > status.txt\nstty -g > after.txt\n";
        inner.close();
        runIn(dir, "mkfifo keys");
        // The pipe is held open by a sleeper, so that the terminal sees no end of input.
        runIn(dir,
              "{ sleep 60 > keys & echo $! > holder.txt; } ; "
              "{ script -qfec 'bash inner.sh' /dev/null < keys > terminal.txt 2>&1 & } ");
        ready_ =
            waitFor([&] { return fs::exists(dir / "pid.txt") && !terminal().empty(); }, 5000ms);
        // The program is up once it has taken the terminal over.
        ready_ = ready_ &&
                 waitFor([&] { return modeOf(dir_, terminal()) != readFile(dir_ / "before.txt"); },
                         5000ms);
    }
    ~TerminalRun() {
        runIn(dir_, "kill $(cat holder.txt) 2>/dev/null; kill -9 $(cat pid.txt) 2>/dev/null; true");
    }
    bool isReady() const { return ready_; }
    std::string terminal() const {
        std::string name = readFile(dir_ / "tty.txt");
        return name.substr(0, name.find('\n'));
    }
    pid_t pid() const {
        // The number as written, 0 while the file is empty.
        const std::string text = readFile(dir_ / "pid.txt");
        return text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
    }
    void type(const std::string& keys) const { runIn(dir_, "printf '" + keys + "' > keys"); }
    // The program's exit status as the shell saw it; -1 if it did not end in time.
    int wait() const {
        const auto isWritten = [](const std::string& text) {
            return !text.empty() && text.back() == '\n';
        };
        if (!waitFor([&] { return isWritten(readFile(dir_ / "after.txt")); }, 8000ms)) {
            return -1;
        }
        return std::stoi(readFile(dir_ / "status.txt"));
    }
    std::string output() const { return readFile(dir_ / "terminal.txt"); }

private:
    fs::path dir_;
    bool ready_ = false;
};

bool hasPseudoTerminals() {
    return isOnPath("script") && isOnPath("stty") && isOnPath("mkfifo");
}

TEST(RecordingTerminal, AKeyEndsTheRecordingAndTheTerminalIsAsItWas) {
    if (!hasPseudoTerminals()) {
        GTEST_SKIP() << "script(1), stty or mkfifo is missing";
    }
    const fs::path dir = scratch("terminal-key");
    TerminalRun run(dir);
    ASSERT_TRUE(run.isReady()) << run.output();
    std::this_thread::sleep_for(500ms);
    run.type("q");
    EXPECT_EQ(run.wait(), 0) << run.output();
    const std::string output = run.output();
    EXPECT_NE(output.find("a key or Ctrl+C ends the demo"), std::string::npos) << output;
    EXPECT_NE(output.find("The average framerate was"), std::string::npos) << output;
    EXPECT_EQ(readFile(dir / "after.txt"), readFile(dir / "before.txt"));
    EXPECT_TRUE(fs::exists(dir / "demo.mkv"));
}

TEST(RecordingTerminal, StopAndSignalsGiveTheTerminalBack) {
    if (!hasPseudoTerminals()) {
        GTEST_SKIP() << "script(1), stty or mkfifo is missing";
    }
    struct Case {
        int signal;
        bool isEndScreenShown;  // the demo ends as after a key; else the signal kills it
    };
    for (const Case c : {Case{SIGTERM, true}, Case{SIGHUP, true}, Case{SIGABRT, false}}) {
        SCOPED_TRACE(c.signal);
        const fs::path dir = scratch("terminal-signal-" + std::to_string(c.signal));
        TerminalRun run(dir);
        ASSERT_TRUE(run.isReady()) << run.output();
        const std::string before = readFile(dir / "before.txt");
        // Stopped, the shell has its terminal as it was; in the foreground again (`fg`), the
        // program takes it again.
        kill(run.pid(), SIGTSTP);
        EXPECT_TRUE(waitFor([&] { return readFile(dir / "stopped.txt").ends_with('\n'); }, 3000ms));
        EXPECT_EQ(readFile(dir / "stopped.txt"), before);
        EXPECT_TRUE(waitFor([&] { return modeOf(dir, run.terminal()) != before; }, 3000ms));
        kill(run.pid(), c.signal);
        const int status = run.wait();
        EXPECT_EQ(readFile(dir / "after.txt"), before) << run.output();
        if (c.isEndScreenShown) {
            EXPECT_EQ(status, 0) << run.output();
            EXPECT_NE(run.output().find("The average framerate was"), std::string::npos);
        } else {
            EXPECT_EQ(status, 128 + c.signal) << run.output();
        }
    }
}

}  // namespace
