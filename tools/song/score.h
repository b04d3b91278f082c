// The score compiler: reads the plain-text score (instruments, patterns, arrangement) and turns
// it into the song's stream of timed card-register writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace song {

constexpr std::uint32_t SongEndTick = 0x1600;
constexpr std::uint32_t SongLoopTick = 0x280;
constexpr std::uint32_t EndOfStreamTick = 99999999;
constexpr int TicksPerBeat = 32;
constexpr int TicksPerBar = 4 * TicksPerBeat;
constexpr int VoiceCount = 14;

// Pan of every voice when the song starts: centre for the bass and the kick, a little apart for
// the two percussion voices, hard left and right for the stereo pairs.
constexpr std::uint8_t StartPans[VoiceCount] = {7, 7, 4, 10, 0, 15, 0, 15, 0, 15, 0, 15, 0, 15};

struct SongEvent {
    std::uint32_t tick = 0;
    std::uint8_t voice = 0;
    std::uint8_t reg = 0;
    std::uint16_t value = 0;
};

struct CompileResult {
    std::vector<SongEvent> events;
    std::string error;  // empty on success; else "line N: what is wrong"
};

CompileResult compileScore(const std::string& text);

// The stream as stored with the program: 8 bytes per event, then the 4-byte end tick.
std::vector<std::uint8_t> encodeSong(const std::vector<SongEvent>& events);

}  // namespace song
