// What the encoder's process does alike on every system: the stop's deadline and the report of
// a failure in the encoder's own words.
#include <cstdio>
#include <string_view>

#include "platform/console.h"
#include "platform/headless/encoder_process.h"
#include "platform/host_signals.h"

namespace platform {

bool StopDeadline::hasPassed() {
    const auto now = std::chrono::steady_clock::now();
    if (!deadline_ && hasStopSignalArrived()) {
        deadline_ = now + StopBudget;
    }
    return deadline_ && now >= *deadline_;
}

std::vector<std::string> EncoderProcess::lastErrorLines(std::size_t count) const {
    const std::string& text = errorTail_;
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t newline = text.find('\n', from);
        const std::size_t to = newline == std::string::npos ? text.size() : newline;
        std::string_view line(text.data() + from, to - from);
        while (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // A progress line ends in CR and is written over: keep what was written last.
        if (const std::size_t cr = line.find_last_of('\r'); cr != std::string_view::npos) {
            line.remove_prefix(cr + 1);
        }
        if (!line.empty()) {
            lines.push_back(sanitizeLine(line));
        }
        from = to + 1;
    }
    if (lines.size() > count) {
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    }
    return lines;
}

void reportEncoderFailure(const EncoderProcess& process, const std::string& what) {
    const std::vector<std::string> lines = process.lastErrorLines(5);
    std::fprintf(stderr, "starwake: ffmpeg %s (%s)%s\n", what.c_str(), process.end().c_str(),
                 lines.empty() ? "" : ":");
    for (const std::string& line : lines) {
        std::fprintf(stderr, "  %s\n", line.c_str());
    }
}

}  // namespace platform
