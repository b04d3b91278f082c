// An independent model of what the card sees in a headless `-once` run with music: the set-up's
// register writes, the song player's writes interrupt by interrupt, the fade and the finish,
// written as the lines of a `--trace-card` file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cardtrace {

struct SongEvent {
    std::uint32_t tick = 0;  // the MusicTick at which the write is due
    std::uint8_t voice = 0;
    std::uint8_t reg = 0;  // GF1 register 0x00..0x0F
    std::uint16_t value = 0;
};

// The song with its three constants. The end marker of the stream is not an event: the scan
// stops on it whatever the tick.
struct Song {
    std::vector<SongEvent> events;
    std::uint32_t endTick = 0x1600;  // the tick count never reaches this; the player jumps
    std::uint32_t loopTick = 0x280;  // tick count set at the jump
    std::uint32_t loopIndex = 0;     // first event at or after loopTick
};

// Reads a stream of 8-byte events closed by the 4-byte tick 99999999; nothing when the length
// or the closing tick is wrong. The loop index is found from `loopTick`.
std::optional<Song> parseSong(std::span<const std::uint8_t> stream, std::uint32_t endTick = 0x1600,
                              std::uint32_t loopTick = 0x280);

// The song player's state and one timer interrupt's card writes.
class Player {
public:
    explicit Player(const Song& song) : song_(song) {}

    // Runs interrupt number `n` (counted from 1) and returns its trace line.
    std::string interrupt(std::uint32_t n);
    void requestFade() { fadeState_ = 1; }

    std::uint32_t musicTick() const { return musicTick_; }
    std::uint8_t fadeState() const { return fadeState_; }
    std::uint32_t eventPosition() const { return position_; }

private:
    const Song& song_;
    std::uint32_t musicTick_ = 0;
    std::uint32_t position_ = 0;
    std::uint8_t lastVoice_ = 0x63;  // no voice of the card, so the first event selects its voice
    std::uint8_t fadeState_ = 0;
};

struct BankFile {
    std::string name;
    std::uint32_t cardAddress = 0;
    std::uint64_t bytes = 0;
};

// What the run's trace cannot tell from the song alone: how the frame pacing placed the fade
// request and the stop among the interrupts.
struct RunShape {
    std::vector<BankFile> banks;
    std::uint32_t fadeRequestAfter = 0;  // FadeState reads 1 from the interrupt after this one
    std::uint32_t interrupts = 0;        // interrupts that ran before the player was stopped
};

// Each bank's line, written when the file is opened.
std::string loadLine(const BankFile& bank);
// The main program's lines for the card's operations, in the order the start-up calls them.
std::string detectCardLine();
std::string initialiseCardLine();
std::string startSongPlayerLine();
std::string stopSongPlayerLine();

// The whole trace of a run of that shape.
std::vector<std::string> expectedTrace(const Song& song, const RunShape& shape);

// The first interrupt after `fadeRequestAfter` that writes the fade ramps, found by playing the
// song: the first one in which an event is due; 0 when none is ever due.
std::uint32_t rampInterrupt(const Song& song, std::uint32_t fadeRequestAfter);

}  // namespace cardtrace
