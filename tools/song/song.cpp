// The score compiler's command line: compiles tools/song/score.txt into OUTDIR/song.bin.
// Usage: tool_song OUTDIR [--score FILE] [--preview OUT.wav --banks DIR [--passes N]]
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "common/data_file.h"

#include "preview.h"
#include "score.h"

namespace {

// Goes to stderr. The set collapses events that share a tick, so three events on ticks 0, 0 and 6
// count as two ticks; the map lists voices in ascending order and leaves out voices with no
// events.
void printSummary(const std::vector<song::SongEvent>& events) {
    std::set<std::uint32_t> ticks;
    std::map<int, int> perVoice;
    std::size_t loopIndex = 0;
    for (const song::SongEvent& e : events) {
        ticks.insert(e.tick);
        ++perVoice[e.voice];
        // The count of events before the loop tick equals the index of the first event at or after
        // it only while the events are sorted by tick.
        if (e.tick < song::SongLoopTick) {
            ++loopIndex;
        }
    }
    std::fprintf(stderr, "song: %zu events on %zu ticks, loop index %zu, per voice:", events.size(),
                 ticks.size(), loopIndex);
    for (const auto& [voice, count] : perVoice) {
        std::fprintf(stderr, " %d:%d", voice, count);
    }
    std::fprintf(stderr, "\n");
}

}  // namespace

// Exit status is 2 for a bad command line, 1 when reading, compiling, writing or rendering fails,
// and 0 on success.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: tool_song OUTDIR [--score FILE] [--preview OUT.wav --banks DIR "
                     "[--passes N]]\n");
        return 2;
    }
    std::string scorePath = STARWAKE_SCORE_PATH;
    song::PreviewOptions preview;
    // Options are name and value pairs after OUTDIR, hence the step of two; a repeated option
    // keeps its last value.
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--score") {
            scorePath = argv[i + 1];
        } else if (option == "--preview") {
            preview.wavPath = argv[i + 1];
        } else if (option == "--banks") {
            preview.bankDir = argv[i + 1];
        } else if (option == "--only") {
            // Appended: g++ 12 at -O3 warns falsely (-Wrestrict) on "," + a temporary string.
            std::string voices = ",";
            // Commas on both ends put every listed number between two commas: 1,12 becomes ,1,12,
            // and a search for ,1, cannot hit 12.
            voices += std::string(argv[i + 1]) + ",";
            preview.onlyVoices = std::move(voices);
        } else if (option == "--passes") {
            preview.passes = static_cast<std::uint32_t>(std::stoul(argv[i + 1]));
        } else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    std::ifstream in(scorePath);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", scorePath.c_str());
        return 1;
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const song::CompileResult result = song::compileScore(text);
    // An empty error means success. Stopping here leaves an earlier song.bin untouched.
    if (!result.error.empty()) {
        std::fprintf(stderr, "%s: %s\n", scorePath.c_str(), result.error.c_str());
        return 1;
    }
    const std::vector<std::uint8_t> bytes = music::encodeSong(result.events);
    const std::string outPath = std::string(argv[1]) + "/song.bin";
    if (!tools::writeDataFile(outPath, bytes)) {
        return 1;
    }
    // The song is already written, so a failed preview returns 1 but leaves song.bin in place.
    // Without --preview the other preview options have no effect.
    if (!preview.wavPath.empty()) {
        printSummary(result.events);
        song::PreviewReport report;
        std::string error;
        if (!song::renderPreview(result.events, preview, report, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        std::fprintf(stderr,
                     "preview: peak %.3f, %ld clipped samples; bar loudness (dBFS):", report.peak,
                     report.clippedSamples);
        for (std::size_t b = 0; b < report.barRms.size(); ++b) {
            // Twelve bars to a row, numbered from 0. An RMS of 1.0 prints 0.0 and 0.1 prints
            // -20.0; the 1e-9 keeps a silent bar at -180.0 instead of minus infinity.
            std::fprintf(stderr, "%s%zu:%.1f", b % 12 == 0 ? "\n  " : " ", b,
                         20.0 * std::log10(report.barRms[b] + 1e-9));
        }
        std::fprintf(stderr, "\n");
    }
    return 0;
}
