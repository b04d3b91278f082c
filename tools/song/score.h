// The score compiler: reads the plain-text score (instruments, patterns, arrangement) and turns
// it into the song's stream of timed card-register writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "music/song_format.h"

namespace song {

// The stored stream's events and constants, as the song player reads them.
using music::SongEndTick;
using music::SongEvent;
using music::SongLoopTick;

constexpr int TicksPerBeat = 32;
constexpr int TicksPerBar = 4 * TicksPerBeat;
constexpr int VoiceCount = 14;

// Pan of every voice when the song starts: centre for the bass and the kick, a little apart for
// the two percussion voices, hard left and right for the stereo pairs.
constexpr std::uint8_t StartPans[VoiceCount] = {7, 7, 4, 10, 0, 15, 0, 15, 0, 15, 0, 15, 0, 15};

struct CompileResult {
    std::vector<SongEvent> events;
    std::string error;  // empty on success; else "line N: what is wrong"
};

CompileResult compileScore(const std::string& text);

}  // namespace song
