// Whole runs with bad or odd input from outside: the ULTRASND setting, the bank files and the
// host command line. Every run must end with a clear answer: the demo's own message and its
// end screen (exit status 0), or a one-line error with the usage (exit status 2).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "end_screen.h"

namespace {

using namespace program_testing;

constexpr const char* Loading = "Please wait, loading GUS DRAM banks...";
constexpr const char* NotSet = "ULTRASND variable not set, cannot play music!";
constexpr const char* NotDetected = "Gravis UltraSound not detected, cannot play music!";

std::filesystem::path builtBanks() {
    return std::filesystem::path(STARWAKE_EXE).parent_path();
}

// A run that went through its music set-up, the titles and one frame, and printed the end
// screen after whatever the set-up said.
void expectEndedNormally(const CommandRun& run, const std::string& firstLine) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), firstLine) << run.out;
    EXPECT_EQ(endScreen(run).size(), 18u);
    EXPECT_EQ(summaryOf(run).frames, 1u);
}

struct SettingCase {
    const char* name;
    const char* environment;  // env(1) arguments
    const char* firstLine;
};

TEST(ProgramInputs, EverySettingOfUltrasndGetsItsMessageOrMusic) {
    const SettingCase cases[] = {
        // The emulated machine sets its own card's value when the host has none.
        {"unset", "-u ULTRASND", Loading},
        {"card-at-240", "ULTRASND=240,1,1,11,11", Loading},
        {"empty", "ULTRASND=", NotSet},
        {"short", "ULTRASND=220", NotSet},
        {"three-numbers", "ULTRASND=220,1,1", NotSet},
        {"letters", "ULTRASND=abc,def,ghi,jkl", NotSet},
        // Matched case-sensitively, so the host passes it on and adds no value of its own.
        {"lower-case", "-u ULTRASND ultrasnd=220,1,1,5,5", NotSet},
        {"huge-numbers", "ULTRASND=99999999999999999999,1,1,99999999999", NotDetected},
        {"irq-not-in-table", "ULTRASND=220,1,1,4,4", NotDetected},
        {"irq-above-15", "ULTRASND=220,1,1,300,4", NotDetected},
    };
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectEndedNormally(runProgram(std::string("setting-") + c.name,
                                       "--headless --stop-after 1 -once", c.environment),
                            c.firstLine);
    }
}

enum class BankKind { Missing, Empty, Directory, Pipe, ReadOnly, PastItsArea, PastCardMemory };

struct BankCase {
    int bank;
    BankKind kind;
};

std::string bankName(int bank) {
    return "bank" + std::to_string(bank) + ".gus";
}

// The bytes a bank line of the card trace reports as loaded, or -1 without that line.
long loadedBytes(const std::string& trace, int bank) {
    const std::string mark = "main load " + bankName(bank) + " ";
    const std::size_t at = trace.find(mark);
    if (at == std::string::npos) {
        return -1;
    }
    const std::size_t number = trace.find(' ', at + mark.size()) + 1;
    return std::stol(trace.substr(number));
}

TEST(ProgramInputs, EachBankFileMissingEmptyNotAFileReadOnlyOrTooLong) {
    if (!std::filesystem::exists(builtBanks() / "bank2.gus")) {
        GTEST_SKIP() << "the sample banks are not built beside " << STARWAKE_EXE;
    }
    const BankCase cases[] = {
        {0, BankKind::Missing},     {1, BankKind::Missing},        {2, BankKind::Missing},
        {0, BankKind::Empty},       {1, BankKind::Empty},          {2, BankKind::Empty},
        {0, BankKind::Directory},   {1, BankKind::Directory},      {2, BankKind::Directory},
        {0, BankKind::ReadOnly},    {2, BankKind::ReadOnly},       {0, BankKind::PastItsArea},
        {1, BankKind::PastItsArea}, {2, BankKind::PastCardMemory},
    };
    constexpr long AreaBytes = 0x40000;
    for (const BankCase& c : cases) {
        const std::string name =
            "bank-" + std::to_string(c.bank) + "-" + std::to_string(static_cast<int>(c.kind));
        SCOPED_TRACE(name);
        const std::string dir = scratch(name + "-files");
        for (int bank = 0; bank < 3; ++bank) {
            std::filesystem::copy_file(builtBanks() / bankName(bank), dir + "/" + bankName(bank));
        }
        const std::string path = dir + "/" + bankName(c.bank);
        std::filesystem::remove(path);
        long expectedBytes = -1;  // the trace's figure for the bank; -1: no line, it failed
        switch (c.kind) {
            case BankKind::Missing:
                break;
            case BankKind::Empty:
                std::ofstream(path, std::ios::binary).flush();
                expectedBytes = 0;
                break;
            case BankKind::Directory:
                std::filesystem::create_directory(path);
                break;
            case BankKind::Pipe:
                // Nobody writes into it: opening it as a file would wait for ever.
                ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
                break;
            case BankKind::ReadOnly:
                std::filesystem::copy_file(builtBanks() / bankName(c.bank), path);
                std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                                       std::filesystem::perms::group_read |
                                                       std::filesystem::perms::others_read);
                expectedBytes = static_cast<long>(std::filesystem::file_size(path));
                break;
            case BankKind::PastItsArea:
                std::ofstream(path, std::ios::binary) << std::string(AreaBytes + 4096, '\x11');
                expectedBytes = AreaBytes + 4096;
                break;
            case BankKind::PastCardMemory:
                // Bank 2 starts at 0x80000 of the card's 1 MiB: the rest is cut off.
                std::ofstream(path, std::ios::binary) << std::string(0x80000 + 4096, '\x22');
                expectedBytes = 0x80000;
                break;
        }
        const CommandRun run = runProgram(
            name,
            "--headless --stop-after 1 -once --dir " + dir + " --trace-card " + dir + "/trace.txt",
            "-- timeout 60");
        const bool fails = c.kind == BankKind::Missing || c.kind == BankKind::Directory ||
                           c.kind == BankKind::Pipe;
        const std::string message =
            std::string(Loading) + "\n" +
            (fails ? "Error loading BANK" + std::to_string(c.bank) + ".GUS, cannot play music!\n"
                   : "");
        EXPECT_EQ(run.out.rfind(message, 0), 0u) << run.out;
        expectEndedNormally(run, Loading);
        const std::string trace = readFile(dir + "/trace.txt");
        EXPECT_EQ(loadedBytes(trace, c.bank), expectedBytes);
        // Music plays exactly when every bank loaded: the timer's interrupts are traced.
        EXPECT_EQ(trace.find("\nirq 1 ") != std::string::npos, !fails);
        if (fails && c.bank < 2) {
            EXPECT_EQ(loadedBytes(trace, c.bank + 1), -1) << "the later banks are not read";
        }
    }
}

TEST(ProgramInputs, UnreadableBankFailsAtItsOpen) {
    if (!std::filesystem::exists(builtBanks() / "bank2.gus")) {
        GTEST_SKIP() << "the sample banks are not built beside " << STARWAKE_EXE;
    }
    // The superuser reads any file, so as root the program runs as nobody.
    std::string environment;
    if (geteuid() == 0) {
        if (std::system("setpriv --version >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "running as root without setpriv";
        }
        environment = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    }
    const std::string dir = scratch("unreadable-bank-files");
    std::filesystem::permissions(dir, std::filesystem::perms::all);
    for (int bank = 0; bank < 3; ++bank) {
        std::filesystem::copy_file(builtBanks() / bankName(bank), dir + "/" + bankName(bank));
    }
    std::filesystem::permissions(dir + "/bank1.gus", std::filesystem::perms::none);
    const CommandRun run =
        runProgram("unreadable-bank", "--headless --stop-after 1 -once --dir " + dir,
                   environment.empty() ? "" : "-- " + environment);
    if (run.status != 0 && run.out.empty() && geteuid() == 0) {
        GTEST_SKIP() << "nobody cannot run " << STARWAKE_EXE << ": " << run.err;
    }
    EXPECT_EQ(
        run.out.rfind(std::string(Loading) + "\nError loading BANK1.GUS, cannot play music!\n", 0),
        0u)
        << run.out;
    expectEndedNormally(run, Loading);
}

TEST(ProgramInputs, BadHostOptionsGetAOneLineErrorAndTheUsage) {
    const std::string file = (scratch("bad-values") / "a-file").string();
    std::ofstream(file) << "not a folder";
    const std::pair<const char*, std::string> cases[] = {
        {"--dir", "--dir /nonexistent/starwake"},
        {"--dir", "--dir " + file},
        {"--dir", "--dir"},
        {"--fps", "--fps abc"},
        {"--fps", "--fps -1"},
        {"--fps", "--fps 100001"},
        {"--scale", "--scale 0"},
        {"--stop-after", "--stop-after -5"},
        {"--stop-after", "--stop-after 99999999999"},
        {"--capture-frames", "--capture-frames 5"},
        {"--capture-frames", "--capture " + file + "-frames --capture-frames 9-3"},
        {"--capture", "--capture " + file + "-frames"},  // without --headless
        {"--record-audio", "--record-audio " + file + ".wav"},
        {"--no-such-option", "--no-such-option=1"},
    };
    for (const auto& [option, arguments] : cases) {
        SCOPED_TRACE(arguments);
        const CommandRun run = runProgram(
            "bad-value",
            (std::string(option) == "--capture" || std::string(option) == "--record-audio"
                 ? ""
                 : "--headless ") +
                arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.empty()) << run.out;
        const std::string firstLine = run.err.substr(0, run.err.find('\n'));
        EXPECT_EQ(firstLine.rfind("starwake: ", 0), 0u) << run.err;
        EXPECT_NE(firstLine.find(option), std::string::npos) << firstLine;
        EXPECT_NE(run.err.find("Usage:"), std::string::npos) << run.err;
    }
}

struct HintCase {
    const char* arguments;
    int status;
    std::vector<std::string> hints;  // stderr's lines before the end screen's summary
};

TEST(ProgramInputs, SlipsOnTheDemosOptionGetAHint) {
    const auto ignores = [](const std::string& argument) {
        return "starwake: the demo ignores " + argument +
               "; host options start with --, see --help";
    };
    const auto twoDashes = [](const std::string& option) {
        return "starwake: unknown option " + option + "; the demo's own option is " +
               option.substr(1) + ", with one dash";
    };
    const HintCase cases[] = {
        {"--once", 2, {twoDashes("--once")}},
        {"--ONCE", 2, {twoDashes("--ONCE")}},
        {"--once=1", 2, {twoDashes("--once")}},
        {"-h", 0, {ignores("-h")}},
        {"once", 0, {ignores("once")}},
        {"-Once", 0, {ignores("-Once")}},
        {"-once -v", 0, {ignores("-v")}},
        {"-v -once", 0, {ignores("-v"), ignores("-once")}},
        {"-once", 0, {}},
        {"-ONCE", 0, {}},
        {"-oncemore", 0, {}},
    };
    for (const HintCase& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandRun run =
            runProgram("hint", std::string("--headless --no-sound --stop-after 1 ") + c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        std::vector<std::string> lines;
        std::istringstream err(run.err);
        for (std::string line; std::getline(err, line) && line.rfind("frames=", 0) != 0;) {
            lines.push_back(line);
        }
        EXPECT_EQ(lines, c.hints);
        if (c.status == 0) {
            EXPECT_EQ(endScreen(run).size(), 18u);  // the demo ran as it always did
        } else {
            EXPECT_TRUE(run.out.empty()) << run.out;
        }
    }
}

TEST(ProgramInputs, OutputFilesThatCannotBeCreatedStopTheRunBeforeItStarts) {
    // The options users give are checked with the command line (status 2); what passes the
    // checks and still cannot be created, as the hidden memory log in a missing folder, ends
    // the run before it starts.
    const std::string missing = (scratch("no-output") / "no-such-folder").string();
    const std::string cases[] = {
        "--memory-log " + missing + "/memory.txt",
    };
    for (const std::string& arguments : cases) {
        SCOPED_TRACE(arguments);
        const CommandRun run = runProgram("no-output", "--headless --no-sound -once " + arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_EQ(run.err.rfind("starwake: cannot create ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

// The first line a shell command prints, without its newline; empty when it prints nothing.
std::string firstLineOf(const std::string& command) {
    std::string line;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        for (int c; (c = std::fgetc(pipe)) != EOF && c != '\n';) {
            line += static_cast<char>(c);
        }
        pclose(pipe);
    }
    return line;
}

TEST(ProgramInputs, HelpAndVersionGoToStandardOutput) {
    const CommandRun help = runProgram("help", "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--headless"), std::string::npos) << help.out;
    EXPECT_TRUE(help.err.empty());
    const CommandRun version = runProgram("version", "--version -once");
    EXPECT_EQ(version.status, 0);
    // Built from a git checkout, the line names the commit: its describe text holds the
    // abbreviated hash of HEAD.
    // "starwake VERSION\n" or "starwake VERSION (commit DESCRIBE)\n".
    const std::string& line = version.out;
    ASSERT_TRUE(line.starts_with("starwake ") && line.ends_with("\n")) << line;
    const std::string words = line.substr(9, line.size() - 10);
    const std::size_t space = words.find(' ');
    EXPECT_EQ(words.substr(0, space), STARWAKE_PROJECT_VERSION);
    std::string commit;
    if (space != std::string::npos) {
        const std::string rest = words.substr(space);
        ASSERT_TRUE(rest.starts_with(" (commit ") && rest.ends_with(")")) << line;
        commit = rest.substr(9, rest.size() - 10);
        ASSERT_FALSE(commit.empty()) << line;
        ASSERT_EQ(commit.find_first_of(" ()"), std::string::npos) << line;
    }
    const std::string git = std::string("git -C '") + STARWAKE_SOURCE_DIR + "' rev-parse ";
    const std::string top = firstLineOf(git + "--show-toplevel");
    if (!top.empty() && std::filesystem::equivalent(top, STARWAKE_SOURCE_DIR)) {
        const std::string head = firstLineOf(git + "--short=7 HEAD").substr(0, 7);
        EXPECT_NE(commit.find(head), std::string::npos) << version.out << "HEAD " << head;
    } else {
        EXPECT_TRUE(commit.empty()) << version.out;
    }
}

// The generated version file of sources without their own git history (a tarball, even one
// unpacked inside another checkout) names no commit, and a second build leaves it untouched.
TEST(ProgramInputs, VersionOfSourcesWithoutHistoryHasNoCommit) {
    const std::filesystem::path dir = scratch("version-tarball");
    const std::filesystem::path file = dir / "version.cpp";
    const std::string write = std::string(STARWAKE_CMAKE) + " -DSOURCE_DIR='" + dir.string() +
                              "' -DVERSION=9.8.7 -DOUTPUT='" + file.string() + "' -P '" +
                              STARWAKE_SOURCE_DIR + "/cmake/BuildVersion.cmake'";
    ASSERT_EQ(std::system(write.c_str()), 0);
    const std::string text = readFile(file);
    EXPECT_NE(text.find("ProgramVersion[] = \"9.8.7\";"), std::string::npos) << text;
    EXPECT_NE(text.find("BuildCommit[] = \"\";"), std::string::npos) << text;

    const auto written = std::filesystem::last_write_time(file);
    std::filesystem::last_write_time(file, written - std::chrono::hours(1));
    ASSERT_EQ(std::system(write.c_str()), 0);
    EXPECT_EQ(std::filesystem::last_write_time(file), written - std::chrono::hours(1));
}

}  // namespace
