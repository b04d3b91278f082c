// The summary line every run prints on stderr at exit: `frames=N ticks=T fps=X.Y`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace testing_support {

struct Summary {
    std::uint32_t frames = 0;
    std::uint32_t ticks = 0;
    double fps = 0;
};

struct SummaryLine {
    Summary summary;
    std::size_t begin = 0;  // where the line starts in the text
    std::size_t end = 0;    // just past its newline
};

// The first summary line in `text`, ended by a newline, with exactly one decimal of the rate.
// Parsed by hand: std::regex costs each test file that uses it seconds of compile time.
inline std::optional<SummaryLine> findSummaryLine(const std::string& text) {
    const auto digits = [&](std::size_t& at, std::string& out) {
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            ++at;
        }
        out = text.substr(start, at - start);
        return at > start;
    };
    const auto literal = [&](std::size_t& at, const std::string& expected) {
        if (text.compare(at, expected.size(), expected) != 0) {
            return false;
        }
        at += expected.size();
        return true;
    };
    for (std::size_t begin = text.find("frames="); begin != std::string::npos;
         begin = text.find("frames=", begin + 1)) {
        std::size_t at = begin;
        std::string frames, ticks, whole, tenths;
        if (literal(at, "frames=") && digits(at, frames) && literal(at, " ticks=") &&
            digits(at, ticks) && literal(at, " fps=") && digits(at, whole) && literal(at, ".") &&
            digits(at, tenths) && tenths.size() == 1 && literal(at, "\n")) {
            SummaryLine line;
            line.summary.frames = static_cast<std::uint32_t>(std::stoul(frames));
            line.summary.ticks = static_cast<std::uint32_t>(std::stoul(ticks));
            line.summary.fps = std::stod(whole + "." + tenths);
            line.begin = begin;
            line.end = at;
            return line;
        }
    }
    return std::nullopt;
}

}  // namespace testing_support
