// The expected card trace, built from the song stream and the card's set-up steps alone.
#include "expected_trace.h"

#include <array>
#include <cstdio>

namespace cardtrace {

namespace {

constexpr std::uint32_t EndOfStreamTick = 99999999;
constexpr std::size_t EventBytes = 8;
constexpr int CardVoices = 14;

// Which GF1 registers take one byte through data-high; the others take a 16-bit write.
constexpr std::array<bool, 16> IsByteRegister = {
    true,   // 0x00 voice control
    false,  // 0x01 frequency control
    false,  // 0x02 start address, high
    false,  // 0x03 start address, low
    false,  // 0x04 end address, high
    false,  // 0x05 end address, low
    true,   // 0x06 volume ramp rate
    true,   // 0x07 volume ramp start
    true,   // 0x08 volume ramp end
    false,  // 0x09 current volume
    false,  // 0x0A current address, high
    false,  // 0x0B current address, low
    true,   // 0x0C pan position
    true,   // 0x0D volume control
    false,  // 0x0E active voices
    false,  // 0x0F interrupt source
};

// Pan position per voice after the card's initialisation: outer pairs hard left and right.
constexpr std::array<std::uint8_t, CardVoices> InitialPan = {7,  7, 7,  7, 0,  15, 0,
                                                             15, 0, 15, 0, 15, 7,  7};

std::uint32_t readU32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
           std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

// Trace tokens: a letter and lower-case hex digits.
class Tokens {
public:
    explicit Tokens(std::string header) : line_(std::move(header)) {}
    Tokens& voice(unsigned v) { return add('V', v, 2); }
    Tokens& reg(unsigned r) { return add('R', r, 2); }
    Tokens& byte(unsigned b) { return add('B', b & 0xFF, 2); }
    Tokens& word(unsigned w) { return add('W', w & 0xFFFF, 4); }
    Tokens& pause() {
        line_ += " P";
        return *this;
    }
    const std::string& line() const { return line_; }

private:
    Tokens& add(char letter, unsigned value, int digits) {
        char text[8];
        std::snprintf(text, sizeof text, " %c%0*x", letter, digits, value);
        line_ += text;
        return *this;
    }
    std::string line_;
};

// Selecting a register to read it is a register-select write like any other; the reads of
// port B+6 and of data-high have no token.
void clearPendingInterrupts(Tokens& t) {
    t.reg(0x41).reg(0x49).reg(0x8F);
}

}  // namespace

std::optional<Song> parseSong(std::span<const std::uint8_t> stream, std::uint32_t endTick,
                              std::uint32_t loopTick) {
    if (stream.size() < 4 || (stream.size() - 4) % EventBytes != 0) {
        return std::nullopt;
    }
    const std::size_t count = (stream.size() - 4) / EventBytes;
    if (readU32(stream, count * EventBytes) != EndOfStreamTick) {
        return std::nullopt;
    }
    Song song;
    song.endTick = endTick;
    song.loopTick = loopTick;
    song.loopIndex = static_cast<std::uint32_t>(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = i * EventBytes;
        const SongEvent event{readU32(stream, at), stream[at + 4], stream[at + 5],
                              static_cast<std::uint16_t>(stream[at + 6] | stream[at + 7] << 8)};
        if (event.tick >= loopTick && song.loopIndex == count) {
            song.loopIndex = static_cast<std::uint32_t>(i);
        }
        song.events.push_back(event);
    }
    return song;
}

std::string Player::interrupt(std::uint32_t n) {
    // The acknowledge comes first and is the same in every interrupt.
    ++musicTick_;
    if (musicTick_ >= song_.endTick) {
        musicTick_ = song_.loopTick;
        position_ = song_.loopIndex;
    }
    Tokens t("irq " + std::to_string(n) + " " + std::to_string(musicTick_));
    t.reg(0x45).byte(0x00).byte(0x04);
    for (;;) {
        const std::uint32_t due =
            position_ < song_.events.size() ? song_.events[position_].tick : EndOfStreamTick;
        if (static_cast<std::int32_t>(musicTick_) < static_cast<std::int32_t>(due)) {
            break;
        }
        if (fadeState_ >= 1) {
            ++fadeState_;
            if (fadeState_ == 2) {
                for (unsigned v = 0; v < CardVoices; ++v) {
                    t.voice(v).reg(0x06).byte(0x81).reg(0x0D).byte(0x03).pause().byte(0x40);
                }
            }
            break;
        }
        const SongEvent& event = song_.events[position_];
        if (event.voice != lastVoice_) {
            t.voice(event.voice);
            lastVoice_ = event.voice;
        }
        t.reg(event.reg);
        if (event.reg < IsByteRegister.size() && IsByteRegister[event.reg]) {
            t.byte(event.value);
        } else {
            t.word(event.value);
        }
        ++position_;
    }
    return t.line();
}

std::string loadLine(const BankFile& bank) {
    char address[16];
    std::snprintf(address, sizeof address, "0x%x", static_cast<unsigned>(bank.cardAddress));
    return "main load " + bank.name + " " + address + " " + std::to_string(bank.bytes);
}

std::string detectCardLine() {
    // The memory test's pokes and peeks are not traced: only the reset and its release.
    Tokens t("main");
    t.reg(0x4C).byte(0x00).pause().pause().reg(0x4C).byte(0x01).pause().pause();
    return t.line();
}

std::string initialiseCardLine() {
    Tokens t("main");
    t.reg(0x41).byte(0x00).reg(0x45).byte(0x00).reg(0x49).byte(0x00).reg(0x0E).byte(0xCD);
    clearPendingInterrupts(t);
    for (unsigned v = 0; v < CardVoices; ++v) {
        t.voice(v).reg(0x00).byte(0x03).reg(0x0D).byte(0x03).pause();
        t.reg(0x09).word(0x7F00).reg(0x0C).byte(InitialPan[v]);
    }
    clearPendingInterrupts(t);
    t.reg(0x4C).byte(0x07);
    return t.line();
}

std::string startSongPlayerLine() {
    // Mix control, the interrupt latch and the timer ports have no tokens.
    Tokens t("main");
    t.reg(0x46).byte(0x15).reg(0x45).byte(0x04);
    return t.line();
}

std::string stopSongPlayerLine() {
    Tokens t("main");
    t.reg(0x45).byte(0x00);
    return t.line();
}

std::vector<std::string> expectedTrace(const Song& song, const RunShape& shape) {
    // lineOutputOff and lineOutputOn touch only mix control, so they leave no line.
    std::vector<std::string> lines{detectCardLine(), initialiseCardLine()};
    for (const BankFile& bank : shape.banks) {
        lines.push_back(loadLine(bank));
    }
    lines.push_back(startSongPlayerLine());
    Player player(song);
    for (std::uint32_t n = 1; n <= shape.interrupts; ++n) {
        lines.push_back(player.interrupt(n));
        if (n == shape.fadeRequestAfter) {
            player.requestFade();
        }
    }
    lines.push_back(stopSongPlayerLine());
    lines.push_back(initialiseCardLine());
    return lines;
}

std::uint32_t rampInterrupt(const Song& song, std::uint32_t fadeRequestAfter) {
    Player player(song);
    for (std::uint32_t n = 1; n <= fadeRequestAfter; ++n) {
        player.interrupt(n);
    }
    player.requestFade();
    // A song with any event in its looped section has one due within a pass of it.
    const std::uint32_t last = fadeRequestAfter + song.endTick;
    for (std::uint32_t n = fadeRequestAfter + 1; n <= last; ++n) {
        player.interrupt(n);
        if (player.fadeState() == 2) {
            return n;
        }
    }
    return 0;
}

}  // namespace cardtrace
