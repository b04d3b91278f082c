// The host command line and the DOS stand-ins both back ends share.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host.h"

namespace {

using platform::HostOptions;
using platform::ParsedCommandLine;

ParsedCommandLine parse(std::vector<const char*> args) {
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
    ASSERT_FALSE(parsed.exitStatus);
    const HostOptions& o = parsed.options;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.fps, 30);
    EXPECT_EQ(o.stopAfter, 12u);
    EXPECT_FALSE(o.scale);
    EXPECT_EQ(o.programArguments, (std::vector<std::string>{"-once", "x", "--scale"}));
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
    for (std::uint32_t frame : {0u, 2u, 4u, 8u, 3899u, 3901u}) {
        EXPECT_FALSE(s.contains(frame)) << frame;
    }
    EXPECT_TRUE(parse({"--headless", "--capture", "out"}).options.captureFrames.contains(1234));
}

TEST(HostOptions, BadOptionsEndWithStatusTwoAndHelpWithZero) {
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

std::vector<std::string> environmentEntries(platform::HostPlatform& host) {
    std::vector<std::string> entries;
    const std::span<const char> block = host.environmentBlock();
    std::size_t at = 0;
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
        count += e.rfind("ULTRASND=", 0) == 0 && (value.empty() || e.substr(9) == value);
    }
    return count;
}

class Host final : public platform::HostPlatform {
public:
    using HostPlatform::HostPlatform;
    using HostPlatform::putKey;
    std::uint32_t biosTicks() override { return 0; }
    bool isKeyWaiting() override { return hasKeyInRing(); }
    void pageShown(const platform::ShownFrame&) override {}
    void displayChanged(DisplayState state) override { displayStates.push_back(state); }
    std::vector<DisplayState> displayStates;
    using HostPlatform::DisplayState;
    bool openAudio(platform::AudioSource&) override { return false; }
    void closeAudio() override {}
    void lockAudio() override {}
    void unlockAudio() override {}
};

TEST(Bios, OnlyTheGraphicsModeTurnsTheDisplayOn) {
    using State = Host::DisplayState;
    Host host(HostOptions{});
    EXPECT_EQ(host.videoMode(), 0x03) << "DOS programs start in the colour text mode";
    const std::pair<std::uint8_t, State> cases[] = {
        {0x13, State::On}, {0x03, State::Off}, {0x13, State::On}, {0x12, State::Off}};
    for (const auto& [mode, state] : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int{mode});
        host.setVideoMode(mode);
        EXPECT_EQ(host.videoMode(), mode);
        ASSERT_FALSE(host.displayStates.empty());
        EXPECT_EQ(host.displayStates.back(), state);
    }
    EXPECT_EQ(host.displayStates.size(), std::size(cases));
}

TEST(Dos, EnvironmentGetsTheCardSettingOnlyWithSound) {
    unsetenv("ULTRASND");
    HostOptions sound;
    Host withSound(sound);
    EXPECT_EQ(countCardSettings(environmentEntries(withSound), "220,1,1,5,5"), 1);

    setenv("ULTRASND", "240,3,3,7,7", 1);
    Host hostSetting(sound);
    EXPECT_EQ(countCardSettings(environmentEntries(hostSetting), "240,3,3,7,7"), 1);
    EXPECT_EQ(countCardSettings(environmentEntries(hostSetting), ""), 1);

    HostOptions silent;
    silent.noSound = true;
    Host noSound(silent);
    EXPECT_EQ(countCardSettings(environmentEntries(noSound), ""), 0);
    unsetenv("ULTRASND");
}

TEST(Dos, CommandTailIsOneBlankThenTheArgumentsJoined) {
    const std::pair<std::vector<std::string>, std::string_view> cases[] = {
        {{"-once"}, " -once\r"},
        {{"-ONCE", "x"}, " -ONCE x\r"},
        {{}, "\r"},
    };
    for (const auto& [arguments, expected] : cases) {
        HostOptions options;
        options.programArguments = arguments;
        Host host(options);
        const auto tail = host.commandTail();
        EXPECT_EQ(std::string(tail.begin(), tail.end()), expected);
    }
}

TEST(Dos, PrintTextConvertsCodePage437ToUtf8UpToTheDollar) {
    Host host(HostOptions{});
    const std::uint8_t text[] = {0xDA, 0xC4, 0xBF, '\r', '\n', 0xB3, 0,   'A',
                                 0xB3, '\r', '\n', 0xC0, 0xC1, 0xD9, '$', 'Z'};
    testing::internal::CaptureStdout();
    host.printText(text);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "┌─┐\n│ A│\n└┴┘");
    for (int byte = 0; byte < 256; ++byte) {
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
        std::FILE* f = std::fopen((dir + "/bank1.gus").c_str(), "wb");
        std::fputs("abc", f);
        std::fclose(f);
    }
    HostOptions options;
    options.directory = dir;
    Host host(options);
    const platform::FileHandle file = host.openFile("BANK1.GUS");
    ASSERT_GE(file, 0);
    std::uint8_t bytes[8] = {};
    EXPECT_EQ(host.readFile(file, bytes), 3);
    EXPECT_EQ(host.readFile(file, bytes), 0);
    host.closeFile(file);
    EXPECT_EQ(host.readFile(file, bytes), -1);
    EXPECT_EQ(host.openFile("bank9.gus"), -1);
}

TEST(Dos, DepthBufferCanBeRefused) {
    HostOptions options;
    Host host(options);
    EXPECT_EQ(host.allocateDepthBuffer(74880).size(), 74880u);
    options.failDepthBuffer = true;
    Host refusing(options);
    EXPECT_TRUE(refusing.allocateDepthBuffer(74880).empty());
}

TEST(Keyboard, RingHoldsFifteenKeysUntilDiscarded) {
    Host host(HostOptions{});
    EXPECT_FALSE(host.isKeyWaiting());
    platform::KeyRing ring;
    for (int i = 0; i < 15; ++i) {
        EXPECT_TRUE(ring.push(static_cast<std::uint16_t>(i)));
    }
    EXPECT_FALSE(ring.push(99));
    ring.discard();
    EXPECT_TRUE(ring.isEmpty());
    host.putKey(0x1C0D);
    EXPECT_TRUE(host.isKeyWaiting());
    host.discardKeys();
    EXPECT_FALSE(host.isKeyWaiting());
}

TEST(Keyboard, SignalsBecomeAKey) {
    platform::installSignalKeys();
    std::raise(SIGTERM);
    EXPECT_TRUE(platform::takeSignalKey());
    EXPECT_FALSE(platform::takeSignalKey());
}

}  // namespace
