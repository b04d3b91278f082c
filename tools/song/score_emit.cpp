// Runs the score's actions in time order through a model of what each voice's registers hold,
// and writes only what changes: the set-up burst at tick 0, then every note, hit and release.
#include <algorithm>

#include "../instruments/dsp.h"
#include "../instruments/sample_layout.h"
#include "music/card.h"
#include "score_model.h"

namespace song {
namespace score {
namespace {

using instruments::Samples;

// A voice an action writes to, and the channel of the stereo sample it reads (0 left or mono).
struct Target {
    int voice = 0;
    int channel = 0;
};

std::vector<Target> allTargets(const Instrument& ins) {
    std::vector<Target> targets;
    for (std::size_t c = 0; c < ins.voices.size(); ++c) {
        targets.push_back({ins.voices[c], static_cast<int>(c)});
    }
    return targets;
}

std::vector<Target> targetsOf(const Instrument& ins, const Action& a) {
    if (!ins.alternate || a.turn < 0) {
        return allTargets(ins);
    }
    const int c = a.turn % 2;
    return {{ins.voices[static_cast<std::size_t>(c)], c}};
}

// What the compiler knows a voice's registers hold; -1 is unknown.
struct VoiceCache {
    int sample = -1;
    int fc = -1;
    int level = -1;
    int rate = -1;
    int pan = -1;
};

int frequencyControl(const instruments::SampleInfo& s, int note) {
    // 0x400 plays a 44.1 kHz sample at its own pitch with 14 voices; bit 0 is not used.
    const double own = s.rateHz == 44100 ? 1024.0 : 512.0;
    const double fc = own * instruments::semitoneRatio(note - s.rootNote);
    return 2 * static_cast<int>(fc / 2.0 + 0.5);
}

}  // namespace

std::vector<SongEvent> writeRegisters(Score& score) {
    // On one tick, pan and level changes come first so that the notes of that tick use them.
    auto isSetting = [](const Action& a) {
        return a.type == ActionType::Pan || a.type == ActionType::Level;
    };
    std::stable_sort(score.actions.begin(), score.actions.end(),
                     [&](const Action& x, const Action& y) {
                         if (x.tick != y.tick) {
                             return x.tick < y.tick;
                         }
                         if (isSetting(x) != isSetting(y)) {
                             return isSetting(x);
                         }
                         return x.order < y.order;
                     });
    std::vector<SongEvent> out;
    VoiceCache cache[VoiceCount];
    int wantedPan[VoiceCount];
    std::uint8_t level[64];
    for (int v = 0; v < VoiceCount; ++v) {
        wantedPan[v] = StartPans[v];
    }
    auto write = [&](std::uint32_t tick, int voice, int reg, int value) {
        out.push_back({tick, static_cast<std::uint8_t>(voice), static_cast<std::uint8_t>(reg),
                       static_cast<std::uint16_t>(value)});
    };
    // Writes one register on every voice of an instrument; `value` gets the voice's channel
    // (0 left or mono, 1 right) for the values that differ between the two.
    auto writeAll = [&](std::uint32_t tick, const std::vector<Target>& targets, int reg,
                        auto value) {
        for (const Target& t : targets) {
            write(tick, t.voice, reg, value(t.channel));
        }
    };
    auto address = [](int sample, int channel, bool loopStart, bool last) {
        const instruments::SamplePlace p = instruments::placeOf(static_cast<std::size_t>(sample));
        const int frame = last ? p.lastFrame : loopStart ? p.loopStart : p.firstFrame;
        return instruments::wordAddress(p.bank + channel, frame);
    };
    // Each address's low register follows its high one.
    static_assert(music::reg::StartLow == music::reg::StartHigh + 1 &&
                  music::reg::EndLow == music::reg::EndHigh + 1 &&
                  music::reg::PositionLow == music::reg::PositionHigh + 1);
    auto writeAddress = [&](std::uint32_t tick, const std::vector<Target>& targets, int highReg,
                            int sample, bool loopStart, bool last) {
        writeAll(tick, targets, highReg, [&](int c) {
            return instruments::addressHigh(address(sample, c, loopStart, last));
        });
        writeAll(tick, targets, highReg + 1, [&](int c) {
            return instruments::addressLow(address(sample, c, loopStart, last));
        });
    };

    // The set-up burst: every pan, then each instrument's voices made ready. Looping voices
    // start at once, at the floor volume. One-shot voices are started on their sample's silent
    // last frame, where they stop at once, their volume raised to its level so that a hit needs
    // only its start. Started, not merely stopped: a voice the card's reset stopped reads 8-bit
    // data, and at full volume the bytes under its address would sound as a constant offset.
    for (int v = 0; v < VoiceCount; ++v) {
        write(0, v, music::reg::Pan, StartPans[v]);
        cache[v].pan = StartPans[v];
    }
    std::vector<bool> prepared(VoiceCount, false);
    for (std::size_t i = 0; i < score.instruments.size(); ++i) {
        const Instrument& ins = score.instruments[i];
        level[i] = ins.level;
        if (prepared[static_cast<std::size_t>(ins.voices[0])]) {
            continue;  // a voice shared by two instruments is prepared by the first
        }
        const std::vector<Target> targets = allTargets(ins);
        const instruments::SampleInfo& s = Samples[static_cast<std::size_t>(ins.sample)];
        const int fc = frequencyControl(s, s.rootNote);
        writeAll(0, targets, music::reg::Frequency, [&](int) { return fc; });
        writeAddress(0, targets, music::reg::StartHigh, ins.sample, true, false);
        writeAddress(0, targets, music::reg::EndHigh, ins.sample, false, true);
        writeAddress(0, targets, music::reg::PositionHigh, ins.sample, false,
                     ins.kind == Kind::Hit);
        writeAll(0, targets, music::reg::RampStart, [&](int) { return ins.floor; });
        writeAll(0, targets, music::reg::RampEnd, [&](int) { return ins.level; });
        const int rate = ins.kind == Kind::Hit ? 0x03 : ins.attack;
        writeAll(0, targets, music::reg::RampRate, [&](int) { return rate; });
        writeAll(0, targets, music::reg::Volume, [&](int) { return VolumeFloor; });
        if (ins.kind == Kind::Hit) {
            writeAll(0, targets, music::reg::VoiceControl, [&](int) { return VoiceOneShot; });
            writeAll(0, targets, music::reg::VolumeControl, [&](int) { return RampUp; });
        } else {
            writeAll(0, targets, music::reg::VoiceControl, [&](int) { return VoiceLoopBoth; });
        }
        for (const int v : ins.voices) {
            prepared[static_cast<std::size_t>(v)] = true;
            cache[v] = {ins.sample, fc, ins.level, rate, StartPans[v]};
        }
    }

    // The tick at which each voice last started a note or a hit. A second start in the same
    // tick would cut the first before the card plays a frame of it: two patterns clash.
    std::uint32_t startedAt[VoiceCount] = {};
    auto start = [&](const Action& a, const std::vector<Target>& targets) {
        for (const Target& t : targets) {
            if (startedAt[t.voice] == a.tick) {
                throw ScoreError(a.line, "voice " + std::to_string(t.voice) +
                                             " is started twice at one tick, so the first "
                                             "note is never heard");
            }
            startedAt[t.voice] = a.tick;
        }
    };

    bool loopReached = false;
    for (const Action& a : score.actions) {
        if (a.tick >= SongEndTick) {
            throw ScoreError(a.line, "an event falls at or after the song's end");
        }
        if (a.tick == 0) {
            throw ScoreError(a.line, "tick 0 holds only the set-up");
        }
        if (!loopReached && a.tick >= SongLoopTick) {
            // The loop jumps back here from its end: forget what the intro left in the
            // registers, so that the loop writes everything it relies on itself.
            loopReached = true;
            for (VoiceCache& c : cache) {
                c = VoiceCache{};
            }
        }
        if (a.type == ActionType::Pan) {
            wantedPan[a.voice] = a.value;
            continue;
        }
        const Instrument& ins = score.instruments[static_cast<std::size_t>(a.instrument)];
        const std::size_t insIndex = static_cast<std::size_t>(a.instrument);
        const std::vector<Target> targets = targetsOf(ins, a);
        VoiceCache& vc = cache[targets[0].voice];
        auto sync = [&](int VoiceCache::*field, int reg, int value) {
            if (vc.*field != value) {
                writeAll(a.tick, targets, reg, [&](int) { return value; });
                for (const Target& t : targets) {
                    cache[t.voice].*field = value;
                }
            }
        };
        auto syncPan = [&]() {
            for (const Target& t : targets) {
                if (cache[t.voice].pan != wantedPan[t.voice]) {
                    write(a.tick, t.voice, music::reg::Pan, wantedPan[t.voice]);
                    cache[t.voice].pan = wantedPan[t.voice];
                }
            }
        };
        switch (a.type) {
            case ActionType::Level:
                level[insIndex] = static_cast<std::uint8_t>(a.value);
                break;
            case ActionType::Hit: {
                const instruments::SampleInfo& s = Samples[static_cast<std::size_t>(a.sample)];
                start(a, targets);
                syncPan();
                if (vc.sample != a.sample) {
                    writeAddress(a.tick, targets, music::reg::EndHigh, a.sample, false, true);
                    for (const Target& t : targets) {
                        cache[t.voice].sample = a.sample;
                    }
                }
                sync(&VoiceCache::fc, music::reg::Frequency,
                     frequencyControl(s, a.note < 0 ? s.rootNote : a.note));
                writeAddress(a.tick, targets, music::reg::PositionHigh, a.sample, false, false);
                writeAll(a.tick, targets, music::reg::VoiceControl,
                         [](int) { return VoiceOneShot; });
                break;
            }
            case ActionType::NoteOn: {
                const instruments::SampleInfo& s = Samples[static_cast<std::size_t>(a.sample)];
                start(a, targets);
                syncPan();
                if (vc.sample != a.sample) {
                    writeAddress(a.tick, targets, music::reg::StartHigh, a.sample, true, false);
                    writeAddress(a.tick, targets, music::reg::EndHigh, a.sample, false, true);
                    writeAddress(a.tick, targets, music::reg::PositionHigh, a.sample, false, false);
                    for (const Target& t : targets) {
                        cache[t.voice].sample = a.sample;
                    }
                } else if (ins.restart) {
                    writeAddress(a.tick, targets, music::reg::PositionHigh, a.sample, false, false);
                }
                sync(&VoiceCache::fc, music::reg::Frequency, frequencyControl(s, a.note));
                sync(&VoiceCache::level, music::reg::RampEnd, level[insIndex]);
                sync(&VoiceCache::rate, music::reg::RampRate, ins.attack);
                writeAll(a.tick, targets, music::reg::VolumeControl, [](int) { return RampUp; });
                break;
            }
            case ActionType::Legato: {
                const instruments::SampleInfo& s = Samples[static_cast<std::size_t>(a.sample)];
                sync(&VoiceCache::fc, music::reg::Frequency, frequencyControl(s, a.note));
                break;
            }
            case ActionType::Release:
                sync(&VoiceCache::rate, music::reg::RampRate, ins.release);
                writeAll(a.tick, targets, music::reg::VolumeControl, [](int) { return RampDown; });
                break;
            case ActionType::Pan:
                break;
        }
    }
    return out;
}

}  // namespace score

CompileResult compileScore(const std::string& text) {
    CompileResult result;
    try {
        score::Score parsed = score::parseScore(text);
        score::addAutomaticReleases(parsed);
        result.events = score::writeRegisters(parsed);
    } catch (const score::ScoreError& e) {
        result.error = e.message();
        result.events.clear();
    }
    return result;
}

}  // namespace song
