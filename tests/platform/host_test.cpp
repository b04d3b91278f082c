// The host command line, the frame schedule, and the machine's DOS, BIOS and video stand-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clocks.h"
#include "platform/console.h"
#include "platform/emulated_pc.h"
#include "platform/frame_schedule.h"
#include "platform/host_options.h"
#include "platform/host_signals.h"
#include "platform/key_ring.h"

namespace {

using platform::HostOptions;
using platform::ParsedCommandLine;

ParsedCommandLine parse(std::vector<const char*> args) {
    // The parser takes the arguments as main() gets them, with the program's name first, so the
    // tests can list just the options.
    args.insert(args.begin(), "starwake");
    std::FILE* sink = std::fopen("/dev/null", "w");
    ParsedCommandLine parsed =
        platform::parseHostOptions(static_cast<int>(args.size()), args.data(), sink, sink);
    std::fclose(sink);
    return parsed;
}

TEST(HostOptions, SplitsHostOptionsFromTheDemosArguments) {
    const ParsedCommandLine parsed =
        parse({"--headless", "-once", "--fps", "30", "--stop-after=12", "x", "--", "--scale"});
    // An empty exit status means the program goes on to run; a value means it should end with that
    // status. The assertion stops here because the options matter only in the first case.
    ASSERT_FALSE(parsed.exitStatus);
    const HostOptions& o = parsed.options;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.fps, 30);
    EXPECT_EQ(o.stopAfter, 12u);
    EXPECT_FALSE(o.scale) << "without --scale the window fits the display";
    // A single dash and a bare word are not host options and pass through in order. After the bare
    // -- even --scale belongs to the demo, and the -- itself is dropped.
    EXPECT_EQ(o.programArguments, (std::vector<std::string>{"-once", "x", "--scale"}));
    EXPECT_EQ(parse({"--scale", "2"}).options.scale, 2);
    EXPECT_FALSE(o.directory.empty());
}

TEST(HostOptions, CaptureFramesTakesAllOrAListOfRanges) {
    const ParsedCommandLine parsed =
        parse({"--headless", "--capture", "out", "--capture-frames", "1,5-7,3900"});
    ASSERT_FALSE(parsed.exitStatus);
    const platform::FrameSelection& s = parsed.options.captureFrames;
    for (std::uint32_t frame : {1u, 5u, 6u, 7u, 3900u}) {
        EXPECT_TRUE(s.contains(frame)) << frame;
    }
    // The neighbours on both sides of each range: 4 and 8 show that 5-7 takes in its ends and
    // nothing more, 3899 and 3901 that a single number selects one frame.
    for (std::uint32_t frame : {0u, 2u, 4u, 8u, 3899u, 3901u}) {
        EXPECT_FALSE(s.contains(frame)) << frame;
    }
    EXPECT_TRUE(parse({"--headless", "--capture", "out"}).options.captureFrames.contains(1234));
}

TEST(HostOptions, BadOptionsEndWithStatusTwoAndHelpWithZero) {
    // Besides malformed values and a reversed range, the table holds options that need another
    // one: --capture-frames without --capture, and --capture or --record-audio without --headless.
    // The last entry ends where a value is expected.
    const std::vector<std::vector<const char*>> bad = {
        {"--bogus"},
        {"--fps", "fast"},
        {"--fps", "-3"},
        {"--scale", "0"},
        {"--stop-after", "-1"},
        {"--capture-frames", "1"},
        {"--headless", "--capture", "d", "--capture-frames", "5-2"},
        {"--headless", "--capture", "d", "--capture-frames", "x"},
        {"--capture", "d"},
        {"--record-audio", "a.wav"},
        {"--fps"},
    };
    for (const auto& args : bad) {
        SCOPED_TRACE(testing::Message() << args.front() << " ...");
        EXPECT_EQ(parse(args).exitStatus, 2);
    }
    EXPECT_EQ(parse({"--help"}).exitStatus, 0);
    EXPECT_EQ(parse({"--version"}).exitStatus, 0);
}

// What the parser says on stderr for `args`.
std::string errorsOf(std::vector<const char*> args) {
    args.insert(args.begin(), "starwake");
    char* text = nullptr;
    std::size_t size = 0;
    // The stream allocates the buffer and makes it grow as text is written. The pointer and size
    // are sure to be right only after a flush or close, so the stream is closed before the string
    // is built, and the buffer is then freed here.
    std::FILE* err = open_memstream(&text, &size);
    std::FILE* sink = std::fopen("/dev/null", "w");
    platform::parseHostOptions(static_cast<int>(args.size()), args.data(), sink, err);
    std::fclose(sink);
    std::fclose(err);
    const std::string said(text, size);
    std::free(text);
    return said;
}

TEST(HostOptions, ScaleIsAWholeNumberOrFit) {
    const HostOptions four = parse({"--scale", "4"}).options;
    EXPECT_FALSE(four.isFitted);
    EXPECT_EQ(four.scale, 4);
    const HostOptions fit = parse({"--scale", "fit"}).options;
    EXPECT_TRUE(fit.isFitted);
    // A fitted window leaves the number empty and a numbered scale leaves isFitted false, so the
    // two never contradict each other.
    EXPECT_FALSE(fit.scale);
    // The range is 1 to 16, so 0 and 17 lie just outside it. The word is matched by exact case,
    // and a leading zero is refused even though 16 itself is in range.
    for (const char* value : {"0", "17", "abc", "4.5", "", "FIT", "016"}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(parse({"--scale", value}).exitStatus, 2);
    }
    EXPECT_NE(errorsOf({"--scale", "abc"}).find("takes a whole number from 1 to 16, or fit"),
              std::string::npos);
    EXPECT_EQ(parse({"--screenshot-dir", "shots"}).options.screenshotDirectory, "shots");
}

TEST(HostOptions, WindowOptionsInAHeadlessRunAreSaidToDoNothing) {
    struct Case {
        std::vector<const char*> args;
        const char* said;  // the note's start; empty: no note
    };
    // The third case has no --headless, yet gets the note, because --record-video makes the run
    // headless too. Several idle options share one note with "do" for "does". The last two cases
    // stay silent: --scale 2 and --no-sound are accepted in a headless run, and the window options
    // have a window.
    const Case cases[] = {
        {{"--headless", "--fullscreen"}, "starwake: --fullscreen does nothing in a headless run"},
        {{"--headless", "--display", "1", "--audio-device", "x"},
         "starwake: --display, --audio-device do nothing in a headless run"},
        {{"--record-video", "v.mp4", "--scale", "fit"},
         "starwake: --scale fit does nothing in a headless run"},
        {{"--headless", "--screenshot-dir", "d"},
         "starwake: --screenshot-dir does nothing in a headless run"},
        {{"--headless", "--scale", "2", "--no-sound"}, ""},
        {{"--fullscreen", "--display", "1"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const std::string said = errorsOf(c.args);
        EXPECT_EQ(said.substr(0, std::string_view(c.said).size()), c.said);
        // The comparison above looks only at the start of the note, and an empty expectation
        // matches the start of anything. This second check is what makes the silent cases mean no
        // output at all.
        EXPECT_EQ(said.empty(), std::string_view(c.said).empty()) << said;
    }
}

struct QuoteCase {
    // A std::string and not a C string, because one case holds a zero byte in the middle, which
    // would otherwise end the text after its first letter.
    std::string text;
    std::string shown;
};

TEST(Messages, QuotedNamesSpellOutWhatATerminalWouldObey) {
    // Control bytes, and bytes that are not valid UTF-8, become \x and two hex digits; the quote
    // and the backslash get a backslash, so the result can be read only one way. The C1 case is
    // written as two literals because a hex escape in C++ takes in every hex digit that follows
    // and would swallow the 2.
    const QuoteCase cases[] = {
        {"frames/a.wav", "'frames/a.wav'"},
        {"a\nb\tc", "'a\\x0ab\\x09c'"},
        {"\x1b[31mred", "'\\x1b[31mred'"},
        {"it's a\\b", "'it\\'s a\\\\b'"},
        {"caf\xc3\xa9", "'caf\xc3\xa9'"},  // UTF-8 stays as it is
        {"\xc2\x9b"
         "2J",
         "'\\xc2\\x9b2J'"},            // a C1 control, CSI
        {"\xff\xc3", "'\\xff\\xc3'"},  // not UTF-8
        {std::string("a\0b", 3), "'a\\x00b'"},
    };
    for (const QuoteCase& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(platform::quote(c.text), c.shown);
    }
}

TEST(Messages, LongNamesKeepTheirStartAndEndAndWholeCharacters) {
    const std::string path = std::string(300, 'd') + "/frame-00001.png";
    const std::string shown = platform::quote(path);
    // The path has 316 characters, and the limit of 80 covers the quotes and the dots as well.
    // Keeping the end matters because the file's own name stands there.
    EXPECT_LE(shown.size(), 80u) << shown;
    EXPECT_EQ(shown.rfind("'ddd", 0), 0u) << shown;
    EXPECT_NE(shown.find("..."), std::string::npos) << shown;
    EXPECT_TRUE(shown.ends_with("/frame-00001.png'")) << shown;
    std::string accents;
    for (int i = 0; i < 100; ++i) {
        accents += "\xc3\xa9";
    }
    const std::string cut = platform::quote(accents);
    // Each accented letter is two bytes, so a cut between them would leave half a character. That
    // half is not valid UTF-8 and would be spelled out as \x, which is why finding none proves the
    // cut fell between letters.
    EXPECT_EQ(cut.find("\\x"), std::string::npos) << "no character is split: " << cut;
    EXPECT_LE(cut.size(), 80u);
}

TEST(Messages, CommandLineErrorIsOneShortLineWhateverTheArgument) {
    for (const std::string& argument :
         {"--" + std::string(100'000, 'x'), std::string("--fps=\x1b]0;title\x07\n12")}) {
        SCOPED_TRACE(argument.substr(0, 20));
        char* text = nullptr;
        std::size_t size = 0;
        std::FILE* err = open_memstream(&text, &size);
        std::FILE* out = std::fopen("/dev/null", "w");
        const char* args[] = {"starwake", argument.c_str()};
        const ParsedCommandLine parsed = platform::parseHostOptions(2, args, out, err);
        std::fclose(out);
        std::fclose(err);
        const std::string printed(text, size);
        std::free(text);
        EXPECT_EQ(parsed.exitStatus, 2);
        // Only the first line is the error itself; the usage text follows it and is not held to
        // the limit. The first argument alone has 100,002 characters, so it can pass only if it is
        // shortened.
        const std::string line = printed.substr(0, printed.find('\n'));
        EXPECT_LE(line.size(), 320u);
        EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char c) {
            return c == '\x1b' || c == '\x07';
        })) << line;
        EXPECT_NE(printed.find("Usage:"), std::string::npos);
    }
}

std::vector<std::string> environmentEntries(platform::Platform& host) {
    std::vector<std::string> entries;
    const std::span<const char> block = host.environmentBlock();
    std::size_t at = 0;
    // Each entry ends in a zero byte, and an empty entry closes the block. For A=1 and B=2 the
    // block is 9 bytes: the walk stands at 0, 4 and 8, stops at the zero there, and 8 + 1 matches
    // the size.
    while (at < block.size() && block[at] != '\0') {
        entries.emplace_back(block.data() + at);
        at += entries.back().size() + 1;
    }
    EXPECT_EQ(at + 1, block.size()) << "the block closes with an empty string";
    return entries;
}

int countCardSettings(const std::vector<std::string>& entries, std::string_view value) {
    int count = 0;
    for (const std::string& e : entries) {
        // An empty value counts the setting whatever it holds. The prefix has nine characters, so
        // substr(9) is the part after the equals sign; it is reached only when the prefix matched,
        // so the entry is long enough.
        count += e.rfind("ULTRASND=", 0) == 0 && (value.empty() || e.substr(9) == value);
    }
    return count;
}

// A screen that notes the display's changes and presses the keys it is given at its next
// service.
class NotingScreen final : public platform::Screen {
public:
    void displayChanged(bool isOn, platform::HostInput&) override { displayStates.push_back(isOn); }
    void service(platform::HostInput& input, const platform::ScreenView&) override {
        for (const std::uint16_t key : keys) {
            input.keyPressed(key);
        }
        // Clearing the list makes each key a single press; otherwise every later service would
        // press it again and a discarded key would return.
        keys.clear();
    }
    void wait(const platform::ScreenView&, std::int64_t) override {}
    std::vector<bool> displayStates;
    std::vector<std::uint16_t> keys;
};

// A machine on a virtual clock with a noting screen.
struct Machine {
    explicit Machine(const HostOptions& options)
        : pc(options, std::make_unique<platform::VirtualClock>()) {
        auto owned = std::make_unique<NotingScreen>();
        // The plain pointer is taken before the move, which leaves owned null. The machine owns
        // the screen from then on, so the pointer is good only as long as the machine keeps that
        // screen.
        screen = owned.get();
        pc.setScreen(std::move(owned));
    }
    platform::EmulatedPc pc;
    NotingScreen* screen = nullptr;
};

// Frame ends of one pass on the pacing clock, the pass started at `startNs`.
std::vector<std::int64_t> passFrameEnds(platform::FrameSchedule& schedule, std::uint32_t pass,
                                        std::int64_t startNs, int frames) {
    std::int64_t clockNs = startNs;
    // The pass has to be announced before its first frame, since its number and start time decide
    // when its frames are due.
    schedule.passStarting(pass, clockNs);
    std::vector<std::int64_t> ends;
    for (int frame = 0; frame < frames; ++frame) {
        clockNs += 5000;  // drawing is slow: every frame is late
        // A frame with no due time is noted as -1, which lets the tests compare unpaced frames in
        // the same list as paced ones.
        ends.push_back(schedule.frameShown(clockNs).value_or(-1));
    }
    return ends;
}

platform::FrameSchedule scheduleFor(std::optional<int> fps, const platform::Timeline& timeline) {
    platform::FrameSchedule schedule;
    schedule.setPacing(platform::pacingFor(fps, timeline), timeline.passFrames);
    return schedule;
}

TEST(Pacing, EveryPassKeepsPassOnesScheduleHoweverLateItStarts) {
    platform::Timeline timeline;
    timeline.passFrames = 4;
    // Four frames in 4000 ns make a period of 1000 ns, while the helper lets 5000 ns go by before
    // each frame, so every frame here is shown after it was due.
    timeline.passNs = 4000;
    platform::FrameSchedule schedule = scheduleFor(std::nullopt, timeline);
    using Ends = std::vector<std::int64_t>;
    EXPECT_EQ(passFrameEnds(schedule, 1, 500, 4), (Ends{1500, 2500, 3500, 4500}));
    // Pass 2 starts long after pass 1's schedule ended it: its frames are due on that schedule.
    EXPECT_EQ(passFrameEnds(schedule, 2, 90'000, 3), (Ends{5500, 6500, 7500}));
    // Pass 3 starts at 500 + 2 * 4000 = 8500, so its first frame is due at 9500. Pass 2 showed
    // only three of its four frames, which shows that a pass counts with its full length and not
    // with the frames seen.
    EXPECT_EQ(passFrameEnds(schedule, 3, 91'000, 1), (Ends{9500}));
    // A new first pass (a new run) starts a new schedule.
    EXPECT_EQ(passFrameEnds(schedule, 1, 100'000, 1), (Ends{101'000}));
}

TEST(Pacing, FpsOverridesThePassAndZeroLeavesFramesUnpaced) {
    platform::Timeline timeline;
    timeline.passFrames = 3900;
    timeline.passNs = 4992LL * 18'800'000;
    platform::FrameSchedule fifty = scheduleFor(50, timeline);
    // Fifty frames a second give 20 ms each. The timeline alone would give about 24.06 ms, so
    // these ends can come only from the override.
    EXPECT_EQ(passFrameEnds(fifty, 1, 0, 2), (std::vector<std::int64_t>{20'000'000, 40'000'000}));
    // Zero is not the same as no value: without one the timeline sets the pace, as in the test
    // above, and with zero no frame has a due time.
    platform::FrameSchedule unpaced = scheduleFor(0, timeline);
    EXPECT_EQ(passFrameEnds(unpaced, 1, 0, 1), (std::vector<std::int64_t>{-1}));
}

TEST(Pacing, WithoutAPassTheFirstFrameStartsTheSchedule) {
    platform::FrameSchedule schedule;
    schedule.setPacing({1000, 1}, 0);
    // No pass was announced, so the time of this first call becomes the start and the frame is due
    // one period later, at 7000 + 1000.
    EXPECT_EQ(schedule.frameShown(7000), 8000);
    EXPECT_EQ(schedule.frameShown(9500), 9000) << "a late frame does not move the next one";
}

TEST(Window, FittingScaleIsTheLargestWholeScaleInsideTheUsableArea) {
    struct Case {
        int width, height, borderWidth, borderHeight, scale;
    };
    // The page is 320 by 240, so 960 by 720 holds it exactly three times, and one pixel less
    // either way drops the scale to 2. Borders come off first: 1024 - 65 leaves 959 rows, one
    // short of four pages. Areas too small for a single page still get 1, never 0.
    const Case cases[] = {
        {1024, 768, 0, 0, 3},   {960, 720, 0, 0, 3},    {959, 720, 0, 0, 2},
        {960, 719, 0, 0, 2},    {1280, 1024, 0, 0, 4},  {1280, 1024, 2, 0, 3},
        {1280, 1024, 0, 65, 3}, {1920, 1050, 0, 30, 4}, {3840, 2160, 0, 0, 9},
        {320, 240, 0, 0, 1},    {300, 200, 0, 0, 1},    {200, 100, 40, 40, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::fittingScale(c.width, c.height, c.borderWidth, c.borderHeight), c.scale)
            << c.width << "x" << c.height << " with borders " << c.borderWidth << "x"
            << c.borderHeight;
    }
}

TEST(Bios, OnlyTheGraphicsModeTurnsTheDisplayOn) {
    Machine machine(HostOptions{});
    platform::EmulatedPc& host = machine.pc;
    EXPECT_EQ(host.videoMode(), 0x03) << "DOS programs start in the colour text mode";
    // Mode 0x12 is a graphics mode on a VGA as well, but the display counts as on for 0x13 alone.
    // Each mode here changes the state of the one before it.
    const std::pair<std::uint8_t, bool> cases[] = {
        {0x13, true}, {0x03, false}, {0x13, true}, {0x12, false}};
    for (const auto& [mode, isOn] : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int{mode});
        host.setVideoMode(mode);
        EXPECT_EQ(host.videoMode(), mode);
        ASSERT_FALSE(machine.screen->displayStates.empty());
        EXPECT_EQ(machine.screen->displayStates.back(), isOn);
    }
    // One notice for each mode set, and none for the text mode the machine starts in.
    EXPECT_EQ(machine.screen->displayStates.size(), std::size(cases));
}

TEST(Dos, EnvironmentGetsTheCardSettingOnlyWithSound) {
    // The environment belongs to the whole process, so a setting on the host that runs the tests
    // would hide the default. It is removed again at the end so that later tests don't inherit it.
    unsetenv("ULTRASND");
    HostOptions sound;
    Machine withSoundMachine(sound);
    platform::EmulatedPc& withSound = withSoundMachine.pc;
    EXPECT_EQ(countCardSettings(environmentEntries(withSound), "220,1,1,5,5"), 1);

    setenv("ULTRASND", "240,3,3,7,7", 1);
    Machine hostSettingMachine(sound);
    platform::EmulatedPc& hostSetting = hostSettingMachine.pc;
    EXPECT_EQ(countCardSettings(environmentEntries(hostSetting), "240,3,3,7,7"), 1);
    // The host's own setting replaces the default instead of joining it: one entry in all,
    // whatever its value.
    EXPECT_EQ(countCardSettings(environmentEntries(hostSetting), ""), 1);

    HostOptions silent;
    silent.noSound = true;
    Machine noSoundMachine(silent);
    platform::EmulatedPc& noSound = noSoundMachine.pc;
    // ULTRASND is still set on the host at this point, so without sound the machine has to leave
    // out the host's setting too, not just its own default.
    EXPECT_EQ(countCardSettings(environmentEntries(noSound), ""), 0);
    unsetenv("ULTRASND");
}

TEST(Dos, CommandTailIsOneBlankThenTheArgumentsJoined) {
    // The blank belongs to the arguments: with none, the tail is the carriage return alone.
    // Letters keep their case.
    const std::pair<std::vector<std::string>, std::string_view> cases[] = {
        {{"-once"}, " -once\r"},
        {{"-ONCE", "x"}, " -ONCE x\r"},
        {{}, "\r"},
    };
    for (const auto& [arguments, expected] : cases) {
        HostOptions options;
        options.programArguments = arguments;
        Machine machine(options);
        const auto tail = machine.pc.commandTail();
        EXPECT_EQ(std::string(tail.begin(), tail.end()), expected);
    }
}

TEST(Dos, PrintTextConvertsCodePage437ToUtf8UpToTheDollar) {
    Machine machine(HostOptions{});
    platform::EmulatedPc& host = machine.pc;
    // The zero byte comes out as a blank, a carriage return with its line feed becomes one
    // newline, and printing stops at the dollar, so neither it nor the Z appears.
    const std::uint8_t text[] = {0xDA, 0xC4, 0xBF, '\r', '\n', 0xB3, 0,   'A',
                                 0xB3, '\r', '\n', 0xC0, 0xC1, 0xD9, '$', 'Z'};
    testing::internal::CaptureStdout();
    host.printText(text);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "┌─┐\n│ A│\n└┴┘");
    for (int byte = 0; byte < 256; ++byte) {
        // Every byte has to map to something, control codes and zero included, or a character
        // would vanish and shift the rest of its line to the left.
        EXPECT_FALSE(platform::cp437ToUtf8(static_cast<std::uint8_t>(byte)).empty()) << byte;
    }
    EXPECT_EQ(platform::cp437ToUtf8(0xC3), "├");
    EXPECT_EQ(platform::cp437ToUtf8(0xB4), "┤");
    EXPECT_EQ(platform::cp437ToUtf8(0xC2), "┬");
    EXPECT_EQ(platform::cp437ToUtf8(0x82), "é");
}

TEST(Dos, FilesAreFoundWhateverTheCaseOfTheirName) {
    const std::string dir = std::string(STARWAKE_BINARY_DIR) + "/platform-files";
    std::filesystem::create_directories(dir);
    {
        // The file is made in lower case and opened below in upper case, so on a host whose file
        // names keep case apart, a plain open of the given name would fail.
        std::FILE* f = std::fopen((dir + "/bank1.gus").c_str(), "wb");
        std::fputs("abc", f);
        std::fclose(f);
    }
    HostOptions options;
    options.directory = dir;
    Machine machine(options);
    platform::EmulatedPc& host = machine.pc;
    const platform::FileHandle file = host.openFile("BANK1.GUS");
    ASSERT_GE(file, 0);
    std::uint8_t bytes[8] = {};
    EXPECT_EQ(host.readFile(file, bytes), 3);
    // The three results are distinct: a count for a read that got data, even if less than the
    // buffer holds, then 0 at the end of the file, and -1 once the handle is closed.
    EXPECT_EQ(host.readFile(file, bytes), 0);
    host.closeFile(file);
    EXPECT_EQ(host.readFile(file, bytes), -1);
    EXPECT_EQ(host.openFile("bank9.gus"), -1);
}

TEST(Dos, DepthBufferCanBeRefused) {
    HostOptions options;
    Machine machine(options);
    EXPECT_EQ(machine.pc.allocateDepthBuffer(74880).size(), 74880u);
    EXPECT_TRUE(machine.pc.allocateDepthBuffer(74880).empty()) << "there is one block";
    // The flag is set before the second machine is built. That machine refuses its very first
    // request, with the same empty span a caller gets when the one block is already taken.
    options.failDepthBuffer = true;
    Machine refusing(options);
    EXPECT_TRUE(refusing.pc.allocateDepthBuffer(74880).empty());
}

TEST(Keyboard, RingHoldsFifteenKeysUntilDiscarded) {
    Machine machine(HostOptions{});
    platform::EmulatedPc& host = machine.pc;
    EXPECT_FALSE(host.isKeyWaiting());
    platform::KeyRing ring;
    for (int i = 0; i < 15; ++i) {
        EXPECT_TRUE(ring.push(static_cast<std::uint16_t>(i)));
    }
    // The sixteenth key is refused instead of pushing out the oldest, so keys already waiting are
    // not lost.
    EXPECT_FALSE(ring.push(99));
    ring.discard();
    EXPECT_TRUE(ring.isEmpty());
    machine.screen->keys.push_back(0x1C0D);
    // The key is still with the screen until this poll, which services the screen and then looks
    // in the ring. The poll after the discard services it again, but by then the screen has no
    // keys left to press.
    EXPECT_TRUE(host.isKeyWaiting());
    host.discardKeys();
    EXPECT_FALSE(host.isKeyWaiting());
}

TEST(Keyboard, SignalsBecomeAKey) {
    // Without the handler, SIGTERM would end the test program at the next line.
    platform::installSignalKeys();
    std::raise(SIGTERM);
    EXPECT_TRUE(platform::takeSignalKey());
    // Taking the key also clears it, so one signal gives one key press.
    EXPECT_FALSE(platform::takeSignalKey());
}

}  // namespace
