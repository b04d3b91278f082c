// The headless back end: no window and no audio device. Time is virtual unless asked otherwise,
// frames and sound go to files on request, and keys come from --stop-after.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "platform/audio_feed.h"
#include "platform/headless/files.h"
#include "platform/headless/terminal_keys.h"
#include "platform/headless/video_recorder.h"
#include "platform/host.h"

namespace platform {

class HeadlessPlatform final : public HostPlatform {
public:
    explicit HeadlessPlatform(const HostOptions& options);
    ~HeadlessPlatform() override;

    std::uint32_t biosTicks() override;
    bool isKeyWaiting() override;
    void pageShown(const ShownFrame& frame) override;
    void setTimeline(const Timeline& timeline) override;
    void passStarting(std::uint32_t pass) override;
    [[nodiscard]] bool openAudio(AudioSource& source) override;
    void closeAudio() override;
    void lockAudio() override { audio_.lock(); }
    void unlockAudio() override;

    // Emulated nanoseconds since start.
    std::int64_t nowNs() const { return nowNs_; }
    // Flushes the recordings, closes the files and prints the summary line on stderr. Called
    // once, after a run; a platform destroyed without it only closes its files. false when
    // the video (if one was asked for) could not be made or a file could not be written.
    bool finish();

private:
    void displayChanged(DisplayState state) override;
    // The card's sample clock is the machine's clock here: its output is made as time moves.
    std::int64_t pacingClockNs() override { return nowNs_; }
    // A poll lets time move on: by one step of the virtual clock, or to the wall clock.
    void poll();
    void moveTimeTo(std::int64_t ns);
    void renderDueAudio();
    // Closes the WAV file, reporting a failure; no more sound goes to it.
    void closeWav();
    void restIfWaiting();
    void logMemory();

    const bool virtualClock_;
    std::int64_t pollStepNs_;  // how far a poll moves the virtual clock; set with the pacing
    const std::chrono::steady_clock::time_point wallStart_;
    std::int64_t nowNs_ = 0;
    int pollsSinceFrame_ = 0;
    AudioFeed audio_;
    WavWriter wav_;
    bool captureFailed_ = false;  // a frame could not be written: the capture has stopped
    std::FILE* memoryLog_ = nullptr;
    std::unique_ptr<VideoRecorder> recorder_;  // only with --record-video
    TerminalKeys terminalKeys_;                // a recording's: a key on its terminal ends it
    bool recordingEnded_ = false;              // the recorder failed and a key was put in for it
    bool finished_ = false;
};

}  // namespace platform
