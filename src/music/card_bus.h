// The program's side of the card's ports: each access as the program makes it, recorded in the
// card trace with its token (V voice select, R register select, B data high, W data low, P pause).
#pragma once

#include <cstdint>

#include "music/card.h"
#include "music/card_trace.h"

namespace music {

inline void writeCardPort(Card& card, std::uint16_t offset, std::uint8_t value) {
    writePort8(card, static_cast<std::uint16_t>(card.basePort + offset), value);
}

inline std::uint8_t readCardPort(Card& card, std::uint16_t offset) {
    return readPort8(card, static_cast<std::uint16_t>(card.basePort + offset));
}

inline void selectVoice(Card& card, TraceLine& trace, std::uint8_t voice) {
    writeCardPort(card, port::VoiceSelect, voice);
    traceToken(trace, 'V', voice, 2);
}

inline void selectRegister(Card& card, TraceLine& trace, std::uint8_t number) {
    writeCardPort(card, port::RegisterSelect, number);
    traceToken(trace, 'R', number, 2);
}

inline void writeDataHigh(Card& card, TraceLine& trace, std::uint8_t value) {
    writeCardPort(card, port::DataHigh, value);
    traceToken(trace, 'B', value, 2);
}

inline void writeDataLow(Card& card, TraceLine& trace, std::uint16_t value) {
    writePort16(card, static_cast<std::uint16_t>(card.basePort + port::DataLow), value);
    traceToken(trace, 'W', value, 4);
}

inline std::uint8_t readDataHigh(Card& card) {
    return readCardPort(card, port::DataHigh);
}

inline void writeRegister8(Card& card, TraceLine& trace, std::uint8_t number, std::uint8_t value) {
    selectRegister(card, trace, number);
    writeDataHigh(card, trace, value);
}

inline void writeRegister16(Card& card, TraceLine& trace, std::uint8_t number,
                            std::uint16_t value) {
    selectRegister(card, trace, number);
    writeDataLow(card, trace, value);
}

// Spaces GF1 writes that must not follow each other at once. The program reads port 0x300
// seven times; the stand-in takes every write at once, so only the trace shows the pause.
inline void gf1Pause(TraceLine& trace) {
    traceToken(trace, 'P');
}

}  // namespace music
