// The voice rows: rates, levels and loop modes from the registers of one voice.
#include "music/voice_table.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace music {
namespace {

// None, like a value outside the enum, leaves the switch for the last return. Without a default
// label, compilers can warn when a new loop mode has no name here.
const char* loopName(VoiceLoop loop) {
    switch (loop) {
        case VoiceLoop::Forward:
            return "forward";
        case VoiceLoop::Bidirectional:
            return "bidirectional";
        case VoiceLoop::None:
            break;
    }
    return "none";
}

}  // namespace

// `voice` indexes the registers unchecked, so the caller keeps it in range.
VoiceRow describeVoice(const Card& card, int voice) {
    const Voice& registers = card.voices[static_cast<std::size_t>(voice)];
    VoiceRow row;
    row.voice = voice;
    row.isPlaying = (registers.control & bits::Stopped) == 0;
    row.isRamping = (registers.volumeControl & bits::Stopped) == 0;
    row.frequency = registers.frequency;
    // The mixer steps by frequency / 1024 samples a frame (bit 0 is not used).
    const double step = static_cast<double>(registers.frequency >> 1) / 512.0;
    // Fewer active voices than MinActiveVoices count as that minimum, so the output rate stops
    // rising there.
    const double outputHz =
        static_cast<double>(SlotRateHz) / std::max<int>(card.activeVoices, MinActiveVoices);
    row.rateHz = step * outputHz;
    // A frequency of 0 or 1 gives step 0, which has no finite logarithm; 0x0800 gives step 2, or
    // 1200 cents.
    row.cents = step > 0 ? 1200.0 * std::log2(step) : -std::numeric_limits<double>::infinity();
    row.volume = registers.volume >> 4;
    // The mixer's gain: 2^E x (1 + M/256), 0 dB at 4095, silent in the lowest octave.
    const int exponent = row.volume >> 8;
    // Volume 0xF00 has E = 15 and M = 0: 32768 / 65408 is about 0.5, or -6 dB.
    const double gain = std::ldexp(1.0 + (row.volume & 0xFF) / 256.0, exponent) / 65408.0;
    row.levelDb =
        exponent == 0 ? -std::numeric_limits<double>::infinity() : 20.0 * std::log10(gain);
    row.pan = registers.pan & 0x0F;
    // The Bidirectional bit counts only with the Loop bit set; otherwise the row keeps its
    // default, None.
    if ((registers.control & bits::Loop) != 0) {
        row.loop = (registers.control & bits::Bidirectional) != 0 ? VoiceLoop::Bidirectional
                                                                  : VoiceLoop::Forward;
    }
    row.isBackwards = (registers.control & bits::Decreasing) != 0;
    row.is16Bit = (registers.control & bits::Data16) != 0;
    row.start = registers.start >> 9;
    row.end = registers.end >> 9;
    row.position = registers.position >> 9;
    return row;
}

// The columns follow the order of the format in voiceTableLine, so both change together; the row's
// cents have no column.
std::string voiceTableHeader() {
    return "frame,music_tick,voice,playing,ramping,frequency,rate_hz,volume,level_db,pan,loop,"
           "backwards,bits,start,end,position";
}

std::string voiceTableLine(std::uint32_t frame, std::uint32_t musicTick, const VoiceRow& row) {
    char level[24];
    // printf may spell infinity as "inf" or "infinity", depending on the platform; fixed text
    // keeps the column uniform.
    if (std::isinf(row.levelDb)) {
        std::snprintf(level, sizeof level, "-inf");
    } else {
        std::snprintf(level, sizeof level, "%.2f", row.levelDb);
    }
    char line[256];
    std::snprintf(line, sizeof line,
                  "%u,%u,%d,%d,%d,0x%04x,%.1f,%d,%s,%d,%s,%d,%d,0x%05x,0x%05x,0x%05x", frame,
                  musicTick, row.voice, row.isPlaying ? 1 : 0, row.isRamping ? 1 : 0, row.frequency,
                  row.rateHz, row.volume, level, row.pan, loopName(row.loop),
                  row.isBackwards ? 1 : 0, row.is16Bit ? 16 : 8, row.start, row.end, row.position);
    return line;
}

}  // namespace music
