// The window back end on SDL's dummy drivers: it opens, only keys a BIOS buffers count, and
// its summary line times the demo's measured span.
#include "platform/sdl/sdl.h"
#include "platform/sdl/sdl_keys.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "common/summary_line.h"

namespace {

// The tests open the SDL window through openWindowPc and use it as the demo would: they push
// events or show pages, then poll with isKeyWaiting, which makes pushed events count. The key
// table needs no window, as it calls hostEventOf on events built by hand. The last two tests
// depend on time: one checks the measured frame rate, the other lets the audio thread and the main
// thread write one trace file together.
void pushKey(SDL_Scancode code) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = code;
    event.key.keysym.sym = SDL_GetKeyFromScancode(code);
    // A failed ASSERT leaves this helper but not the test that called it, so the caller goes on
    // and its own check fails too.
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

TEST(SdlBackEnd, ModifierKeysStayOutOfTheBufferOtherKeysAndQuitGoIn) {
    std::string error;
    platform::HostOptions options;
    options.noSound = true;
    const auto window = platform::openWindowPc(options, error);
    ASSERT_TRUE(window) << error;
    window->setVideoMode(0x13);
    for (SDL_Scancode code :
         {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RCTRL, SDL_SCANCODE_LALT, SDL_SCANCODE_CAPSLOCK}) {
        // Each modifier is checked right after its push, so a failure names the key that got into
        // the buffer.
        pushKey(code);
        EXPECT_FALSE(window->isKeyWaiting()) << SDL_GetScancodeName(code);
    }
    pushKey(SDL_SCANCODE_A);
    EXPECT_TRUE(window->isKeyWaiting());
    // The A key must be gone before the quit event, or the last check would pass because of it.
    window->discardKeys();
    EXPECT_FALSE(window->isKeyWaiting());

    // Closing the window counts as a waiting key, so code that polls for a key notices it.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_TRUE(window->isKeyWaiting());
    window->setVideoMode(0x03);
}

TEST(SdlBackEnd, KeysCarryThePcScanCodeAndHostKeysAreTheMachines) {
    using Kind = platform::HostEvent::Kind;
    struct Case {
        SDL_Scancode code;
        SDL_Keycode sym;
        Uint16 mod;
        Uint8 repeat;
        Kind kind;
        // The high byte is the PC scan code and the low byte the character: 0x1E61 is scan code
        // 0x1E with 0x61, the letter a. Keys without a character have a zero low byte, as Up with
        // 0x4800. Events that are not BIOS keys carry 0.
        std::uint16_t biosKey;
    };
    // Repeats are treated by kind: a held Space still gives BIOS keys, while a held Alt+Return or
    // Pause gives nothing, so holding it down does not switch back and forth.
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, 0, Kind::BiosKey, 0x011B},
        {SDL_SCANCODE_A, SDLK_a, KMOD_NONE, 0, Kind::BiosKey, 0x1E61},
        {SDL_SCANCODE_1, SDLK_1, KMOD_NONE, 0, Kind::BiosKey, 0x0231},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, 0, Kind::BiosKey, 0x1C0D},
        {SDL_SCANCODE_SPACE, SDLK_SPACE, KMOD_NONE, 1, Kind::BiosKey, 0x3920},
        {SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE, 0, Kind::BiosKey, 0x4800},
        {SDL_SCANCODE_F1, SDLK_F1, KMOD_NONE, 0, Kind::BiosKey, 0x3B00},
        {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_NONE, 0, Kind::None, 0},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, 0, Kind::Fullscreen, 0},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, 1, Kind::None, 0},
        {SDL_SCANCODE_S, SDLK_s, KMOD_RALT, 0, Kind::Screenshot, 0},
        {SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_NONE, 0, Kind::Pause, 0},
        {SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_NONE, 1, Kind::None, 0},
    };
    for (const Case& c : cases) {
        // Uint8 is a character type to a stream, so repeat is widened to print as a number.
        SCOPED_TRACE(testing::Message() << SDL_GetScancodeName(c.code) << " mod " << c.mod
                                        << " repeat " << int{c.repeat});
        // The event starts zeroed and takes its key symbol from the table, so the host's keyboard
        // layout has no say in the result.
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.repeat = c.repeat;
        event.key.keysym.scancode = c.code;
        event.key.keysym.sym = c.sym;
        event.key.keysym.mod = c.mod;
        const platform::HostEvent host = platform::hostEventOf(event, false);
        EXPECT_EQ(host.kind, c.kind);
        EXPECT_EQ(host.biosKey, c.biosKey);
    }
}

TEST(SdlBackEnd, NoSoundMeansNoCard) {
    std::string error;
    platform::HostOptions options;
    options.noSound = true;
    const auto window = platform::openWindowPc(options, error);
    ASSERT_TRUE(window) << error;
    // The source itself is a working one, so the refusal below comes from noSound.
    class Silence final : public platform::AudioSource {
        void renderAudio(std::span<std::int16_t> samples) override {
            std::fill(samples.begin(), samples.end(), std::int16_t{0});
        }
    } silence;
    EXPECT_FALSE(window->openAudio(silence));
}

TEST(SdlBackEnd, SummaryTimesTheSpanBetweenTheDemosTwoTickReads) {
    std::string error;
    platform::HostOptions options;
    options.noSound = true;
    // At 100 frames a second each frame has 10 ms, which makes the 20 frames below last about 200
    // ms.
    options.fps = 100;
    const auto window = platform::openWindowPc(options, error);
    ASSERT_TRUE(window) << error;
    window->setVideoMode(0x13);
    // A title hold on the wall clock: 300 ms that must stay out of the measured span.
    const auto holdEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < holdEnd) {
        window->isKeyWaiting();
    }
    // This read must come after the hold and before the first page, since it opens the measured
    // span; the read after the loop closes it.
    const std::uint32_t start = window->biosTicks();
    for (int frame = 0; frame < 20; ++frame) {
        window->pageShown({});
        window->isKeyWaiting();
    }
    const std::uint32_t end = window->biosTicks();
    EXPECT_EQ(window->framesShown(), 20u);
    // The summary must give back these same two figures, 20 frames and the tick difference.
    window->reportAverage(window->framesShown(), end - start);
    window->setVideoMode(0x03);

    // Capture starts just before printSummary, so the summary line has to fill the captured text
    // from its first character to its last.
    testing::internal::CaptureStderr();
    window->printSummary();
    const std::string summary = testing::internal::GetCapturedStderr();
    const auto line = testing_support::findSummaryLine(summary);
    ASSERT_TRUE(line && line->begin == 0 && line->end == summary.size()) << summary;
    EXPECT_EQ(line->summary.frames, 20u);
    EXPECT_EQ(line->summary.ticks, end - start);
    // 20 frames paced at 100 a second take at least 200 ms from the start tick's read; with
    // the hold counted in they would show 40 frames a second.
    const double fps = line->summary.fps;
    EXPECT_LE(fps, 100.0);
    // The lower bound leaves room for a slow machine: 20 frames at 70 a second take about 286 ms,
    // some 86 ms more than the pacing needs.
    EXPECT_GT(fps, 70.0);
}

// SDL's audio thread traces a line in every callback while the main thread polls and traces
// lines of its own: every line of both reaches the file whole, each thread's in its order.
TEST(SdlBackEnd, TraceKeepsEveryLineOfTheAudioThread) {
    std::string error;
    platform::HostOptions options;
    options.traceCard = std::string(STARWAKE_BINARY_DIR) + "/sdl-trace-test.txt";
    {
        // The window lives in an inner block so that it is destroyed, and done with the trace
        // file, before the file is read back.
        const auto window = platform::openWindowPc(options, error);
        ASSERT_TRUE(window) << error;
        class TracingSource final : public platform::AudioSource {
        public:
            explicit TracingSource(platform::Platform& platform) : platform_(platform) {}
            void renderAudio(std::span<std::int16_t> samples) override {
                std::fill(samples.begin(), samples.end(), std::int16_t{0});
                char line[32];
                // The counter rises before it is printed, so the first line is "irq 1", as the
                // reading loop expects.
                std::snprintf(line, sizeof line, "irq %d", ++calls_);
                platform_.traceCard(line);
            }

        private:
            platform::Platform& platform_;
            // Only renderAudio touches the count, so it needs no lock against the main thread.
            int calls_ = 0;
        } source(*window);
        ASSERT_TRUE(window->openAudio(source)) << "no dummy audio device";
        // The 400 ms give the audio thread time for callbacks while the main thread keeps tracing.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        for (int line = 1; std::chrono::steady_clock::now() < end; ++line) {
            window->traceCard("main " + std::to_string(line));
            for (int poll = 0; poll < 10; ++poll) {
                window->isKeyWaiting();
            }
        }
        // Audio is closed while source and window both still exist, because a callback uses both
        // of them.
        window->closeAudio();
    }
    std::ifstream in(options.traceCard);
    int irqs = 0;
    int mains = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("irq ")) {
            // Each thread's numbers must run on without a gap: after "irq 2" the next irq line has
            // to be "irq 3". How the two threads' lines interleave is left open.
            ASSERT_EQ(line, "irq " + std::to_string(++irqs));
        } else {
            // Any line that does not start with "irq " lands here, so a torn or merged line fails
            // as well.
            ASSERT_EQ(line, "main " + std::to_string(++mains));
        }
    }
    // An empty file would pass the loop without a single check, so both counts must be above zero.
    EXPECT_GT(irqs, 0) << "the audio thread never ran";
    EXPECT_GT(mains, 0);
}

}  // namespace
