// The score as the compiler holds it between its two passes: instruments, and the timed
// musical actions that the parser and the automatic releases produce, for the register writer.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "music/card.h"
#include "score.h"

namespace song::score {

enum class Kind { Hit, Note, Chord };

inline constexpr std::uint8_t AllowedRates[] = {0x03, 0x04, 0x41, 0x81, 0x82, 0x85, 0xC4};
inline constexpr std::uint8_t AllowedLevels[] = {0xE5, 0xE6, 0xE7, 0xF0, 0xFE};
inline constexpr std::uint8_t AllowedFloors[] = {0x7F, 0x80};
inline constexpr std::uint8_t AllowedPans[] = {0, 3, 4, 7, 10, 12, 15};

// Voice control and volume control values, in the card's bits.
inline constexpr std::uint8_t VoiceOneShot = music::bits::Data16;
inline constexpr std::uint8_t VoiceLoopBoth =
    music::bits::Data16 | music::bits::Loop | music::bits::Bidirectional;
inline constexpr std::uint8_t RampUp = 0x00;
inline constexpr std::uint8_t RampDown = music::bits::Decreasing;
inline constexpr std::uint16_t VolumeFloor = 0x7F00;

struct Instrument {
    std::string name;
    Kind kind = Kind::Note;
    std::vector<int> voices;          // one voice, or a left/right pair
    int sample = -1;                  // default sample
    std::map<std::string, int> keys;  // hit letter or chord suffix -> sample
    std::uint8_t level = 0xF0;        // ramp end
    std::uint8_t floor = 0x7F;        // ramp start
    std::uint8_t attack = 0x04;
    std::uint8_t release = 0x85;
    int gate = 0;            // ticks from note on to release; 0: held
    int gap = 0;             // ticks of silence forced before the next note
    bool restart = false;    // note on restarts the sample from its first frame
    bool alternate = false;  // "12|13": notes take the two voices in turn, each
                             // voice reading its own channel of a stereo sample
};

enum class ActionType { NoteOn, Legato, Release, Hit, Pan, Level };

struct Action {
    std::uint32_t tick = 0;
    int order = 0;  // the order in which the score states things, for actions on one tick
    int instrument = 0;
    ActionType type = ActionType::NoteOn;
    int sample = -1;
    int note = 0;   // MIDI note (NoteOn, Legato, pitched Hit); -1 for a hit at its own pitch
    int value = 0;  // pan (Pan, with `voice`) or level (Level)
    int voice = 0;
    int turn = -1;  // for alternating voices: the note's place in its pattern; -1 both voices
    int line = 0;
};

struct Pattern {
    int steps = 0;
    int stepTicks = 8;
    struct Track {
        std::string target;  // instrument name or "pan:V"
        std::vector<std::string> tokens;
        int line = 0;
    };
    std::vector<Track> tracks;
};

class ScoreError {
public:
    ScoreError(int line, std::string what) : line_(line), what_(std::move(what)) {}
    std::string message() const { return "line " + std::to_string(line_) + ": " + what_; }

private:
    int line_;
    std::string what_;
};

struct Score {
    std::vector<Instrument> instruments;
    std::vector<Action> actions;
};

// The instruments and the actions the score's text states. Throws ScoreError.
Score parseScore(const std::string& text);
// Adds the releases that gates and gaps imply. Throws ScoreError.
void addAutomaticReleases(Score& score);
// The register writes that carry the actions out, the set-up burst first. Throws ScoreError.
std::vector<SongEvent> writeRegisters(Score& score);

}  // namespace song::score
