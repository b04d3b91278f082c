// Where every instrument sample lies in the three bank images and how the card addresses it.
// Shared by the instrument synthesiser (which writes the samples), the score compiler (which
// points voices at them) and the song's tests (which check every address the song writes).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace instruments {

// Mono samples live in bank 0; a stereo sample has its left channel in bank 1 and its right
// channel in bank 2, at the same offset, so that a voice pair needs only one layout.
enum class Channels { Mono, Stereo };

struct SampleInfo {
    std::string_view name;
    Channels channels;
    int rateHz;      // 44100 or 22050: played at its own pitch with FC 0x400 or 0x200
    int leadFrames;  // frames played once from the start; the whole sound for a one-shot
    int loopFrames;  // 0 for a one-shot; else the loop spans loopFrames + 1 frames, both ends
                     // included, and is played forwards and backwards
    int rootNote;    // MIDI note number the sample sounds at its own pitch (69 = A 440 Hz)
};

constexpr int BankBytes = 0x40000;
constexpr int BankFrames = BankBytes / 2;
// Each bank starts with this many silent frames, where idle one-shot voices are parked, and
// every sample is followed by as many guard frames: silence after a one-shot (where a finished
// voice rests), the loop's own data mirrored after a loop (what interpolation reads past it).
constexpr int GuardFrames = 32;

constexpr int KickNote = 36;  // drums carry a nominal root so that toms can be tuned by note

constexpr std::array Samples{
    // Drums and percussion, one-shot, bank 0.
    SampleInfo{"kick", Channels::Mono, 22050, 9261, 0, KickNote},
    SampleInfo{"snare", Channels::Mono, 44100, 12348, 0, 60},
    SampleInfo{"clap", Channels::Mono, 44100, 11025, 0, 60},
    SampleInfo{"hat", Channels::Mono, 44100, 3528, 0, 60},
    SampleInfo{"openhat", Channels::Mono, 44100, 14112, 0, 60},
    SampleInfo{"tom", Channels::Mono, 22050, 8820, 0, 45},
    SampleInfo{"crash", Channels::Mono, 44100, 37485, 0, 60},
    SampleInfo{"shaker", Channels::Mono, 44100, 2646, 0, 60},
    // Bass: a filter-swept attack, then a steady looped wave. D2.
    SampleInfo{"bass", Channels::Mono, 44100, 5292, 4500, 38},
    // Stereo pads and lines, banks 1 and 2, looped from their first frame.
    // D2 fifths with air. Its ping-pong period, twice the loop, is one bar of the song (128
    // ticks of 18.8 ms), so that the drone's slow swell keeps time with the music.
    SampleInfo{"drone", Channels::Stereo, 22050, 0, 26530, 38},
    SampleInfo{"minor9", Channels::Stereo, 22050, 0, 22050, 50},  // D3 m9 voicing
    SampleInfo{"major9", Channels::Stereo, 22050, 0, 22050, 50},  // D3 maj9 voicing
    SampleInfo{"sus2", Channels::Stereo, 22050, 0, 22050, 50},    // D3 open fifths and ninth
    SampleInfo{"arp", Channels::Stereo, 44100, 0, 8820, 74},      // D5 soft pulse
    SampleInfo{"lead", Channels::Stereo, 44100, 0, 13230, 69},    // A4 detuned saws
};

constexpr int frameCount(const SampleInfo& s) {
    return s.leadFrames + (s.loopFrames > 0 ? s.loopFrames + 1 : 0);
}
constexpr bool isLooped(const SampleInfo& s) {
    return s.loopFrames > 0;
}

// A sample's place: the bank it lives in (1 for stereo: the right channel is in bank 2 at the
// same frame) and frame offsets inside that bank.
struct SamplePlace {
    int bank = 0;
    int firstFrame = 0;  // the first frame played
    int loopStart = 0;   // first frame of the loop (for a one-shot: firstFrame)
    int lastFrame = 0;   // the end address: the loop's far end, or the one-shot's last frame
};

constexpr SamplePlace placeOf(std::size_t index) {
    int next[2] = {GuardFrames, GuardFrames};
    SamplePlace place;
    for (std::size_t i = 0; i <= index; ++i) {
        const SampleInfo& s = Samples[i];
        const int area = s.channels == Channels::Mono ? 0 : 1;
        place.bank = area;
        place.firstFrame = next[area];
        place.loopStart = isLooped(s) ? place.firstFrame + s.leadFrames : place.firstFrame;
        place.lastFrame = place.firstFrame + frameCount(s) - 1;
        next[area] = place.lastFrame + 1 + GuardFrames;
    }
    return place;
}

// Bytes each bank image holds (the last sample's guard frames included).
constexpr std::array<int, 3> bankSizes() {
    std::array<int, 3> bytes{0, 0, 0};
    for (std::size_t i = 0; i < Samples.size(); ++i) {
        const SamplePlace p = placeOf(i);
        const int end = (p.lastFrame + 1 + GuardFrames) * 2;
        if (p.bank == 0) {
            bytes[0] = end;
        } else {
            bytes[1] = end;
            bytes[2] = end;
        }
    }
    return bytes;
}

constexpr int sampleIndex(std::string_view name) {
    for (std::size_t i = 0; i < Samples.size(); ++i) {
        if (Samples[i].name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The card's address of a 16-bit frame: bits 19-18 pick the 256 KB bank, bits 16-0 count
// 16-bit words inside it. The registers hold it as 20.9 fixed point split in two halves.
constexpr std::uint32_t wordAddress(int bank, int frame) {
    return (static_cast<std::uint32_t>(bank) << 18) | static_cast<std::uint32_t>(frame);
}
constexpr std::uint16_t addressHigh(std::uint32_t word) {
    return static_cast<std::uint16_t>(word >> 7);
}
constexpr std::uint16_t addressLow(std::uint32_t word) {
    return static_cast<std::uint16_t>((word & 0x7F) << 9);
}

static_assert(bankSizes()[0] <= BankBytes && bankSizes()[1] <= BankBytes);

}  // namespace instruments
