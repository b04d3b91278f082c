// A listening aid for the composer: plays the compiled event stream through a small software
// model of the card's voices (positions in 20.9 fixed point, ping-pong loops, logarithmic
// volume with ramps, 16 pan steps) into a WAV file, and reports peak and loudness per bar.
#include "preview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "common/wav_file.h"

namespace song {
namespace {

constexpr double MixRateHz = 44100.0;
constexpr double TickSeconds = 0.0188;

struct Voice {
    std::uint8_t control = 0x03;
    std::uint16_t fc = 0;
    std::uint32_t start = 0;  // 20.9 fixed point: word address << 9 | fraction
    std::uint32_t end = 0;
    std::uint32_t position = 0;
    std::uint16_t volume = 0;  // 12-bit log volume in bits 15-4
    std::uint8_t rampStart = 0;
    std::uint8_t rampEnd = 0;
    std::uint8_t rampRate = 0;
    std::uint8_t volumeControl = 0x03;
    std::uint8_t pan = 7;
    int rampCounter = 0;
};

bool isStopped(std::uint8_t control) {
    return (control & 0x03) != 0;
}

void writeRegister(Voice& v, int reg, std::uint16_t value) {
    auto setHigh = [](std::uint32_t& a, std::uint16_t hi) {
        a = (a & 0xFFFF) | (static_cast<std::uint32_t>(hi & 0x1FFF) << 16);
    };
    auto setLow = [](std::uint32_t& a, std::uint16_t lo) { a = (a & 0xFFFF0000u) | lo; };
    const auto byte = static_cast<std::uint8_t>(value & 0xFF);
    switch (reg) {
        case 0x00:
            v.control = byte;
            break;
        case 0x01:
            v.fc = value;
            break;
        case 0x02:
            setHigh(v.start, value);
            break;
        case 0x03:
            setLow(v.start, value);
            break;
        case 0x04:
            setHigh(v.end, value);
            break;
        case 0x05:
            setLow(v.end, value);
            break;
        case 0x06:
            v.rampRate = byte;
            break;
        case 0x07:
            v.rampStart = byte;
            break;
        case 0x08:
            v.rampEnd = byte;
            break;
        case 0x09:
            v.volume = value;
            break;
        case 0x0A:
            setHigh(v.position, value);
            break;
        case 0x0B:
            setLow(v.position, value);
            break;
        case 0x0C:
            v.pan = byte & 0x0F;
            break;
        case 0x0D:
            v.volumeControl = byte;
            v.rampCounter = 0;
            break;
        default:
            break;
    }
}

// Amplitude of a 12-bit log volume: 2^E * (1 + M/256), with 0xFFF as 1.0.
double amplitude(int volume12) {
    const int e = volume12 >> 8;
    const int m = volume12 & 0xFF;
    return std::ldexp((256.0 + m) / 256.0, e) / std::ldexp(511.0 / 256.0, 15);
}

class Card {
public:
    explicit Card(std::vector<std::uint8_t> memory) : memory_(std::move(memory)) {
        for (int i = 0; i < 4096; ++i) {
            volumeTable_[i] = amplitude(i);
        }
        // Constant power in 16 steps of 6 degrees, as the program's card mixes.
        for (int p = 0; p < 16; ++p) {
            const double angle = p * 6.0 / 180.0 * 3.14159265358979323846;
            panLeft_[p] = std::cos(angle);
            panRight_[p] = std::sin(angle);
        }
    }

    // Voices left out of the mix (for listening to a part on its own).
    bool muted[14] = {};

    Voice& voice(int index) { return voices_[index]; }

    void mix(double& left, double& right) {
        left = 0.0;
        right = 0.0;
        for (int i = 0; i < 14; ++i) {
            Voice& v = voices_[i];
            const double s = sampleAt(v);
            const double a = muted[i] ? 0.0 : volumeTable_[v.volume >> 4] * s;
            left += a * panLeft_[v.pan];
            right += a * panRight_[v.pan];
            advance(v);
            ramp(v);
        }
        // The sum of 14 voices is divided by 8 before it is saturated to 16 bits.
        left /= 8.0;
        right /= 8.0;
    }

private:
    std::vector<std::uint8_t> memory_;
    Voice voices_[14];
    double volumeTable_[4096];
    double panLeft_[16];
    double panRight_[16];

    double word(std::uint32_t address) const {
        const std::uint32_t byte = (address & 0xC0000) | ((address & 0x1FFFF) << 1);
        if (byte + 1 >= memory_.size()) {
            return 0.0;
        }
        return static_cast<std::int16_t>(memory_[byte] | (memory_[byte + 1] << 8));
    }

    double byte(std::uint32_t address) const {
        return static_cast<std::int8_t>(memory_[address & 0xFFFFF]) * 256.0;
    }

    // A voice without the 16-bit bit reads bytes at byte addresses.
    double sampleAt(const Voice& v) const {
        const std::uint32_t a = v.position >> 9;
        const double frac = (v.position & 0x1FF) / 512.0;
        if ((v.control & 0x04) == 0) {
            return byte(a) + (byte(a + 1) - byte(a)) * frac;
        }
        const std::uint32_t next = (a & 0xC0000) | ((a + 1) & 0x3FFFF);
        return word(a) + (word(next) - word(a)) * frac;
    }

    static void advance(Voice& v) {
        if (isStopped(v.control)) {
            return;
        }
        const std::uint32_t step = v.fc >> 1;
        const bool loop = (v.control & 0x08) != 0;
        const bool both = (v.control & 0x10) != 0;
        if ((v.control & 0x40) == 0) {
            v.position += step;
            if (v.position >= v.end) {
                if (!loop) {
                    v.position = v.end;
                    v.control |= 0x01;
                } else if (both) {
                    v.position = v.end - (v.position - v.end);
                    v.control |= 0x40;
                } else {
                    v.position = v.start + (v.position - v.end);
                }
            }
        } else {
            v.position = v.position > step ? v.position - step : 0;
            if (v.position <= v.start) {
                if (!loop) {
                    v.position = v.start;
                    v.control |= 0x01;
                } else if (both) {
                    v.position = v.start + (v.start - v.position);
                    v.control &= static_cast<std::uint8_t>(~0x40);
                } else {
                    v.position = v.end - (v.start - v.position);
                }
            }
        }
    }

    static void ramp(Voice& v) {
        if (isStopped(v.volumeControl)) {
            return;
        }
        const int period = 1 << (3 * (v.rampRate >> 6));
        if (++v.rampCounter < period) {
            return;
        }
        v.rampCounter = 0;
        const int increment = v.rampRate & 0x3F;
        int level = v.volume >> 4;
        if ((v.volumeControl & 0x40) == 0) {
            level += increment;
            if (level >= v.rampEnd * 16) {
                level = v.rampEnd * 16;
                v.volumeControl |= 0x01;
            }
        } else {
            level -= increment;
            if (level <= v.rampStart * 16) {
                level = v.rampStart * 16;
                v.volumeControl |= 0x01;
            }
        }
        v.volume = static_cast<std::uint16_t>(level << 4);
    }
};

bool loadBanks(const std::string& dir, std::vector<std::uint8_t>& memory, std::string& error) {
    memory.assign(0xC0000, 0);
    for (int b = 0; b < 3; ++b) {
        const std::string path = dir + "/bank" + std::to_string(b) + ".gus";
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            error = "cannot read " + path;
            return false;
        }
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
        for (std::size_t i = 0; i < bytes.size() && i < 0x40000; ++i) {
            memory[0x40000 * static_cast<std::size_t>(b) + i] = static_cast<std::uint8_t>(bytes[i]);
        }
    }
    return true;
}

void writeWav(const std::string& path, const std::vector<std::int16_t>& frames) {
    tools::writeWavFile(path, frames, 2, 44100);
}

}  // namespace

bool renderPreview(const std::vector<SongEvent>& events, const PreviewOptions& options,
                   PreviewReport& report, std::string& error) {
    std::vector<std::uint8_t> memory;
    if (!loadBanks(options.bankDir, memory, error)) {
        return false;
    }
    Card card(std::move(memory));
    for (int v = 0; v < 14; ++v) {
        // Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) on a string literal
        // joined in front of a temporary string.
        std::string voice = ",";
        voice += std::to_string(v) + ",";
        card.muted[v] =
            !options.onlyVoices.empty() && options.onlyVoices.find(voice) == std::string::npos;
    }
    std::size_t loopIndex = 0;
    while (loopIndex < events.size() && events[loopIndex].tick < SongLoopTick) {
        ++loopIndex;
    }
    const std::uint32_t totalTicks =
        SongEndTick + (options.passes - 1) * (SongEndTick - SongLoopTick);
    std::vector<std::int16_t> frames;
    std::uint32_t musicTick = 0;
    std::size_t position = 0;
    double sampleClock = 0.0;
    long mixed = 0;
    double barSum = 0.0;
    long barFrames = 0;
    report = PreviewReport{};
    for (std::uint32_t interrupt = 0; interrupt < totalTicks; ++interrupt) {
        ++musicTick;
        if (musicTick >= SongEndTick) {
            musicTick = SongLoopTick;
            position = loopIndex;
        }
        while (position < events.size() && events[position].tick <= musicTick) {
            const SongEvent& e = events[position++];
            writeRegister(card.voice(e.voice), e.reg, e.value);
        }
        sampleClock += TickSeconds * MixRateHz;
        while (mixed < static_cast<long>(sampleClock)) {
            double left = 0.0;
            double right = 0.0;
            card.mix(left, right);
            for (const double v : {left, right}) {
                report.peak = std::max(report.peak, std::fabs(v) / 32768.0);
                if (std::fabs(v) > 32767.0) {
                    ++report.clippedSamples;
                }
                frames.push_back(static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0)));
                barSum += v * v;
            }
            ++mixed;
            ++barFrames;
        }
        if (musicTick % TicksPerBar == TicksPerBar - 1) {
            report.barRms.push_back(std::sqrt(barSum / (2.0 * barFrames)) / 32768.0);
            barSum = 0.0;
            barFrames = 0;
        }
    }
    if (!options.wavPath.empty()) {
        writeWav(options.wavPath, frames);
    }
    return true;
}

}  // namespace song
