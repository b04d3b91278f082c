// Reading the end screen a run printed: its 18 lines and the rate field.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "common/program_run.h"
#include "control/control.h"

namespace program_testing {

using namespace testing_support;

// The console's last 18 lines, the end screen, as UTF-8 lines.
inline std::vector<std::string> endScreen(const CommandRun& run) {
    std::vector<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    if (lines.size() < 18) {
        ADD_FAILURE() << "no end screen in: " << run.out;
        return {};
    }
    return {lines.end() - 18, lines.end()};
}

// Code points of a UTF-8 line, so that columns count characters.
inline std::u32string codePoints(const std::string& utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? b : b & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            c = c << 6 | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
        }
        out.push_back(c);
        i += static_cast<std::size_t>(length);
    }
    return out;
}

// The four characters of the rate field, as printed (a zero byte shows as a blank).
inline std::string rateField(const std::vector<std::string>& screen) {
    const std::u32string row = codePoints(screen.at(16));
    std::string field;
    for (std::size_t i = 64; i < 68 && i < row.size(); ++i) {
        field.push_back(static_cast<char>(row[i]));
    }
    return field;
}

inline std::string expectedField(std::uint32_t tenths) {
    const control::RateText text = control::rateText(tenths);
    std::string field;
    for (const std::uint8_t c : text) {
        field.push_back(c == 0 ? ' ' : static_cast<char>(c));
    }
    return field;
}

}  // namespace program_testing
