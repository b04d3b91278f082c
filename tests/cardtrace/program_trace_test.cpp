// The built program's card trace of a headless -once run, compared line by line with the
// independent model in expected_trace.cpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/program_run.h"
#include "expected_trace.h"

namespace {

using namespace cardtrace;

// The frame loop looks at FadeState once a frame. Headless pacing fits the pass's 3900 frames
// into the 4992 music ticks of one loop of the song after the title holds, so at most this many
// interrupts run between FadeState passing 0x80 and the loop seeing it.
constexpr std::uint32_t PacedFrames = 3900;
constexpr std::uint32_t PacedTicks = 4992;
constexpr std::uint32_t InterruptsPerFrame = (PacedTicks + PacedFrames - 1) / PacedFrames;
// FadeState is 2 after the ramps' interrupt and first reads above 0x80 (0x81) 127 later.
constexpr std::uint32_t InterruptsFromRampsToFadeEnd = 0x81 - 2;

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> readLines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> tokensOf(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> tokens;
    for (std::string token; in >> token;) {
        tokens.push_back(token);
    }
    return tokens;
}

// An interrupt's line: "irq", its number and its tick, then the card writes.
struct IrqLine {
    std::uint32_t number = 0;
    std::vector<std::string> writes;
};

std::vector<IrqLine> interruptsOf(const std::vector<std::string>& lines) {
    std::vector<IrqLine> irqs;
    for (const std::string& line : lines) {
        std::vector<std::string> tokens = tokensOf(line);
        if (tokens.size() >= 3 && tokens[0] == "irq") {
            irqs.push_back({static_cast<std::uint32_t>(std::stoul(tokens[1])),
                            {tokens.begin() + 3, tokens.end()}});
        }
    }
    return irqs;
}

// The card's acknowledge of its timer, which every interrupt writes before any song event.
bool writesOnlyTheAcknowledge(const IrqLine& irq) {
    return irq.writes == std::vector<std::string>{"R45", "B00", "B04"};
}

// Song events never pause; only the fade's ramps do, between their two volume-control writes.
bool writesTheRamps(const IrqLine& irq) {
    for (const std::string& token : irq.writes) {
        if (token == "P") {
            return true;
        }
    }
    return false;
}

// Where two lines part, for lines too long to compare by eye.
std::string firstDifference(const std::string& expected, const std::string& written) {
    const std::vector<std::string> want = tokensOf(expected);
    const std::vector<std::string> got = tokensOf(written);
    std::size_t at = 0;
    while (at < want.size() && at < got.size() && want[at] == got[at]) {
        ++at;
    }
    return "first at token " + std::to_string(at + 1) + ": expected " +
           (at < want.size() ? want[at] : "<end of line>") + ", written " +
           (at < got.size() ? got[at] : "<end of line>");
}

// The program and its arguments; a cross build's program runs under its emulator.
std::vector<std::string> programCommand(const std::filesystem::path& exe) {
    std::vector<std::string> command;
    std::istringstream emulator(STARWAKE_EMULATOR);
    for (std::string word; emulator >> word;) {
        command.push_back(word);
    }
    command.push_back(exe.string());
    return command;
}

TEST(CardTrace, OnceRunMatchesTheIndependentPlayerWriteForWrite) {
    const std::filesystem::path exe = STARWAKE_EXE;
    const std::filesystem::path banks = exe.parent_path();
    if (!std::filesystem::exists(banks / "bank2.gus")) {
        GTEST_SKIP() << "the sample banks are not built beside " << exe;
    }
    const std::filesystem::path dir = std::filesystem::path(STARWAKE_BINARY_DIR) / "cardtrace-test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::filesystem::path tracePath = dir / "trace.txt";
    // The emulated machine supplies its own card setting when the host has none.
    std::vector<std::string> command = programCommand(exe);
    command.insert(command.end(), {"--headless", "--dir", banks.string(), "-once", "--trace-card",
                                   tracePath.string()});
    const testing_support::CommandRun run = testing_support::runCommand(command, dir, {"ULTRASND"});
    ASSERT_EQ(run.status, 0) << run.err;

    const std::optional<Song> song =
        parseSong(readBytes(std::filesystem::path(STARWAKE_SOURCE_DIR) / "data" / "song.bin"));
    ASSERT_TRUE(song) << "data/song.bin is no song stream";
    // The pass marks note a moment of the frame loop, not a card access.
    std::vector<std::string> actual = readLines(tracePath);
    std::erase_if(actual, [](const std::string& line) { return line.rfind("pass ", 0) == 0; });
    const std::vector<IrqLine> irqs = interruptsOf(actual);
    ASSERT_FALSE(irqs.empty()) << "the song player never ran";

    // The one thing the stream cannot tell: when the frame loop asked for the fade. Until
    // then the song plays, so it is after the last interrupt that wrote song events before
    // the ramps.
    std::size_t ramps = 0;
    while (ramps < irqs.size() && !writesTheRamps(irqs[ramps])) {
        ++ramps;
    }
    ASSERT_LT(ramps, irqs.size()) << "no interrupt wrote the fade's ramps";
    std::uint32_t requestAfter = 0;
    for (std::size_t i = 0; i < ramps; ++i) {
        if (!writesOnlyTheAcknowledge(irqs[i])) {
            requestAfter = irqs[i].number;
        }
    }

    // The pass starts when the second title hold sees MusicTick 0x280, and its 3900 frames
    // take the 4992 interrupts after that, so the request falls about there.
    constexpr std::uint32_t PassEnd = 0x280 + PacedTicks;
    constexpr std::uint32_t Slack = 2 * InterruptsPerFrame;
    const std::uint32_t expectedRamps = rampInterrupt(*song, requestAfter);
    EXPECT_LE(requestAfter, PassEnd + Slack) << "song events were written after the pass ended";
    EXPECT_GT(expectedRamps + Slack, PassEnd) << "the fade began before the pass ended";

    EXPECT_EQ(irqs[ramps].number, expectedRamps) << "the ramps belong in the first interrupt after "
                                                 << requestAfter << " in which an event is due";
    for (std::size_t i = ramps + 1; i < irqs.size(); ++i) {
        EXPECT_TRUE(writesOnlyTheAcknowledge(irqs[i]))
            << "interrupt " << irqs[i].number
            << " writes more than the acknowledge after the ramps";
    }
    const std::uint32_t stopAfter = irqs.back().number;
    EXPECT_GE(stopAfter, expectedRamps + InterruptsFromRampsToFadeEnd)
        << "the player was stopped before FadeState passed 0x80";
    EXPECT_LE(stopAfter, expectedRamps + InterruptsFromRampsToFadeEnd + InterruptsPerFrame)
        << "the player ran on more than a frame after FadeState passed 0x80";

    RunShape shape{{}, requestAfter, stopAfter};
    for (const std::uint32_t bank : {0u, 1u, 2u}) {
        const std::string name = "bank" + std::to_string(bank) + ".gus";
        shape.banks.push_back({name, bank * 0x40000, std::filesystem::file_size(banks / name)});
    }
    const std::vector<std::string> expected = expectedTrace(*song, shape);
    std::size_t line = 0;
    while (line < expected.size() && line < actual.size() && expected[line] == actual[line]) {
        ++line;
    }
    if (line < expected.size() || line < actual.size()) {
        const std::string want = line < expected.size() ? expected[line] : "<end of trace>";
        const std::string got = line < actual.size() ? actual[line] : "<end of trace>";
        ADD_FAILURE() << "the traces differ at line " << line + 1 << " (" << expected.size()
                      << " lines expected, " << actual.size() << " written), "
                      << firstDifference(want, got) << "\n  expected: " << want
                      << "\n  written:  " << got;
    }
    std::cout << "compared " << line << " lines; the fade was asked for after interrupt "
              << requestAfter << ", ramps in " << expectedRamps << ", stop after " << stopAfter
              << "\n";
}

// The song's position after `ticks` more ticks from `tick`, folded back at the loop jump.
std::uint32_t songTickAfter(const Song& song, std::uint32_t tick, std::uint32_t ticks) {
    std::uint64_t at = std::uint64_t{tick} + ticks;
    const std::uint64_t loop = song.endTick - song.loopTick;
    if (at >= song.endTick) {
        at = song.loopTick + (at - song.endTick) % loop;
    }
    return static_cast<std::uint32_t>(at);
}

TEST(CardTrace, EveryPassStartsWhereTheSongWasAPassLengthAfterTheLastOne) {
    const std::filesystem::path exe(STARWAKE_EXE);
    const std::filesystem::path banks = exe.parent_path();
    if (!std::filesystem::exists(banks / "bank2.gus")) {
        GTEST_SKIP() << "the sample banks are not built beside " << exe;
    }
    const std::filesystem::path dir = std::filesystem::path(STARWAKE_BINARY_DIR) / "pass-trace";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::filesystem::path tracePath = dir / "trace.txt";
    // Five looping passes: the key comes after the first frame of pass 5.
    std::vector<std::string> command = programCommand(exe);
    command.insert(command.end(),
                   {"--headless", "--dir", banks.string(), "--stop-after",
                    std::to_string(4 * PacedFrames + 1), "--trace-card", tracePath.string()});
    const testing_support::CommandRun run = testing_support::runCommand(command, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::optional<Song> song =
        parseSong(readBytes(std::filesystem::path(STARWAKE_SOURCE_DIR) / "data" / "song.bin"));
    ASSERT_TRUE(song);

    std::vector<std::pair<std::uint32_t, std::uint32_t>> passes;  // pass, MusicTick
    for (const std::string& line : readLines(tracePath)) {
        const std::vector<std::string> tokens = tokensOf(line);
        if (tokens.size() == 3 && tokens[0] == "pass") {
            passes.emplace_back(std::stoul(tokens[1]), std::stoul(tokens[2]));
        }
    }
    ASSERT_EQ(passes.size(), 5u);
    // The scene starts as the second title hold sees 0x280; a pass lasts the song from there
    // to its end, which is one loop of the song where the loop is that long.
    constexpr std::uint32_t PassStartTick = 0x280;
    constexpr std::uint32_t PassTicks = PacedTicks;
    constexpr int Slack = 2;
    for (std::uint32_t k = 1; k <= passes.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "pass " << k);
        EXPECT_EQ(passes[k - 1].first, k);
        const std::uint32_t expected = songTickAfter(*song, PassStartTick, (k - 1) * PassTicks);
        EXPECT_NEAR(static_cast<int>(passes[k - 1].second), static_cast<int>(expected), Slack);
        if (k >= 2 && song->endTick - song->loopTick == PassTicks) {
            EXPECT_NEAR(static_cast<int>(passes[k - 1].second), static_cast<int>(song->loopTick),
                        Slack);
        }
    }
}

}  // namespace
