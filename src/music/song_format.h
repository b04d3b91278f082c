// The stored song, as the score compiler writes it and the song player reads it: timed GF1
// register writes of 8 bytes each, back to back, then a lone 4-byte end tick, all little-endian.
// Header-only on the standard library, so that a tool can include it without linking the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "data/little_endian.h"

namespace music {

// Constants of the stored song.
constexpr std::uint32_t SongEndTick = 0x1600;        // the tick count never reaches this
constexpr std::uint32_t SongLoopTick = 0x280;        // the tick count set at the loop jump
constexpr std::uint32_t EndOfStreamTick = 99999999;  // after the last event; never due
// The score's metre: 32 ticks a beat, four beats a bar; the loop starts on a bar line.
constexpr std::uint32_t SongTicksPerBeat = 32;
constexpr std::uint32_t SongBeatsPerBar = 4;
constexpr std::uint32_t SongTicksPerBar = SongTicksPerBeat * SongBeatsPerBar;

// The sections of the song's loop, by the score's bar numbers (tools/song/score.txt), for the
// host's timeline and voice panel.
struct SongSection {
    std::uint32_t bar;
    std::string_view name;
};
constexpr SongSection SongSections[] = {
    {5, "OPENING"}, {8, "THEME"},      {20, "BREAKDOWN"},
    {24, "CLIMAX"}, {32, "CLIMAX II"}, {40, "RETURN"},
};
// The section a bar lies in; the opening's before it.
constexpr std::string_view songSectionAt(std::uint32_t bar) {
    std::string_view name = SongSections[0].name;
    for (const SongSection& section : SongSections) {
        if (bar >= section.bar) {
            name = section.name;
        }
    }
    return name;
}

struct SongEvent {
    std::uint32_t tick = 0;  // the MusicTick at which the write is due
    std::uint8_t voice = 0;
    std::uint8_t registerNumber = 0;  // 0x00-0x0F
    std::uint16_t value = 0;          // a byte register takes the low byte only
};
constexpr std::size_t SongEventBytes = 8;     // tick u32, voice u8, register u8, value u16
constexpr std::size_t SongEndFieldBytes = 4;  // the end-of-stream tick after the last event

// Whether `bytes` is whole events followed by the end tick.
constexpr bool isSongLength(std::size_t bytes) {
    return bytes >= SongEndFieldBytes && (bytes - SongEndFieldBytes) % SongEventBytes == 0;
}

// Event `index` of a stream whose length the caller has checked.
inline SongEvent readSongEvent(std::span<const std::uint8_t> stream, std::uint32_t index) {
    const std::size_t at = std::size_t{index} * SongEventBytes;
    return {data::readU32(stream, at), stream[at + 4], stream[at + 5],
            data::readU16(stream, at + 6)};
}

inline std::vector<std::uint8_t> encodeSong(std::span<const SongEvent> events) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(events.size() * SongEventBytes + SongEndFieldBytes);
    for (const SongEvent& event : events) {
        data::appendU32(bytes, event.tick);
        bytes.push_back(event.voice);
        bytes.push_back(event.registerNumber);
        data::appendU16(bytes, event.value);
    }
    data::appendU32(bytes, EndOfStreamTick);
    return bytes;
}

}  // namespace music
