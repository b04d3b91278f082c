// The demo from start to end: music set-up, display set-up, title holds, passes of the frame
// loop, the finish with the average rate, and the exit stage with the end screen.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>

#include "control/demo.h"
#include "control/demo_views.h"
#include "data/embedded.h"
#include "music/song_format.h"
#include "platform/bank_files.h"

namespace control {
namespace {

constexpr std::uint32_t FailurePauseTicks = 36;  // about two seconds
constexpr std::uint32_t Title1MusicTick = 0x180;
// The second title holds until the song reaches the point its loop jumps back to.
constexpr std::uint32_t Title2MusicTick = music::SongLoopTick;
constexpr std::uint32_t Title1HoldTicks = 72;
constexpr std::uint32_t Title2HoldTicks = 90;
constexpr std::uint8_t FadeDone = 0x80;
// The fade climbs FadeState by one a MusicTick from its first ramps to past FadeDone.
constexpr std::int64_t FadeNs = (FadeDone + 1) * music::SongTickNs;
constexpr std::uint8_t LoopTextColour = 1;
// Row 235, column 64 of each page, as byte offsets from the start of page 0.
constexpr std::uint32_t LoopTextOffsets[] = {0x4980, 0x9480, 0xDF80};
constexpr std::string_view LoopText = "THE DEMO WILL LOOP ENDLESSLY UNTIL YOU PRESS ESC";

constexpr std::string_view NoSettingMessage = "ULTRASND variable not set, cannot play music!$";
constexpr std::string_view NoCardMessage = "Gravis UltraSound not detected, cannot play music!$";
constexpr std::string_view LoadingMessage = "Please wait, loading GUS DRAM banks...$";
constexpr std::string_view BankMessages[] = {
    "\r\nError loading BANK0.GUS, cannot play music!$",
    "\r\nError loading BANK1.GUS, cannot play music!$",
    "\r\nError loading BANK2.GUS, cannot play music!$",
};
constexpr std::string_view BrokenDataMessage = "The built-in data is missing or damaged.\r\n$";

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A failed music step: its message, then two seconds in which keys are not looked at. Waits
// compare tick differences, which stay right even if the count wraps during the wait.
void failMusic(platform::Platform& platform, std::string_view message) {
    platform.printText(bytesOf(message));
    const std::uint32_t printed = platform.biosTicks();
    while (platform.biosTicks() - printed < FailurePauseTicks) {
    }
}

void setUpMusic(Demo& demo, platform::Platform& platform) {
    music::setCardPresent(demo.music, platform.openAudio(music::audioSource(demo.music)));
    if (!music::readCardSettings(platform.environmentBlock(), demo.music.settings)) {
        failMusic(platform, NoSettingMessage);
        return;
    }
    if (!music::setUpCard(demo.music, platform)) {
        failMusic(platform, NoCardMessage);
        return;
    }
    platform.printText(bytesOf(LoadingMessage));
    for (std::size_t bank = 0; bank < platform::BankFileNames.size(); ++bank) {
        if (!music::loadSampleBank(demo.music, platform, platform::BankFileNames[bank].data(),
                                   music::BankAddresses[bank], demo.staging)) {
            failMusic(platform, BankMessages[bank]);
            return;
        }
    }
    demo.musicEnabled = true;
}

enum class Hold { Over, KeyPressed };

// Shows a title picture until its point in the song, or for a while without music; a key
// waiting ends the demo.
Hold holdPicture(Demo& demo, platform::Platform& platform, std::string_view picture,
                 std::uint32_t untilMusicTick, std::uint32_t holdTicks) {
    display::decodePicture(demo.display, data::embeddedFile(picture));
    const std::uint32_t shown = platform.biosTicks();
    while (true) {
        if (platform.isKeyWaiting()) {
            return Hold::KeyPressed;
        }
        if (demo.musicEnabled ? music::musicTick(demo.music) >= untilMusicTick
                              : platform.biosTicks() - shown >= holdTicks) {
            return Hold::Over;
        }
    }
}

// What the platform needs to know of the timeline, once the music set-up has decided whether
// the song plays: a pass is meant to last the song from the second title's end to the song's
// end, which is where the music's own pace and the frames' meet. The song loops back to where
// the second title ends, so every pass lasts one loop of it.
platform::Timeline timelineOf(const Demo& demo, bool once) {
    platform::Timeline timeline;
    timeline.passFrames = scene::PassSteps;
    timeline.passNs = (music::SongEndTick - Title2MusicTick) * music::SongTickNs;
    // With music the holds end at a point of the song, which starts as the display is set up;
    // without, they last their BIOS ticks.
    timeline.titleHoldsNs = demo.musicEnabled
                                ? Title2MusicTick * music::SongTickNs
                                : (Title1HoldTicks + Title2HoldTicks) * platform::PitDivisor *
                                      platform::NsPerSecond / platform::PitHz;
    // The pass is timed to the song's bars whether or not the song plays.
    constexpr std::uint32_t TicksPerBar = music::SongTicksPerBeat * music::SongBeatsPerBar;
    timeline.framesPerBar = scene::PassSteps * TicksPerBar / (music::SongEndTick - Title2MusicTick);
    timeline.beatsPerBar = music::SongBeatsPerBar;
    timeline.firstBar = Title2MusicTick / TicksPerBar;
    timeline.marks = std::span(demo.marks).first(demo.markCount);
    if (once) {
        timeline.end = platform::RunEnd::AfterFirstPass;
        // Without music once mode ends with the pass's last frame.
        timeline.afterPassNs = demo.musicEnabled ? FadeNs : 0;
    }
    return timeline;
}

void drawLoopText(Demo& demo) {
    display::Display& display = demo.display;
    display.textColour = LoopTextColour;
    const int drawingPage = display.drawingPage;
    display.drawingPage = 0;
    for (const std::uint32_t offset : LoopTextOffsets) {
        display::drawText(display, bytesOf(LoopText), offset);
    }
    display.drawingPage = drawingPage;
}

// The trace's mark of the lock between picture and music: the song's position as the first
// frame of a pass is shown. Without the song there is nothing to lock to.
void tracePassStart(Demo& demo, platform::Platform& platform, std::uint32_t pass) {
    if (!demo.musicEnabled || !platform.isTracingCard()) {
        return;
    }
    char line[48];
    std::snprintf(line, sizeof line, "pass %u %u", pass, music::musicTick(demo.music));
    platform.traceCard(line);
}

enum class Ending { Key, Timeline };

// Passes of the frame loop until a key, or the end of the timeline in once mode. A machine may
// put back, while a page is shown, the state it saved at another shown page: everything the
// loop goes on with is in `demo` (the first-frame flag is only read before a page is shown), so
// the loop simply goes on from that frame.
Ending runPasses(Demo& demo, platform::Platform& platform, bool once) {
    platform.attachState(demo.state);
    for (demo.pass = 1;; ++demo.pass) {
        platform.passStarting(demo.pass);
        // The renderer follows the new pass (model A, fresh lighting) at its first frame.
        scene::initScene(demo.scene);
        for (bool isFirstFrame = true;; isFirstFrame = false) {
            scene::updateScene(demo.scene);
            display::clearFrame(demo.display);
            render::renderScene(demo.renderer, demo.scene, demo.display);
            if (isFirstFrame) {
                tracePassStart(demo, platform, demo.pass);
            }
            display::showDrawingPage(demo.display, platform);
            ++demo.frameCount;
            if (scene::cameraTick(demo.scene) >= scene::PassSteps) {
                if (!once) {
                    drawLoopText(demo);
                    break;  // the next pass starts without looking at the keyboard
                }
                if (music::musicTick(demo.music) == 0 || music::fadeState(demo.music) > FadeDone) {
                    return Ending::Timeline;
                }
                if (music::fadeState(demo.music) == 0) {
                    music::requestFade(demo.music);
                }
            }
            if (platform.isKeyWaiting()) {
                return Ending::Key;
            }
        }
    }
}

void finish(Demo& demo, platform::Platform& platform) {
    const std::uint32_t endTick = platform.biosTicks();
    platform.reportAverage(demo.frameCount, endTick - demo.startTick);
    if (demo.musicEnabled) {
        music::stopSongPlayer(demo.music, platform);
        music::initialiseCard(demo.music, platform);
    }
    const RateText text = rateText(averageRate(demo.frameCount, demo.startTick, endTick));
    std::copy(text.begin(), text.end(), demo.communicationArea.begin());
}

int exitStage(Demo& demo, platform::Platform& platform) {
    std::copy_n(demo.communicationArea.begin(), 4, demo.endText.begin() + RateFieldOffset);
    platform.closeAudio();
    platform.setVideoMode(demo.startupMode);
    platform.printText(demo.endText);
    return 0;
}

int run(Demo& demo, platform::Platform& platform) {
    demo.startupMode = platform.videoMode();
    if (!scene::loadScene(demo.scene) || !render::prepareRenderer(demo.renderer)) {
        platform.printText(bytesOf(BrokenDataMessage));
        return 1;
    }
    demo.endText =
        buildEndText(demo.renderer.modelA.polygonCount, demo.renderer.modelB.polygonCount);
    demo.markCount = findTimelineMarks(demo.scene.data, demo.marks);

    setUpMusic(demo, platform);
    const bool once = isOnceMode(platform.commandTail());
    platform.setTimeline(timelineOf(demo, once));

    if (!display::initDisplay(demo.display, platform)) {
        return exitStage(demo, platform);
    }
    DemoViews views(demo, platform);
    platform.attachViews(views);
    display::setPalette(demo.display);
    if (demo.musicEnabled) {
        music::startSongPlayer(demo.music, platform);
    }

    if (holdPicture(demo, platform, "title1.rle", Title1MusicTick, Title1HoldTicks) ==
            Hold::KeyPressed ||
        holdPicture(demo, platform, "title2.rle", Title2MusicTick, Title2HoldTicks) ==
            Hold::KeyPressed) {
        platform.discardKeys();
        finish(demo, platform);
        return exitStage(demo, platform);
    }

    demo.frameCount = 0;
    demo.startTick = platform.biosTicks();
    if (runPasses(demo, platform, once) == Ending::Key) {
        platform.discardKeys();
    }
    finish(demo, platform);
    return exitStage(demo, platform);
}

}  // namespace

int runDemo(platform::Platform& platform) {
    // One allocation for the whole run: every subsystem's state lives in it.
    const auto demo = std::make_unique<Demo>();
    return run(*demo, platform);
}

}  // namespace control
