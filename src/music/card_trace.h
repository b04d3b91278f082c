// The --trace-card line being built: the card accesses of one access sequence as text tokens,
// in a fixed buffer so that building a line never allocates (it is also built in the audio path).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {
class Platform;
}

namespace music {

struct TraceLine {
    bool isOn = false;              // false: every call below does nothing
    std::array<char, 8192> text{};  // header, then the tokens, each after one blank
    std::size_t headerLength = 0;   // a full line is sent on and continued under this header
    std::size_t length = 0;
    platform::Platform* sink = nullptr;
};

// Starts a line with `header` ("main", or "irq <n> <tick>") when the platform traces the card.
void beginTrace(TraceLine& line, platform::Platform& platform, std::string_view header);
void beginTrace(TraceLine& line, platform::Platform& platform, std::string_view header,
                std::uint32_t first, std::uint32_t second);
// One token: a letter and `digits` lower-case hex digits of `value`, or the letter alone.
void traceToken(TraceLine& line, char letter, std::uint32_t value, int digits);
void traceToken(TraceLine& line, char letter);
// A plain word, or a number (decimal, or hex after "0x"), after one blank.
void traceWord(TraceLine& line, std::string_view word);
enum class Base { Decimal, Hex };
void traceNumber(TraceLine& line, std::uint32_t value, Base base);
// Sends the line to the platform unless it holds no token.
void endTrace(TraceLine& line);

}  // namespace music
