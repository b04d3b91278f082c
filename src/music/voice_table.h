// What each of the card's voices is doing, in the units a listener reads: the host's voice panel
// and its per-frame table are made from it. Read from the registers only; nothing here moves.
#pragma once

#include <cstdint>
#include <string>

#include "music/card.h"

namespace music {

enum class VoiceLoop { None, Forward, Bidirectional };

struct VoiceRow {
    int voice = 0;
    bool isPlaying = false;       // its address moves
    bool isRamping = false;       // its volume ramp runs
    double rateHz = 0;            // samples read a second: the step times the output rate
    double cents = 0;             // the step's pitch against one sample per output frame
    std::uint16_t frequency = 0;  // register 0x01 as written
    int volume = 0;               // 12-bit logarithmic, 0..4095
    double levelDb = 0;           // the volume as a gain; -inf below the audible octaves
    int pan = 0;                  // 0 full left .. 15 full right
    VoiceLoop loop = VoiceLoop::None;
    bool isBackwards = false;
    bool is16Bit = false;
    std::uint32_t start = 0;  // addresses in samples (20.9 positions without the fraction)
    std::uint32_t end = 0;
    std::uint32_t position = 0;
};

// The row of voice `voice` (0 to VoiceRegisterSets - 1) as the card holds it now.
VoiceRow describeVoice(const Card& card, int voice);

// The table's CSV header and one row, without a line end: `frame` names the shown frame the
// row belongs to and `musicTick` the song's position then.
std::string voiceTableHeader();
std::string voiceTableLine(std::uint32_t frame, std::uint32_t musicTick, const VoiceRow& row);

}  // namespace music
