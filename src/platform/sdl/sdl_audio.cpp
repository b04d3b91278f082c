#include "platform/sdl/sdl_audio.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>

#include "platform/pacing.h"

namespace platform {
namespace {

constexpr int AudioBufferFrames = 512;  // about 12 ms at 44100 Hz

}  // namespace

SdlAudio::~SdlAudio() {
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
    self->card_->renderAudio(samples);
    self->framesMixed_ += static_cast<std::int64_t>(samples.size() / 2);
}

bool SdlAudio::open(AudioSource& card) {
    if (!isInitialised_) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            SDL_Log("starwake: no audio: %s", SDL_GetError());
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
        SDL_Log("starwake: no audio device: %s", SDL_GetError());
        return false;
    }
    card_ = &card;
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
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "starwake: no audio: %s\n", SDL_GetError());
        return false;
    }
    const int count = SDL_GetNumAudioDevices(0);
    std::string names;
    bool isThere = false;
    for (int i = 0; i < count && !isThere; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        if (name == nullptr) {
            continue;
        }
        isThere = options.audioDevice == name;
        names += std::string(names.empty() ? "" : ", ") + "\"" + name + "\"";
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (!isThere) {
        std::fprintf(stderr, "starwake: no audio device is called \"%s\"; there are: %s\n",
                     options.audioDevice.c_str(), names.empty() ? "none" : names.c_str());
    }
    return isThere;
}

}  // namespace platform
