// The card's output through SDL's audio device. SDL's audio thread makes it in its callback;
// the card's sample clock, as the device has taken it, paces the shown frames.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/devices.h"
#include "platform/host_options.h"

namespace platform {

class SdlAudio final : public AudioPath {
public:
    // `clock` is the machine's, read on the audio thread too.
    SdlAudio(const HostOptions& options, const Clock& clock) : options_(options), clock_(clock) {}
    ~SdlAudio() override;

    bool open(AudioSource& card) override;
    void close() override;
    void lock() override;
    void unlock() override;
    // The frames the callbacks have mixed as time, brought up to now with the machine's clock
    // from the last callback on.
    std::optional<std::int64_t> deviceClockNs() override;
    void setPaused(bool isPaused) override;
    // While muted the device plays silence and the card's output is made here, on the main
    // thread, as the machine's time moves, and thrown away.
    void setMuted(bool isMuted) override;
    void timePassed(std::int64_t nowNs) override;
    std::int64_t framesMade() const override;
    void setFramesMade(std::int64_t frames) override;

private:
    static void callback(void* user, unsigned char* stream, int length);

    const HostOptions options_;
    const Clock& clock_;
    bool isInitialised_ = false;
    std::uint32_t device_ = 0;
    AudioSource* card_ = nullptr;
    std::atomic<bool> isPaused_{false};
    std::atomic<bool> isMuted_{false};
    std::int64_t mutedFrames_ = 0;  // main thread, while muted: the frames made so far
    std::array<std::int16_t, 2 * 1024> scratch_{};
    std::vector<std::int16_t> tape_;  // the card's output at a speed other than 1x
    // The card's sample clock as the last callback began, as one value: that callback's
    // machine time less the time of the frames mixed before it. The device's clock is the
    // machine time now less this offset.
    std::atomic<std::int64_t> clockOffsetNs_{0};
    std::int64_t framesMixed_ = 0;  // audio thread only
};

// --audio-device: false, with the names there are on stderr, when no output device has that
// name.
[[nodiscard]] bool hasAudioDevice(const HostOptions& options);
// --audio-device list: the output devices' names on stdout, one a line; the exit status.
int listAudioDevices(const HostOptions& options);

}  // namespace platform
