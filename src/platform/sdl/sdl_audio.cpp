#include "platform/sdl/sdl_audio.h"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "platform/pacing.h"

namespace platform {
namespace {

constexpr int AudioBufferFrames = 512;  // about 12 ms at 44100 Hz

// The libraries under SDL write their complaints straight to stderr (ALSA's eight "ALSA lib
// ..." lines on a machine without a sound card, before our own line says the same). Unless
// --verbose, stderr points at /dev/null while SDL looks for and opens the device; only the
// main thread writes then, before the audio thread starts.
class QuietLibraries {
public:
    explicit QuietLibraries(const HostOptions& options) {
        if (options.verbose) {
            return;
        }
        std::fflush(stderr);
        saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ < 0 || null < 0 || dup2(null, STDERR_FILENO) < 0) {
            restore();
        }
        if (null >= 0) {
            ::close(null);
        }
    }
    ~QuietLibraries() { restore(); }
    QuietLibraries(const QuietLibraries&) = delete;
    QuietLibraries& operator=(const QuietLibraries&) = delete;

    // stderr as it was, for our own line.
    void restore() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
    }

private:
    int saved_ = -1;
};

void sayNoSoundOutput(const char* reason) {
    std::fprintf(stderr,
                 "starwake: the host has no sound output (%s); the demo runs silent, as on a PC "
                 "without its sound card\n",
                 reason);
}

// The output devices' names; empty when audio cannot start (with the reason in `error`).
std::vector<std::string> outputDeviceNames(const HostOptions& options, std::string& error) {
    std::vector<std::string> names;
    const QuietLibraries quiet(options);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return names;
    }
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        if (const char* name = SDL_GetAudioDeviceName(i, 0); name != nullptr) {
            names.emplace_back(name);
        }
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return names;
}

}  // namespace

SdlAudio::~SdlAudio() {
    const QuietLibraries quiet(options_);
    close();
    if (isInitialised_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void SdlAudio::callback(void* user, Uint8* stream, int length) {
    auto* self = static_cast<SdlAudio*>(user);
    const std::span<std::int16_t> samples(reinterpret_cast<std::int16_t*>(stream),
                                          static_cast<std::size_t>(length) / sizeof(std::int16_t));
    if (self->isPaused_.load(std::memory_order_acquire) ||
        self->isMuted_.load(std::memory_order_acquire)) {
        // The machine stands still: the card neither mixes nor times.
        std::fill(samples.begin(), samples.end(), std::int16_t{0});
        return;
    }
    self->clockOffsetNs_.store(self->clock_.nowNs() - audioFramesToNs(self->framesMixed_),
                               std::memory_order_release);
    const int speed = self->clock_.speed();
    const std::size_t frames = samples.size() / 2;
    // Like a tape: 2 to the speed's power of the card's frames to each of the device's,
    // faster and higher or slower and lower, and silence below a quarter.
    const std::size_t cardFrames =
        speed >= 0 ? frames << speed : (frames + (std::size_t{1} << -speed) - 1) >> -speed;
    if (speed == 0 || 2 * cardFrames > self->tape_.size()) {
        self->card_->renderAudio(samples);
        self->framesMixed_ += static_cast<std::int64_t>(frames);
        return;
    }
    const std::span<std::int16_t> tape = std::span(self->tape_).first(2 * cardFrames);
    self->card_->renderAudio(tape);
    self->framesMixed_ += static_cast<std::int64_t>(cardFrames);
    constexpr int QuietestSpeed = -2;
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t from = speed > 0 ? i << speed : i >> -speed;
        const bool isHeard = speed >= QuietestSpeed;
        samples[2 * i] = isHeard ? tape[2 * from] : std::int16_t{0};
        samples[2 * i + 1] = isHeard ? tape[2 * from + 1] : std::int16_t{0};
    }
}

bool SdlAudio::open(AudioSource& card) {
    QuietLibraries quiet(options_);
    if (!isInitialised_) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            const std::string reason = SDL_GetError();
            quiet.restore();
            sayNoSoundOutput(reason.c_str());
            return false;
        }
        isInitialised_ = true;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = AudioRateHz;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = AudioBufferFrames;
    wanted.callback = callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts if the device wants another format, so the card's
    // output is always 44100 Hz 16-bit stereo.
    device_ =
        SDL_OpenAudioDevice(options_.audioDevice.empty() ? nullptr : options_.audioDevice.c_str(),
                            0, &wanted, &obtained, 0);
    if (device_ == 0) {
        const std::string reason = SDL_GetError();
        quiet.restore();
        sayNoSoundOutput(reason.c_str());
        return false;
    }
    card_ = &card;
    // Room for a callback's frames at 4x.
    tape_.assign(2 * 4 * static_cast<std::size_t>(std::max<int>(obtained.samples, 1024)), 0);
    clockOffsetNs_.store(clock_.nowNs(), std::memory_order_relaxed);
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SdlAudio::close() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
        card_ = nullptr;
    }
}

void SdlAudio::lock() {
    if (device_ != 0) {
        SDL_LockAudioDevice(device_);
    }
}

void SdlAudio::unlock() {
    if (device_ != 0) {
        SDL_UnlockAudioDevice(device_);
    }
}

std::optional<std::int64_t> SdlAudio::deviceClockNs() {
    if (device_ == 0 || isMuted_.load(std::memory_order_relaxed)) {
        return std::nullopt;
    }
    return clock_.nowNs() - clockOffsetNs_.load(std::memory_order_acquire);
}

void SdlAudio::setPaused(bool isPaused) {
    // Under the device's lock: no callback sees half a change.
    lock();
    isPaused_.store(isPaused, std::memory_order_release);
    unlock();
}

void SdlAudio::setMuted(bool isMuted) {
    if (device_ == 0 || isMuted == isMuted_.load(std::memory_order_relaxed)) {
        return;
    }
    lock();
    if (isMuted) {
        mutedFrames_ = framesMixed_;
    } else {
        // The device plays on from where the card's output has got to, and its clock with it.
        framesMixed_ = mutedFrames_;
        clockOffsetNs_.store(clock_.nowNs() - audioFramesToNs(framesMixed_),
                             std::memory_order_release);
    }
    isMuted_.store(isMuted, std::memory_order_release);
    unlock();
}

void SdlAudio::timePassed(std::int64_t nowNs) {
    // The callback leaves the card alone while muted, so it is the main thread's.
    if (device_ == 0 || !isMuted_.load(std::memory_order_relaxed)) {
        return;
    }
    const std::int64_t due = audioFramesAt(nowNs);
    while (mutedFrames_ < due) {
        const auto frames = static_cast<std::size_t>(
            std::min<std::int64_t>(due - mutedFrames_, scratch_.size() / 2));
        card_->renderAudio(std::span(scratch_).first(2 * frames));
        mutedFrames_ += static_cast<std::int64_t>(frames);
    }
}

std::int64_t SdlAudio::framesMade() const {
    // Under the device's lock, or while muted: the callback does not count meanwhile.
    return isMuted_.load(std::memory_order_relaxed) ? mutedFrames_ : framesMixed_;
}

void SdlAudio::setFramesMade(std::int64_t frames) {
    mutedFrames_ = frames;
    if (!isMuted_.load(std::memory_order_relaxed)) {
        framesMixed_ = frames;
    }
}

bool hasAudioDevice(const HostOptions& options) {
    if (options.audioDevice.empty() || options.noSound) {
        return true;
    }
    std::string error;
    const std::vector<std::string> names = outputDeviceNames(options, error);
    if (!error.empty()) {
        std::fprintf(stderr, "starwake: no audio: %s\n", error.c_str());
        return false;
    }
    std::string listed;
    for (const std::string& name : names) {
        if (name == options.audioDevice) {
            return true;
        }
        listed += (listed.empty() ? "\"" : ", \"") + name + "\"";
    }
    std::fprintf(stderr,
                 "starwake: no audio device is called \"%s\"; there are: %s (--audio-device "
                 "list prints them)\n",
                 options.audioDevice.c_str(), listed.empty() ? "none" : listed.c_str());
    return false;
}

int listAudioDevices(const HostOptions& options) {
    std::string error;
    const std::vector<std::string> names = outputDeviceNames(options, error);
    if (!error.empty()) {
        std::fprintf(stderr, "starwake: no audio: %s\n", error.c_str());
        return 1;
    }
    if (names.empty()) {
        std::fprintf(stderr, "starwake: the host has no sound output devices (audio driver %s)\n",
                     SDL_GetCurrentAudioDriver() != nullptr ? SDL_GetCurrentAudioDriver() : "none");
        return 0;
    }
    for (const std::string& name : names) {
        std::printf("%s\n", name.c_str());
    }
    return 0;
}

}  // namespace platform
