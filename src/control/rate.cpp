// The once-mode test and the average frame rate as the end screen shows it.
#include "control/control.h"

namespace control {

bool isOnceMode(std::span<const std::uint8_t> commandTail) {
    if (commandTail.size() < 5) {
        return false;
    }
    const auto is = [&](const char* word) {
        for (int i = 0; i < 4; ++i) {
            if (commandTail[static_cast<std::size_t>(i) + 1] !=
                static_cast<std::uint8_t>(word[i])) {
                return false;
            }
        }
        return true;
    };
    return is("-onc") || is("-ONC");
}

std::uint32_t averageRate(std::uint32_t frames, std::uint32_t startTick, std::uint32_t endTick) {
    const std::uint32_t elapsed = endTick - startTick;
    if (elapsed == 0) {
        return frames;
    }
    return static_cast<std::uint32_t>(std::uint64_t{frames} * 182 / elapsed);
}

void formatDecimal(std::uint32_t value, DecimalBuffer& buffer) {
    std::uint8_t digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<std::uint8_t>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = 0; i < count; ++i) {
        buffer[static_cast<std::size_t>(i)] = digits[count - 1 - i];
    }
    buffer[static_cast<std::size_t>(count)] = 0;
}

RateText rateText(std::uint32_t tenths) {
    DecimalBuffer buffer{};
    formatDecimal(tenths, buffer);
    int digits = 0;
    while (buffer[static_cast<std::size_t>(digits)] != 0) {
        ++digits;
    }
    RateText text{};
    if (digits == 1) {
        // Below one frame a second: a leading zero keeps the point in its place.
        text = {'0', '.', buffer[0], 0};
    } else if (digits <= 4) {
        // The point goes before the tenths digit; with four digits the tenths fall outside
        // the field.
        buffer[static_cast<std::size_t>(digits)] = buffer[static_cast<std::size_t>(digits - 1)];
        buffer[static_cast<std::size_t>(digits - 1)] = '.';
        buffer[static_cast<std::size_t>(digits + 1)] = 0;
        text = {buffer[0], buffer[1], buffer[2], buffer[3]};
    } else if (digits == 5) {
        // A thousand frames a second or more: the whole frames still fit the field.
        text = {buffer[0], buffer[1], buffer[2], buffer[3]};
    } else {
        text = {'9', '9', '9', '9'};
    }
    return text;
}

}  // namespace control
