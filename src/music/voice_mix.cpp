// The card's mixer: each active voice's interpolated sample, scaled by its volume and pan, summed
// into stereo, with the voice's address and volume ramp stepped once per output frame.
#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <limits>

#include "music/card.h"
#include "simd/lanes.h"

namespace music {
namespace {

// The 12-bit volume is logarithmic: the top 4 bits are an exponent, the low 8 a mantissa that
// is linear within its octave, so the amplitude is 2^E * (1 + M/256), about 96 dB over the
// whole range and 0 dB at 4095. Gains are 16.16 (65408 at full scale); the lowest octave rounds
// to silence, so a volume of 0 is truly silent.
constexpr std::array<std::uint32_t, 4096> VolumeGain = [] {
    std::array<std::uint32_t, 4096> gains{};
    for (std::uint32_t volume = 0; volume < gains.size(); ++volume) {
        gains[volume] = ((256u + (volume & 0xFFu)) << (volume >> 8)) >> 8;
    }
    gains[0] = 0;
    return gains;
}();
static_assert(VolumeGain[4095] == 65408 && VolumeGain[0x100] == 2);

// Constant-power pan in 16 even steps of 6 degrees: left = cos(p * 6 deg), right = sin, 1.15.
// 0 and 15 silence the other side completely; 7 and 8 are the two positions nearest the centre.
constexpr std::array<std::int32_t, 16> PanLeft = {32767, 32587, 32051, 31163, 29934, 28377,
                                                  26509, 24351, 21925, 19260, 16384, 13328,
                                                  10126, 6813,  3425,  0};

// Headroom: each voice is summed at full precision and the sum is divided by 8 (18 dB) before it
// is saturated to 16 bits, so a wrap can never happen and eight coincident full-scale voices on
// one side still fit.
constexpr int MixShift = 3;
constexpr int AccumulatorFracBits = 3;  // extra bits each voice's contribution keeps
constexpr int BlockFrames = 512;

constexpr std::int32_t PositionMask = 0x1FFFFFFF;  // 20.9 in 29 bits

struct Gains {
    std::int32_t left = 0;  // 16.16
    std::int32_t right = 0;
};

Gains gainsOf(std::uint16_t volumeRegister, std::uint8_t pan) {
    const auto gain = static_cast<std::int64_t>(VolumeGain[volumeRegister >> 4]);
    return Gains{static_cast<std::int32_t>((gain * PanLeft[pan & 0x0F]) >> 15),
                 static_cast<std::int32_t>((gain * PanLeft[15 - (pan & 0x0F)]) >> 15)};
}

// A 16-bit voice's 20-bit address is a word index A[16:0] inside the 256 KiB bank A[19:18]; the
// word after the last of a bank is the bank's first.
constexpr std::uint32_t wordByte(std::uint32_t address) {
    return (address & 0xC0000u) | ((address & 0x1FFFFu) << 1);
}

template <bool Is16Bit>
[[gnu::always_inline]] inline std::int32_t sampleAt(const std::uint8_t* memory,
                                                    std::uint32_t address) {
    if constexpr (Is16Bit) {
        const std::uint32_t byte = wordByte(address);
        if constexpr (std::endian::native == std::endian::little) {
            std::int16_t sample = 0;
            std::memcpy(&sample, memory + byte, sizeof sample);
            return sample;
        } else {
            return static_cast<std::int16_t>(memory[byte] | (memory[byte + 1] << 8));
        }
    } else {
        return static_cast<std::int8_t>(memory[address & (CardMemoryBytes - 1)]) * 256;
    }
}

// The sample under an address and the next one as the low and high halves of one word, both at
// 16-bit resolution; the caller makes sure that the next one does not wrap. A 16-bit pair is
// read as it lies in memory, so its halves come out in that order on a little-endian processor.
template <bool Is16Bit>
[[gnu::always_inline]] inline std::uint32_t samplePair(const std::uint8_t* memory,
                                                       std::uint32_t address) {
    if constexpr (Is16Bit) {
        std::uint32_t pair = 0;
        std::memcpy(&pair, memory + wordByte(address), sizeof pair);
        return pair;
    } else {
        // Two bytes, each the high byte of its 16-bit sample.
        std::uint16_t bytes = 0;
        std::memcpy(&bytes, memory + (address & (CardMemoryBytes - 1)), sizeof bytes);
        return (std::uint32_t{bytes} & 0xFFu) << 8 | (std::uint32_t{bytes} & 0xFF00u) << 16;
    }
}

// Linear interpolation between the sample under the position and the next one in memory, at
// 16-bit resolution; the fraction's product rounds towards minus infinity. At a whole position
// the fraction is 0 and the sample comes out unchanged.
template <bool Is16Bit>
[[gnu::always_inline]] inline std::int32_t interpolated(const std::uint8_t* memory,
                                                        std::int32_t position) {
    const auto address = static_cast<std::uint32_t>(position) >> 9;
    const std::int32_t fraction = position & 0x1FF;
    std::int32_t here = 0;
    std::int32_t next = 0;
    if constexpr (Is16Bit && std::endian::native == std::endian::little) {
        // Both words in one read, except at the end of a bank where the next word wraps.
        if ((address & 0x1FFFFu) != 0x1FFFFu) {
            const std::uint32_t pair = samplePair<true>(memory, address);
            here = static_cast<std::int16_t>(pair);
            next = static_cast<std::int16_t>(pair >> 16);
        } else {
            here = sampleAt<true>(memory, address);
            next = sampleAt<true>(memory, address + 1);
        }
    } else {
        here = sampleAt<Is16Bit>(memory, address);
        next = sampleAt<Is16Bit>(memory, address + 1);
    }
    return here + (((next - here) * fraction) >> 9);
}

// A forward voice that reached its end: the overshoot carries into the loop (a loop of
// end - start, so end and start are the same point), a bidirectional loop reflects off the end,
// a rollover voice runs on, and any other voice stops on its end and stays there.
std::int32_t atEnd(const Voice& voice, std::int32_t position, std::uint8_t& control) {
    const auto start = static_cast<std::int32_t>(voice.start);
    const auto end = static_cast<std::int32_t>(voice.end);
    if ((control & bits::Loop) != 0) {
        if (end <= start) {
            return start;
        }
        const std::int32_t overshoot = (position - end) % (end - start);
        if ((control & bits::Bidirectional) != 0) {
            control |= bits::Decreasing;
            return end - overshoot;
        }
        return start + overshoot;
    }
    if ((voice.volumeControl & bits::Rollover) != 0) {
        return position & PositionMask;
    }
    control |= bits::Stopped;
    return end;
}

// The same for a backward voice at its start: the loop jumps to the end, a bidirectional loop
// turns forward again, and a stopped voice stays on its start.
std::int32_t atStart(const Voice& voice, std::int32_t position, std::uint8_t& control) {
    const auto start = static_cast<std::int32_t>(voice.start);
    const auto end = static_cast<std::int32_t>(voice.end);
    if ((control & bits::Loop) != 0) {
        if (end <= start) {
            return end;
        }
        const std::int32_t overshoot = (start - position) % (end - start);
        if ((control & bits::Bidirectional) != 0) {
            control = static_cast<std::uint8_t>(control & ~bits::Decreasing);
            return start + overshoot;
        }
        return end - overshoot;
    }
    if ((voice.volumeControl & bits::Rollover) != 0) {
        return position & PositionMask;
    }
    control |= bits::Stopped;
    return start;
}

// One step of a volume ramp towards its end limit (rising) or its start limit (falling). A ramp
// that reaches its limit rests on it (no overshoot) and then reverses (bidirectional), jumps to
// the other limit (loop) or stops. A ramp that starts beyond its limit is taken as having
// reached it, without jumping back to the limit.
void stepRamp(Voice& voice) {
    const int increment = voice.rampRate & 0x3F;
    const int low = voice.rampStart << 4;
    const int high = voice.rampEnd << 4;
    int volume = voice.volume >> 4;
    std::uint8_t control = voice.volumeControl;
    if ((control & bits::Decreasing) == 0) {
        if (volume + increment < high) {
            volume += increment;
        } else if ((control & bits::Bidirectional) != 0) {
            volume = std::max(volume, high);
            control |= bits::Decreasing;
        } else if ((control & bits::Loop) != 0) {
            volume = low;
        } else {
            volume = std::max(volume, high);
            control |= bits::Stopped;
        }
    } else {
        if (volume - increment > low) {
            volume -= increment;
        } else if ((control & bits::Bidirectional) != 0) {
            volume = std::min(volume, low);
            control = static_cast<std::uint8_t>(control & ~bits::Decreasing);
        } else if ((control & bits::Loop) != 0) {
            volume = high;
        } else {
            volume = std::min(volume, low);
            control |= bits::Stopped;
        }
    }
    voice.volume = static_cast<std::uint16_t>(std::clamp(volume, 0, 4095) << 4);
    voice.volumeControl = control;
}

// The volume ramp within a run of frames: `countdown` frames to its next step, then one every
// `period` frames, each adding `delta` to the volume. The caller cuts the run before a step
// would reach a limit.
struct RampRun {
    int countdown = std::numeric_limits<int>::max();
    int period = 1;
    int delta = 0;
    int volume = 0;  // 12-bit
};

// The ramp's step after a frame: the gains of the next frame.
[[gnu::always_inline]] inline void stepRun(RampRun& ramp, Gains& gains, std::uint8_t pan) {
    if (--ramp.countdown == 0) {
        ramp.countdown = ramp.period;
        ramp.volume += ramp.delta;
        gains = gainsOf(static_cast<std::uint16_t>(ramp.volume << 4), pan);
    }
}

// One frame of a run: the interpolated sample at `at` into both sides, then the address and
// the ramp move on.
template <bool Is16Bit>
[[gnu::always_inline]] inline void mixFrame(const std::uint8_t* memory, std::int32_t* out,
                                            std::int32_t& at, std::int32_t delta, RampRun& ramp,
                                            Gains& gains, std::uint8_t pan) {
    const std::int32_t sample = interpolated<Is16Bit>(memory, at);
    out[0] += (sample * gains.left) >> (16 - AccumulatorFracBits);
    out[1] += (sample * gains.right) >> (16 - AccumulatorFracBits);
    at += delta;
    stepRun(ramp, gains, pan);
}

// Four frames of a run in four lanes, with the results of four mixFrame calls; false, with
// nothing changed, when one of them would read a pair that wraps (the last word of a bank, the
// last byte of memory), which mixFrame reads in two parts.
//   A pair gives (next - here) * fraction as one multiplyAddPairs with (-fraction, fraction),
// exact in 32 bits. A sample stays within 16 bits and a gain below 65408, so sample times gain fits
// 32 bits too.
template <bool Is16Bit>
bool mixFour(const std::uint8_t* memory, std::int32_t* out, std::int32_t& at, std::int32_t delta,
             RampRun& ramp, Gains& gains, std::uint8_t pan) {
    const std::int32_t p0 = at, p1 = at + delta, p2 = at + 2 * delta, p3 = at + 3 * delta;
    const auto a0 = static_cast<std::uint32_t>(p0) >> 9, a1 = static_cast<std::uint32_t>(p1) >> 9;
    const auto a2 = static_cast<std::uint32_t>(p2) >> 9, a3 = static_cast<std::uint32_t>(p3) >> 9;
    constexpr std::uint32_t Last = Is16Bit ? 0x1FFFFu : CardMemoryBytes - 1;
    if ((((a0 & Last) == Last) | ((a1 & Last) == Last) | ((a2 & Last) == Last) |
         ((a3 & Last) == Last)) != 0) {
        return false;
    }
    // The pairs' bits go into the lanes as they are.
    const auto pairAt = [&](std::uint32_t a) {
        return static_cast<std::int32_t>(samplePair<Is16Bit>(memory, a));
    };
    using simd::Int32x4;
    using simd::UInt32x4;
    const Int32x4 pair = simd::fourLanes(pairAt(a0), pairAt(a1), pairAt(a2), pairAt(a3));
    const Int32x4 fraction = simd::fourLanes(p0, p1, p2, p3) & 0x1FF;
    const Int32x4 weights = (fraction << 16) | (-fraction & 0xFFFF);
    // The low half of each pair, the sample here, with its sign.
    const Int32x4 here = simd::as<Int32x4>(simd::as<UInt32x4>(pair) << 16) >> 16;
    const Int32x4 step =
        simd::multiplyAddPairs(simd::as<simd::Int16x8>(pair), simd::as<simd::Int16x8>(weights));
    const Int32x4 samples = here + (step >> 9);

    // The gains of the four frames: one pair unless the ramp steps inside them.
    Int32x4 left;
    Int32x4 right;
    if (ramp.countdown > 4) {
        left = simd::splat<Int32x4>(gains.left);
        right = simd::splat<Int32x4>(gains.right);
        ramp.countdown -= 4;
    } else if (ramp.period == 1) {
        // A step after every frame: the four frames take the next four volumes. A gain times
        // a pan factor stays below 2^31, so the lanes hold gainsOf's products whole.
        assert(ramp.countdown == 1);
        const int v = ramp.volume;
        const int d = ramp.delta;
        const auto gainAt = [&](int k) {
            return static_cast<std::int32_t>(
                VolumeGain[static_cast<std::size_t>((v + k * d) & 0xFFF)]);
        };
        const Int32x4 gain = simd::fourLanes(gainAt(0), gainAt(1), gainAt(2), gainAt(3));
        const auto side = [&](std::int32_t panFactor) {
            return simd::as<Int32x4>(
                simd::as<UInt32x4>(simd::multiplyLow(gain, simd::splat<Int32x4>(panFactor))) >> 15);
        };
        left = side(PanLeft[pan & 0x0F]);
        right = side(PanLeft[15 - (pan & 0x0F)]);
        ramp.volume = v + 4 * d;
        gains = gainsOf(static_cast<std::uint16_t>(ramp.volume << 4), pan);
    } else {
        Gains each[4];
        for (Gains& g : each) {
            g = gains;
            stepRun(ramp, gains, pan);
        }
        left = simd::fourLanes(each[0].left, each[1].left, each[2].left, each[3].left);
        right = simd::fourLanes(each[0].right, each[1].right, each[2].right, each[3].right);
    }
    constexpr int Shift = 16 - AccumulatorFracBits;
    left = simd::multiplyLow(samples, left) >> Shift;
    right = simd::multiplyLow(samples, right) >> Shift;
    simd::store(out, simd::load<Int32x4>(out) + simd::interleaveLow(left, right));
    simd::store(out + 4, simd::load<Int32x4>(out + 4) + simd::interleaveHigh(left, right));
    at = p3 + delta;
    return true;
}

// Frames mixed with no limit reached on the way: the address moves by `delta` a frame.
template <bool Is16Bit>
void mixRun(const std::uint8_t* memory, std::int32_t* accumulator, int frames,
            std::int32_t& position, std::int32_t delta, RampRun& ramp, std::uint8_t pan) {
    std::int32_t at = position;
    Gains gains = gainsOf(static_cast<std::uint16_t>(ramp.volume << 4), pan);
    // Invariant: `at` and `gains` belong to the frame being mixed; neither the address nor the
    // volume reaches a limit inside the run.
    int frame = 0;
    for (; frame + 4 <= frames; frame += 4) {
        std::int32_t* const out = accumulator + 2 * frame;
        if (!mixFour<Is16Bit>(memory, out, at, delta, ramp, gains, pan)) {
            for (int k = 0; k < 4; ++k) {
                mixFrame<Is16Bit>(memory, out + 2 * k, at, delta, ramp, gains, pan);
            }
        }
    }
    for (; frame < frames; ++frame) {
        mixFrame<Is16Bit>(memory, accumulator + 2 * frame, at, delta, ramp, gains, pan);
    }
    position = at;
}

// Frames until the step that reaches the voice's limit, counting that frame (at least 1).
int framesToLimit(const Voice& voice, std::int32_t position, std::int32_t step, int frames) {
    const std::int32_t distance = (voice.control & bits::Decreasing) == 0
                                      ? static_cast<std::int32_t>(voice.end) - position
                                      : position - static_cast<std::int32_t>(voice.start);
    if (distance <= 0) {
        return 1;  // already at or past its limit: the next step meets it, even a step of 0
    }
    if (step == 0) {
        return frames;
    }
    return static_cast<int>(std::min<std::int64_t>(frames, (distance + step - 1) / step));
}

// Ramp steps that stay short of the ramp's limit (the step after them reaches it).
int plainRampSteps(const Voice& voice) {
    const int increment = voice.rampRate & 0x3F;
    if (increment == 0) {
        return std::numeric_limits<int>::max();
    }
    const int volume = voice.volume >> 4;
    const int room = (voice.volumeControl & bits::Decreasing) == 0
                         ? (voice.rampEnd << 4) - volume
                         : volume - (voice.rampStart << 4);
    return room <= 0 ? 0 : (room - 1) / increment;
}

// Each frame outputs the sample under the position, then moves the address and the ramp on.
// The frames are mixed in runs that end where the address or the volume reaches a limit, and
// what happens at the limit is applied between the runs.
template <bool Is16Bit>
void mixVoice(Voice& voice, const std::uint8_t* memory, std::int32_t* accumulator, int frames) {
    const bool isRunning = (voice.control & bits::Stopped) == 0;
    const bool isRamping = (voice.volumeControl & bits::Stopped) == 0;
    auto position = static_cast<std::int32_t>(voice.position);
    if (!isRunning && !isRamping) {
        // A stopped voice is still heard: its frozen sample at its frozen volume.
        const Gains gains = gainsOf(voice.volume, voice.pan);
        if (gains.left == 0 && gains.right == 0) {
            return;
        }
        const std::int32_t sample = interpolated<Is16Bit>(memory, position);
        const std::int32_t left = (sample * gains.left) >> (16 - AccumulatorFracBits);
        const std::int32_t right = (sample * gains.right) >> (16 - AccumulatorFracBits);
        for (int frame = 0; frame < frames; ++frame) {
            accumulator[2 * frame] += left;
            accumulator[2 * frame + 1] += right;
        }
        return;
    }

    const auto step = static_cast<std::int32_t>(voice.frequency >> 1);  // 1/512 sample units
    const int rampPeriod = 1 << (3 * (voice.rampRate >> 6));
    for (int done = 0; done < frames;) {
        const bool isMoving = (voice.control & bits::Stopped) == 0;
        const bool isRampOn = (voice.volumeControl & bits::Stopped) == 0;
        int run = frames - done;
        if (isMoving) {
            run = framesToLimit(voice, position, step, run);
        }
        RampRun ramp;
        ramp.volume = voice.volume >> 4;
        int plainSteps = 0;
        if (isRampOn) {
            plainSteps = plainRampSteps(voice);
            // At least 1: a rate changed mid-ramp may leave the count beyond the new period.
            const int countdown = std::max(1, rampPeriod - voice.rampUpdates);
            if (plainSteps == 0) {
                run = std::min(run, countdown);  // its next step reaches the limit
            } else {
                const std::int64_t lastPlain =
                    countdown + std::int64_t{rampPeriod} * (plainSteps - 1);
                run = static_cast<int>(std::min<std::int64_t>(run, lastPlain));
                ramp.countdown = countdown;
                ramp.period = rampPeriod;
                const int increment = voice.rampRate & 0x3F;
                ramp.delta = (voice.volumeControl & bits::Decreasing) == 0 ? increment : -increment;
            }
        }
        const std::int32_t delta =
            !isMoving ? 0 : ((voice.control & bits::Decreasing) == 0 ? step : -step);
        mixRun<Is16Bit>(memory, accumulator + 2 * done, run, position, delta, ramp, voice.pan);
        done += run;
        voice.volume = static_cast<std::uint16_t>(ramp.volume << 4);
        if (isMoving) {
            std::uint8_t control = voice.control;
            if ((control & bits::Decreasing) == 0) {
                if (position >= static_cast<std::int32_t>(voice.end)) {
                    position = atEnd(voice, position, control);
                }
            } else if (position <= static_cast<std::int32_t>(voice.start)) {
                position = atStart(voice, position, control);
            }
            voice.control = control;
        }
        if (isRampOn) {
            if (plainSteps > 0) {
                voice.rampUpdates = static_cast<std::uint16_t>(rampPeriod - ramp.countdown);
            } else {
                voice.rampUpdates = static_cast<std::uint16_t>(voice.rampUpdates + run);
                if (voice.rampUpdates >= rampPeriod) {
                    voice.rampUpdates = 0;
                    stepRamp(voice);
                }
            }
        }
    }
    voice.position = static_cast<std::uint32_t>(position);
}

[[gnu::always_inline]] inline void mixOneVoice(Card& card, Voice& voice, std::int32_t* accumulator,
                                               int frames) {
    if ((voice.control & bits::Data16) != 0) {
        mixVoice<true>(voice, card.memory.data(), accumulator, frames);
    } else {
        mixVoice<false>(voice, card.memory.data(), accumulator, frames);
    }
}

// A sum of voices at the output's level: the headroom taken off, saturated to 16 bits.
[[gnu::always_inline]] inline void writeLevels(const std::int32_t* accumulator, std::int16_t* out,
                                               int samples, bool isAudible) {
    for (int sample = 0; sample < samples; ++sample) {
        const std::int32_t level = accumulator[sample] >> (AccumulatorFracBits + MixShift);
        out[sample] = isAudible ? static_cast<std::int16_t>(std::clamp(level, -32768, 32767))
                                : std::int16_t{0};
    }
}

// A voice's share of a block, as the panel's scope keeps it: mono at the output's level, after
// the frames written so far.
void keepScope(platform::VoiceScopes& scopes, int voice, const std::int32_t* accumulator,
               int frames, bool isAudible) {
    auto& ring = scopes.samples[static_cast<std::size_t>(voice)];
    const std::uint32_t written = scopes.written.load(std::memory_order_relaxed);
    for (int frame = 0; frame < frames; ++frame) {
        const std::int32_t left = accumulator[2 * frame] >> (AccumulatorFracBits + MixShift);
        const std::int32_t right = accumulator[2 * frame + 1] >> (AccumulatorFracBits + MixShift);
        const auto level = static_cast<std::int16_t>(
            isAudible ? std::clamp((left + right) / 2, -32768, 32767) : 0);
        ring[(written + static_cast<std::uint32_t>(frame)) % platform::VoiceScopes::Frames].store(
            level, std::memory_order_relaxed);
    }
}

// Blocks of frames from every active voice. With taps, a voice that is left out or kept apart
// is mixed on its own first; the choice is made once a voice and block, never per sample.
template <bool HasTaps>
void mixBlocks(Card& card, std::span<std::int16_t> interleavedStereo, const VoiceTaps* taps) {
    assert(interleavedStereo.size() % 2 == 0);
    const bool isRunning = (card.reset & bits::ResetRun) != 0;
    const bool isAudible = isRunning && (card.reset & bits::ResetDac) != 0 &&
                           (card.mixControl & bits::MixLineOutOff) == 0;
    const int totalFrames = static_cast<int>(interleavedStereo.size() / 2);
    std::array<std::int32_t, 2 * BlockFrames> accumulator;
    [[maybe_unused]] std::array<std::int32_t, 2 * BlockFrames> alone;
    for (int done = 0; done < totalFrames;) {
        const int frames = std::min(BlockFrames, totalFrames - done);
        std::fill_n(accumulator.begin(), 2 * frames, 0);
        if constexpr (!HasTaps) {
            if (isRunning) {
                for (int index = 0; index < card.activeVoices; ++index) {
                    mixOneVoice(card, card.voices[static_cast<std::size_t>(index)],
                                accumulator.data(), frames);
                }
            }
        } else {
            for (int index = 0; index < VoiceRegisterSets; ++index) {
                const bool isMixed = isRunning && index < card.activeVoices;
                Voice& voice = card.voices[static_cast<std::size_t>(index)];
                const bool isMuted = ((taps->mutedVoices >> index) & 1u) != 0;
                std::int16_t* const stem = taps->stems[static_cast<std::size_t>(index)];
                if (isMixed && !isMuted && stem == nullptr && taps->scopes == nullptr) {
                    mixOneVoice(card, voice, accumulator.data(), frames);
                    continue;
                }
                std::fill_n(alone.begin(), 2 * frames, 0);
                if (isMixed) {
                    mixOneVoice(card, voice, alone.data(), frames);
                }
                if (isMixed && !isMuted) {
                    for (int sample = 0; sample < 2 * frames; ++sample) {
                        accumulator[static_cast<std::size_t>(sample)] +=
                            alone[static_cast<std::size_t>(sample)];
                    }
                }
                if (stem != nullptr) {
                    writeLevels(alone.data(), stem + 2 * done, 2 * frames, isAudible);
                }
                if (taps->scopes != nullptr && index < platform::CardVoices) {
                    keepScope(*taps->scopes, index, alone.data(), frames, isAudible && isMixed);
                }
            }
            if (taps->scopes != nullptr) {
                taps->scopes->written.fetch_add(static_cast<std::uint32_t>(frames),
                                                std::memory_order_release);
            }
        }
        writeLevels(accumulator.data(), interleavedStereo.data() + 2 * done, 2 * frames, isAudible);
        done += frames;
    }
}

}  // namespace

void mixFrames(Card& card, std::span<std::int16_t> interleavedStereo) {
    mixBlocks<false>(card, interleavedStereo, nullptr);
}

void mixFrames(Card& card, std::span<std::int16_t> interleavedStereo, const VoiceTaps& taps) {
    const bool isTapped =
        taps.mutedVoices != 0 || std::any_of(taps.stems.begin(), taps.stems.end(),
                                             [](auto* stem) { return stem != nullptr; });
    if (isTapped) {
        mixBlocks<true>(card, interleavedStereo, &taps);
    } else {
        mixBlocks<false>(card, interleavedStereo, nullptr);
    }
}

}  // namespace music
