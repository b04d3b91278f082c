// Renders a compiled song through the program's card stand-in and song player, for listening
// while composing.
#pragma once

#include <string>
#include <vector>

#include "score.h"

namespace song {

struct PreviewOptions {
    std::string bankDir;       // where bank0.gus, bank1.gus and bank2.gus are
    std::string wavPath;       // 16-bit stereo at the card's rate, 44.1 kHz; empty: no file
    std::uint32_t passes = 1;  // the first pass, then this many minus one more of the loop
    std::string onlyVoices;    // ",0,2," mixes only voices 0 and 2; empty: all
};

struct PreviewReport {
    double peak = 0.0;           // of the mix, as a share of full scale
    long clippedSamples = 0;     // samples at either 16-bit limit, where the card saturates
    std::vector<double> barRms;  // loudness of every bar played, as a share of full scale
};

[[nodiscard]] bool renderPreview(const std::vector<SongEvent>& events,
                                 const PreviewOptions& options, PreviewReport& report,
                                 std::string& error);

}  // namespace song
