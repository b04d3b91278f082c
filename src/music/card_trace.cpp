// Building --trace-card lines in a fixed buffer.
#include "music/card_trace.h"

#include "platform/platform.h"

namespace music {
namespace {

// Room kept for one token. The longest number takes 11 characters: a blank and ten decimal digits,
// or a blank, "0x" and eight hex digits.
constexpr std::size_t LongestToken = 16;

// Does not check the room: tokens call reserveToken first, and a header has to fit the buffer.
void append(TraceLine& line, char character) {
    line.text[line.length++] = character;
}

// Digits come out lowest first and are then appended in reverse. Ten places hold 4294967295, so
// the radix must not be below 10; zero still gives one digit.
void appendNumber(TraceLine& line, std::uint32_t value, std::uint32_t radix) {
    std::array<char, 10> digits{};
    std::size_t count = 0;
    do {
        digits[count++] = "0123456789abcdef"[value % radix];
        value /= radix;
    } while (value != 0);
    while (count > 0) {
        append(line, digits[--count]);
    }
}

// Makes room for one more token: a full line goes out now and the rest follows on a new line
// with the same header, so that no access is lost.
void reserveToken(TraceLine& line) {
    if (line.length + LongestToken <= line.text.size()) {
        return;
    }
    line.sink->traceCard(std::string_view(line.text.data(), line.length));
    // The header is still at the front of the buffer, so only the tokens are overwritten.
    line.length = line.headerLength;
}

}  // namespace

void beginTrace(TraceLine& line, platform::Platform& platform, std::string_view header) {
    line.isOn = platform.isTracingCard();
    if (!line.isOn) {
        return;
    }
    line.sink = &platform;
    line.length = 0;
    for (const char character : header) {
        append(line, character);
    }
    line.headerLength = line.length;
}

void beginTrace(TraceLine& line, platform::Platform& platform, std::string_view header,
                std::uint32_t first, std::uint32_t second) {
    beginTrace(line, platform, header);
    if (!line.isOn) {
        return;
    }
    append(line, ' ');
    appendNumber(line, first, 10);
    append(line, ' ');
    appendNumber(line, second, 10);
    // Moved past the two numbers, so that they are repeated on continued lines and endTrace does
    // not take them for tokens.
    line.headerLength = line.length;
}

void traceToken(TraceLine& line, char letter, std::uint32_t value, int digits) {
    if (!line.isOn) {
        return;
    }
    reserveToken(line);
    append(line, ' ');
    append(line, letter);
    // Highest digit first: 0x4c with 2 digits uses shifts 4 and 0 and gives "4c". With 0 digits
    // the shift starts at -4 and nothing is appended.
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        append(line, "0123456789abcdef"[(value >> shift) & 0xF]);
    }
}

void traceToken(TraceLine& line, char letter) {
    traceToken(line, letter, 0, 0);
}

void traceWord(TraceLine& line, std::string_view word) {
    if (!line.isOn) {
        return;
    }
    reserveToken(line);
    append(line, ' ');
    // A word longer than the room left is cut, never written past the buffer.
    for (const char character : word.substr(0, line.text.size() - line.length)) {
        append(line, character);
    }
}

void traceNumber(TraceLine& line, std::uint32_t value, Base base) {
    if (!line.isOn) {
        return;
    }
    reserveToken(line);
    append(line, ' ');
    if (base == Base::Hex) {
        append(line, '0');
        append(line, 'x');
    }
    appendNumber(line, value, base == Base::Hex ? 16 : 10);
}

void endTrace(TraceLine& line) {
    if (!line.isOn) {
        return;
    }
    if (line.length > line.headerLength) {
        line.sink->traceCard(std::string_view(line.text.data(), line.length));
    }
    // Later tokens are dropped until the next beginTrace.
    line.isOn = false;
}

}  // namespace music
