// The instrument synthesiser: builds every sample of sample_layout.h from oscillators, noise and
// filters, and writes the three card-memory images bank0.gus, bank1.gus and bank2.gus.
// Usage: tool_instruments OUTDIR [--wav DIR]   (--wav also writes each sample as a WAV file)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/wav_file.h"
#include "data/little_endian.h"
#include "dsp.h"
#include "sample_layout.h"

namespace instruments {
namespace {

using Wave = std::vector<double>;

struct Sound {
    Wave left;
    Wave right;  // empty for a mono sample
};

double rateOf(const SampleInfo& s) {
    return static_cast<double>(s.rateHz);
}

// A soft saturator that keeps small signals linear and never exceeds +-1.
double softClip(double x) {
    if (x > 3.0) {
        return 1.0;
    }
    if (x < -3.0) {
        return -1.0;
    }
    return x * (27.0 + x * x) / (27.0 + 9.0 * x * x);
}

// Takes out the slow offset that a decaying sine body leaves, so that a drum does not push the
// mix off centre while it rings.
void blockOffset(Wave& wave, double rateHz) {
    Biquad high = Biquad::highPass(25.0, 0.7, rateHz);
    for (double& v : wave) {
        v = high.step(v);
    }
}

// Brings the last frames of a one-shot smoothly down to exactly zero, where the voice rests.
void fadeTail(Wave& wave, int frames) {
    const int n = static_cast<int>(wave.size());
    for (int i = 0; i < frames && i < n; ++i) {
        const double g = static_cast<double>(i) / frames;
        wave[static_cast<std::size_t>(n - 1 - i)] *= g * g;
    }
    wave.back() = 0.0;
}

// Short rise at the very start so that restarting a voice never jumps.
void fadeIn(Wave& wave, int frames) {
    for (int i = 0; i < frames && i < static_cast<int>(wave.size()); ++i) {
        wave[static_cast<std::size_t>(i)] *= static_cast<double>(i) / frames;
    }
}

// --- Drums ---------------------------------------------------------------------------------

Wave kick(const SampleInfo& info) {
    const double rate = rateOf(info);
    Wave out(static_cast<std::size_t>(info.leadFrames));
    Noise noise(0x4B1C);
    Biquad clickFilter = Biquad::lowPass(2500.0, 0.7, rate);
    double phase = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double hz = 46.0 + 120.0 * detExp(-t / 0.030) + 60.0 * detExp(-t / 0.006);
        phase += TwoPi * hz / rate;
        const double body = detSin(phase) * detExp(-t / 0.20) * (1.0 - detExp(-t / 0.0015));
        const double click = clickFilter.step(noise.uniform()) * detExp(-t / 0.004);
        out[i] = softClip(1.6 * body + 0.5 * click);
    }
    blockOffset(out, rate);
    fadeTail(out, 1500);
    return out;
}

Wave snare(const SampleInfo& info) {
    const double rate = rateOf(info);
    Wave out(static_cast<std::size_t>(info.leadFrames));
    Noise noise(0x5A4E);
    Biquad high = Biquad::highPass(1200.0, 0.7, rate);
    Biquad low = Biquad::lowPass(9000.0, 0.7, rate);
    Biquad ring = Biquad::bandPass(4200.0, 1.5, rate);
    double phase1 = 0.0;
    double phase2 = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        phase1 += TwoPi * (185.0 + 70.0 * detExp(-t / 0.012)) / rate;
        phase2 += TwoPi * (332.0 + 40.0 * detExp(-t / 0.010)) / rate;
        const double body = (0.8 * detSin(phase1) * detExp(-t / 0.055) +
                             0.45 * detSin(phase2) * detExp(-t / 0.035));
        const double n = low.step(high.step(noise.uniform()));
        const double wires = (n + 0.8 * ring.step(n)) * detExp(-t / 0.085);
        const double attack = 1.0 - detExp(-t / 0.0008);
        out[i] = softClip(1.2 * attack * (body + 1.1 * wires));
    }
    blockOffset(out, rate);
    fadeTail(out, 2500);
    return out;
}

Wave clap(const SampleInfo& info) {
    const double rate = rateOf(info);
    Wave out(static_cast<std::size_t>(info.leadFrames));
    Noise noise(0xC1A9);
    Biquad band = Biquad::bandPass(1400.0, 0.9, rate);
    Biquad high = Biquad::highPass(700.0, 0.7, rate);
    const double bursts[] = {0.0, 0.011, 0.021, 0.030};
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        double env = 0.0;
        for (const double start : bursts) {
            if (t >= start) {
                const double local = t - start;
                env += (start == bursts[3] ? detExp(-local / 0.075) : detExp(-local / 0.0045)) *
                       (1.0 - detExp(-local / 0.0004));
            }
        }
        out[i] = env * high.step(band.step(noise.uniform())) * 2.2;
    }
    fadeTail(out, 2000);
    return out;
}

// Six square waves at inharmonic ratios: the metallic core of a cymbal.
double metal(double t, const double* hz, int count) {
    double sum = 0.0;
    for (int k = 0; k < count; ++k) {
        const double cycles = t * hz[k];
        const double frac = cycles - static_cast<double>(static_cast<std::int64_t>(cycles));
        sum += frac < 0.5 ? 1.0 : -1.0;
    }
    return sum / count;
}

Wave hat(const SampleInfo& info, double decaySeconds, std::uint64_t seed) {
    const double rate = rateOf(info);
    Wave out(static_cast<std::size_t>(info.leadFrames));
    Noise noise(seed);
    const double hz[] = {317.0, 462.0, 553.0, 781.0, 806.0, 1194.0};
    Biquad high1 = Biquad::highPass(7200.0, 0.8, rate);
    Biquad high2 = Biquad::highPass(6500.0, 0.7, rate);
    Biquad air = Biquad::highPass(9000.0, 0.7, rate);
    // The square waves' harmonics and the hiss run up to the top of the band; rounding off the
    // last octave keeps the hats bright without the fizz.
    Biquad top = Biquad::lowPass(11000.0, 0.6, rate);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double tone = high2.step(high1.step(metal(t, hz, 6)));
        const double hiss = air.step(noise.uniform());
        const double env = detExp(-t / decaySeconds) * (1.0 - detExp(-t / 0.0005));
        out[i] = top.step((0.9 * tone + 0.6 * hiss) * env * 1.6);
    }
    fadeTail(out, static_cast<int>(out.size() / 5));
    return out;
}

Wave tom(const SampleInfo& info) {
    const double rate = rateOf(info);
    Wave out(static_cast<std::size_t>(info.leadFrames));
    Noise noise(0x7035);
    Biquad thump = Biquad::lowPass(1800.0, 0.7, rate);
    const double root = noteHz(info.rootNote);
    double phase = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        phase += TwoPi * root * (1.0 + 0.45 * detExp(-t / 0.04)) / rate;
        const double body = (detSin(phase) + 0.25 * detSin(2.0 * phase + 0.3)) * detExp(-t / 0.16);
        const double stick = thump.step(noise.uniform()) * detExp(-t / 0.006);
        out[i] = softClip(1.3 * (body + 0.4 * stick) * (1.0 - detExp(-t / 0.001)));
    }
    blockOffset(out, rate);
    fadeTail(out, 2000);
    return out;
}

Wave crash(const SampleInfo& info) {
    const double rate = rateOf(info);
    Wave out(static_cast<std::size_t>(info.leadFrames));
    Noise noise(0xC4A5);
    const double hz[] = {421.0, 587.0, 733.0, 1012.0, 1367.0, 1680.0};
    Biquad high = Biquad::highPass(2800.0, 0.6, rate);
    Biquad high2 = Biquad::highPass(2200.0, 0.6, rate);
    Biquad low = Biquad::lowPass(9500.0, 0.6, rate);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double raw = 0.6 * metal(t, hz, 6) + 0.8 * noise.uniform();
        const double env =
            (0.7 * detExp(-t / 0.55) + 0.3 * detExp(-t / 0.08)) * (1.0 - detExp(-t / 0.002));
        out[i] = low.step(high2.step(high.step(raw))) * env * 1.8;
    }
    fadeTail(out, 8000);
    return out;
}

Wave shaker(const SampleInfo& info) {
    const double rate = rateOf(info);
    Wave out(static_cast<std::size_t>(info.leadFrames));
    Noise noise(0x54A4);
    Biquad band = Biquad::bandPass(6500.0, 1.2, rate);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double env = (1.0 - detExp(-t / 0.006)) * detExp(-t / 0.018);
        out[i] = band.step(noise.uniform()) * env * 3.0;
    }
    fadeTail(out, 600);
    return out;
}

// --- Looped, pitched sounds ----------------------------------------------------------------

// Amplitude of a harmonic at hz through a gentle two-pole low-pass with a little resonance.
double lowPassGain(double hz, double cutoffHz, double resonance) {
    const double x = hz / cutoffHz;
    const double bump = resonance * detExp(-(x - 1.0) * (x - 1.0) * 8.0);
    return (1.0 + bump) / std::sqrt(1.0 + x * x * x * x);
}

struct Partial {
    double hz;
    double weight;  // spectral weight before filtering
    double sign;    // +1 or -1: the cosine phase, 0 or pi, which keeps the loop symmetric
};

// Harmonics of a sawtooth (all) or of a soft pulse (odd strong, even weak) up to maxHz.
void addHarmonics(std::vector<Partial>& into, double rootHz, double amplitude, double evenWeight,
                  double maxHz, Noise& signs) {
    for (int k = 1; k * rootHz < maxHz; ++k) {
        const double shape = (k % 2 == 0 ? evenWeight : 1.0) / k;
        into.push_back({k * rootHz, amplitude * shape, signs.sign()});
    }
}

// Renders a loop whose brightness moves with the ping-pong: the dark spectrum at the loop's
// start, the bright one at its far end, blended by (1 - cos) so both turns stay symmetric.
Wave renderSweptLoop(const std::vector<Partial>& partials, const SampleInfo& info,
                     double darkCutoff, double brightCutoff, double resonance) {
    CosineSeries dark(info.loopFrames);
    CosineSeries delta(info.loopFrames);
    for (const Partial& p : partials) {
        const double d = p.weight * lowPassGain(p.hz, darkCutoff, resonance);
        const double b = p.weight * lowPassGain(p.hz, brightCutoff, resonance);
        dark.addPartial(p.hz, p.sign * d, info.rateHz);
        delta.addPartial(p.hz, p.sign * (b - d), info.rateHz);
    }
    Wave base(static_cast<std::size_t>(info.loopFrames) + 1);
    Wave change(base.size());
    dark.render(0, base);
    delta.render(0, change);
    for (std::size_t n = 0; n < base.size(); ++n) {
        const double w = 0.5 - 0.5 * detCos(Pi * static_cast<double>(n) / info.loopFrames);
        base[n] += w * change[n];
    }
    return base;
}

Wave bass(const SampleInfo& info) {
    // The loop's grid is rate / (2 * loop) = 4.9 Hz; the root sits on bin 15 (73.5 Hz, D2).
    const int rootBin = 15;
    const double binHz = info.rateHz / (2.0 * info.loopFrames);
    const double root = rootBin * binHz;
    Noise signs(0xBA55);
    std::vector<double> weight;
    std::vector<double> sign;
    for (int k = 1; k * root < 9000.0; ++k) {
        weight.push_back(1.0 / k + (k == 1 ? 0.7 : 0.0));  // a saw with its sub reinforced
        sign.push_back(k == 1 ? 1.0 : signs.sign());
    }
    const int lead = info.leadFrames;
    const double steadyCutoff = 420.0;
    Wave out(static_cast<std::size_t>(frameCount(info)));
    const int period = 2 * info.loopFrames;
    std::vector<double> cosTable(static_cast<std::size_t>(period));
    for (int j = 0; j < period; ++j) {
        cosTable[static_cast<std::size_t>(j)] = detCos(Pi * j / info.loopFrames);
    }
    // Frame n relative to the loop start; before it the filter closes from 3 kHz and the level
    // settles from a small punch, both reaching their steady values with zero slope.
    for (int i = 0; i < static_cast<int>(out.size()); ++i) {
        const int n = i - lead;
        const double u = n < 0 ? static_cast<double>(-n) / lead : 0.0;
        const double cutoff = steadyCutoff + (3000.0 - steadyCutoff) * u * u * u;
        const double level = 1.0 + 0.35 * u * u;
        const int frame = n < 0 ? -n : n;
        double sum = 0.0;
        for (std::size_t k = 0; k < weight.size(); ++k) {
            const double hz = static_cast<double>(k + 1) * root;
            const int index =
                static_cast<int>(((k + 1) * rootBin * static_cast<std::int64_t>(frame)) % period);
            sum += sign[k] * weight[k] * lowPassGain(hz, cutoff, 0.6) *
                   cosTable[static_cast<std::size_t>(index)];
        }
        out[static_cast<std::size_t>(i)] = sum * level;
    }
    fadeIn(out, 64);
    return out;
}

// A chord of detuned sawtooths, three voices per note, each channel detuned its own way.
Sound chordPad(const SampleInfo& info, const std::vector<int>& intervals, std::uint64_t seed) {
    const double root = noteHz(info.rootNote);
    const double detuneLeft[] = {-11.0, 0.0, 9.0};
    const double detuneRight[] = {-8.0, 2.0, 12.0};
    Sound sound;
    for (int channel = 0; channel < 2; ++channel) {
        Noise signs(seed + static_cast<std::uint64_t>(channel) * 7919);
        std::vector<Partial> partials;
        for (std::size_t i = 0; i < intervals.size(); ++i) {
            const double noteLevel = i == 0 ? 1.0 : 0.75;
            for (const double cents : channel == 0 ? detuneLeft : detuneRight) {
                const double hz = root * semitoneRatio(intervals[i] + cents / 100.0);
                addHarmonics(partials, hz, noteLevel / 3.0, 1.0, 10000.0, signs);
            }
        }
        Wave w = renderSweptLoop(partials, info, 900.0, 2200.0, 0.5);
        (channel == 0 ? sound.left : sound.right) = std::move(w);
    }
    return sound;
}

Sound drone(const SampleInfo& info) {
    const double root = noteHz(info.rootNote);
    Sound sound;
    for (int channel = 0; channel < 2; ++channel) {
        Noise signs(0xD505 + static_cast<std::uint64_t>(channel) * 104729);
        std::vector<Partial> partials;
        const int notes[] = {0, 7, 12, 19};
        const double levels[] = {1.0, 0.6, 0.5, 0.3};
        for (int i = 0; i < 4; ++i) {
            for (const double cents : {-7.0 + channel * 3.0, 6.0 - channel * 2.0}) {
                addHarmonics(partials, root * semitoneRatio(notes[i] + cents / 100.0),
                             levels[i] / 2.0, 1.0, 6000.0, signs);
            }
        }
        Wave tone = renderSweptLoop(partials, info, 350.0, 800.0, 0.8);
        // Air: a band of noise partials on the loop grid, swaying once per ping-pong period.
        CosineSeries air(info.loopFrames);
        CosineSeries airSway(info.loopFrames);
        Noise noise(0xA1E + static_cast<std::uint64_t>(channel) * 31);
        const double binHz = air.binHz(info.rateHz);
        // One bin in four, picked at random: still a dense hiss (about one partial per Hz), with
        // no shorter repeat than the loop's own, for a quarter of the work.
        for (double hz = 500.0; hz < 4200.0; hz += binHz) {
            if ((noise.next() & 3) != 0) {
                continue;
            }
            const double shape = 1.0 / (1.0 + (hz - 1500.0) * (hz - 1500.0) / (900.0 * 900.0));
            const double a = noise.uniform() * shape;
            air.addPartial(hz, a * 0.6, info.rateHz);
            airSway.addPartial(hz, a * 0.4 * (hz > 1500.0 ? 1.0 : -1.0), info.rateHz);
        }
        Wave airWave(tone.size());
        Wave swayWave(tone.size());
        air.render(0, airWave);
        airSway.render(0, swayWave);
        double toneRms = 0.0;
        double airRms = 0.0;
        for (std::size_t n = 0; n < tone.size(); ++n) {
            const double w = detCos(Pi * static_cast<double>(n) / info.loopFrames);
            airWave[n] += w * swayWave[n];
            toneRms += tone[n] * tone[n];
            airRms += airWave[n] * airWave[n];
        }
        const double airGain = 0.35 * std::sqrt(toneRms / airRms);
        for (std::size_t n = 0; n < tone.size(); ++n) {
            tone[n] += airGain * airWave[n];
        }
        (channel == 0 ? sound.left : sound.right) = std::move(tone);
    }
    return sound;
}

Sound arp(const SampleInfo& info) {
    const double root = noteHz(info.rootNote);
    Sound sound;
    for (int channel = 0; channel < 2; ++channel) {
        Noise signs(0xA4B + static_cast<std::uint64_t>(channel));
        std::vector<Partial> partials;
        // Partials stop at 8 kHz: the arpeggio plays up to an octave and a half above the
        // sample's own pitch, and anything higher would fold back as the card skips frames.
        addHarmonics(partials, root, 1.0, 0.35, 8000.0, signs);
        addHarmonics(partials, root * semitoneRatio((channel == 0 ? -7.0 : 7.0) / 100.0), 0.6, 0.35,
                     8000.0, signs);
        Wave w = renderSweptLoop(partials, info, 2200.0, 3600.0, 0.4);
        (channel == 0 ? sound.left : sound.right) = std::move(w);
    }
    return sound;
}

Sound lead(const SampleInfo& info) {
    const double root = noteHz(info.rootNote);
    Sound sound;
    for (int channel = 0; channel < 2; ++channel) {
        Noise signs(0x1EAD + static_cast<std::uint64_t>(channel) * 17);
        std::vector<Partial> partials;
        const double detunes[2][2] = {{-7.0, 5.0}, {-4.0, 8.0}};
        for (const double cents : detunes[channel]) {
            addHarmonics(partials, root * semitoneRatio(cents / 100.0), 0.5, 1.0, 9000.0, signs);
        }
        partials.push_back({root / 2.0, 0.3, 1.0});
        Wave w = renderSweptLoop(partials, info, 2000.0, 3400.0, 1.2);
        (channel == 0 ? sound.left : sound.right) = std::move(w);
    }
    return sound;
}

// --- Assembling the banks ------------------------------------------------------------------

// How each sample is finished. The card divides its 14-voice sum by 8, so a voice can never be
// louder than an eighth of full scale: every sample is brought to full scale, and `drive` runs
// it through the soft saturator first, trading a little warmth for a lower crest factor. The
// saturator works frame by frame, so a loop stays mirror-symmetric at its turns.
struct Made {
    Sound sound;
    double drive;  // 0: untouched
};

Made make(const SampleInfo& info) {
    const std::string_view n = info.name;
    if (n == "kick")
        return {{kick(info), {}}, 1.2};
    if (n == "snare")
        return {{snare(info), {}}, 1.3};
    if (n == "clap")
        return {{clap(info), {}}, 1.3};
    if (n == "hat")
        return {{hat(info, 0.017, 0x4A7), {}}, 0.0};
    if (n == "openhat")
        return {{hat(info, 0.10, 0x0A4A7), {}}, 0.0};
    if (n == "tom")
        return {{tom(info), {}}, 1.5};
    if (n == "crash")
        return {{crash(info), {}}, 0.0};
    if (n == "shaker")
        return {{shaker(info), {}}, 0.0};
    if (n == "bass")
        return {{bass(info), {}}, 1.6};
    if (n == "drone")
        return {drone(info), 1.4};
    if (n == "minor9")
        return {chordPad(info, {0, 7, 10, 14, 15}, 0x319), 1.4};
    if (n == "major9")
        return {chordPad(info, {0, 7, 11, 14, 16}, 0x4A9), 1.4};
    if (n == "sus2")
        return {chordPad(info, {0, 7, 14, 19}, 0x5052), 1.4};
    if (n == "arp")
        return {arp(info), 1.2};
    if (n == "lead")
        return {lead(info), 1.4};
    std::fprintf(stderr, "no recipe for sample %.*s\n", static_cast<int>(n.size()), n.data());
    std::exit(1);
}

std::int16_t quantise(double v) {
    const double scaled = v * 32767.0;
    const double rounded = scaled >= 0 ? scaled + 0.5 : scaled - 0.5;
    const auto i = static_cast<std::int64_t>(rounded);
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(i, -32767, 32767));
}

void scale(Sound& sound, double peak) {
    double top = 0.0;
    for (const double v : sound.left)
        top = std::max(top, std::fabs(v));
    for (const double v : sound.right)
        top = std::max(top, std::fabs(v));
    const double gain = top > 0.0 ? peak / top : 0.0;
    for (double& v : sound.left)
        v *= gain;
    for (double& v : sound.right)
        v *= gain;
}

// Full scale, less a hair so that interpolation between neighbours never overshoots.
constexpr double PeakLevel = 0.98;

// Saturating a wave whose peaks lean to one side shifts its centre; for a loop, the offset is
// taken out as its mean over the loop, a constant, which keeps the loop's turns symmetric.
void centreLoop(Wave& wave, const SampleInfo& info) {
    if (wave.empty() || !isLooped(info)) {
        return;
    }
    double sum = 0.0;
    for (std::size_t n = static_cast<std::size_t>(info.leadFrames); n < wave.size(); ++n) {
        sum += wave[n];
    }
    const double mean =
        sum / static_cast<double>(wave.size() - static_cast<std::size_t>(info.leadFrames));
    for (double& v : wave) {
        v -= mean;
    }
}

void finish(Sound& sound, const SampleInfo& info, double drive) {
    scale(sound, 1.0);
    if (drive > 0.0) {
        for (double& v : sound.left)
            v = softClip(drive * v);
        for (double& v : sound.right)
            v = softClip(drive * v);
    }
    centreLoop(sound.left, info);
    centreLoop(sound.right, info);
    scale(sound, PeakLevel);
}

// Writes frames and their guard into a bank image: silence after a one-shot, the loop's last
// frames mirrored after a loop (the way the voice turns back through them).
void place(std::vector<std::int16_t>& bank, const SamplePlace& at, const SampleInfo& info,
           const Wave& wave) {
    for (std::size_t i = 0; i < wave.size(); ++i) {
        bank[static_cast<std::size_t>(at.firstFrame) + i] = quantise(wave[i]);
    }
    for (int g = 1; g <= GuardFrames; ++g) {
        const int mirror = at.lastFrame - g;
        bank[static_cast<std::size_t>(at.lastFrame + g)] =
            isLooped(info) && mirror >= at.loopStart ? bank[static_cast<std::size_t>(mirror)] : 0;
    }
}

bool writeBank(const std::string& path, const std::vector<std::int16_t>& bank, int bytes) {
    std::vector<std::uint8_t> stored;
    stored.reserve(static_cast<std::size_t>(bytes));
    for (int i = 0; i < bytes / 2; ++i) {
        data::appendU16(stored, static_cast<std::uint16_t>(bank[static_cast<std::size_t>(i)]));
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(stored.data()),
              static_cast<std::streamsize>(stored.size()));
    return static_cast<bool>(out);
}

// A listening copy of one instrument's sample, as the card would read it.
void writeWav(const std::string& path, const Sound& sound, int rateHz) {
    const int channels = sound.right.empty() ? 1 : 2;
    std::vector<std::int16_t> interleaved;
    for (std::size_t i = 0; i < sound.left.size(); ++i) {
        interleaved.push_back(quantise(sound.left[i]));
        if (channels == 2) {
            interleaved.push_back(quantise(sound.right[i]));
        }
    }
    tools::writeWavFile(path, interleaved, channels, rateHz);
}

}  // namespace
}  // namespace instruments

int main(int argc, char** argv) {
    using namespace instruments;
    if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--wav")) {
        std::fprintf(stderr, "usage: tool_instruments OUTDIR [--wav DIR]\n");
        return 2;
    }
    const std::string outDir = argv[1];
    std::vector<std::vector<std::int16_t>> banks(3, std::vector<std::int16_t>(BankFrames, 0));
    for (std::size_t i = 0; i < Samples.size(); ++i) {
        const SampleInfo& info = Samples[i];
        Made made = make(info);
        finish(made.sound, info, made.drive);
        const bool stereo = info.channels == Channels::Stereo;
        if (static_cast<int>(made.sound.left.size()) != frameCount(info) ||
            stereo != !made.sound.right.empty() ||
            (stereo && made.sound.right.size() != made.sound.left.size())) {
            std::fprintf(stderr, "sample %s has the wrong shape\n", std::string(info.name).c_str());
            return 1;
        }
        const SamplePlace at = placeOf(i);
        place(banks[static_cast<std::size_t>(at.bank)], at, info, made.sound.left);
        if (stereo) {
            place(banks[2], at, info, made.sound.right);
        }
        if (argc == 4) {
            writeWav(std::string(argv[3]) + "/" + std::string(info.name) + ".wav", made.sound,
                     info.rateHz);
        }
    }
    const std::array<int, 3> sizes = bankSizes();
    for (int b = 0; b < 3; ++b) {
        const std::string path = outDir + "/bank" + std::to_string(b) + ".gus";
        if (!writeBank(path, banks[static_cast<std::size_t>(b)],
                       sizes[static_cast<std::size_t>(b)])) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
