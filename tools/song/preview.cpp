// A listening aid for the composer: plays the compiled event stream through the program's own
// music (card set-up, bank loading, the song player on the card's timer, the mixer) into a WAV
// file, and reports the peak and the loudness of every bar.
#include "preview.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>

#include "common/wav_file.h"
#include "music/music.h"
#include "platform/bank_files.h"
#include "platform/clocks.h"
#include "platform/emulated_pc.h"

namespace song {
namespace {

// The card's output is pulled in pieces this long; a bar's loudness is measured to a piece.
constexpr std::size_t PieceFrames = 64;

// The program's music set-up, up to the loaded banks.
bool setUpCard(music::Music& music, platform::Platform& platform, const std::string& bankDir,
               std::string& error) {
    music::setCardPresent(music, true);
    if (!music::readCardSettings(platform.environmentBlock(), music.settings)) {
        error = "no usable ULTRASND setting in the environment";
        return false;
    }
    if (!music::setUpCard(music, platform)) {
        error = "no card answers at the ULTRASND setting";
        return false;
    }
    std::vector<std::uint8_t> staging(music::StagingBytes);
    for (std::size_t bank = 0; bank < platform::BankFileNames.size(); ++bank) {
        const std::string_view name = platform::BankFileNames[bank];
        if (!music::loadSampleBank(music, platform, name.data(), music::BankAddresses[bank],
                                   staging)) {
            error = "cannot read " + bankDir + "/" + std::string(name);
            return false;
        }
    }
    return true;
}

bool isHeard(const PreviewOptions& options, int voice) {
    // Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) on a string literal joined
    // in front of a temporary string.
    std::string listed = ",";
    listed += std::to_string(voice) + ",";
    return options.onlyVoices.empty() || options.onlyVoices.find(listed) != std::string::npos;
}

}  // namespace

bool renderPreview(const std::vector<SongEvent>& events, const PreviewOptions& options,
                   PreviewReport& report, std::string& error) {
    if (options.bankDir.empty()) {
        error = "--preview needs --banks DIR";
        return false;
    }
    platform::HostOptions machine;
    machine.headless = true;
    machine.directory = options.bankDir;
    // The machine around the card: DOS files in the bank folder and the environment with the
    // card's setting. Its clock never moves: the preview pulls the card's output itself, on
    // its one thread, so the audio lock has nothing to hold off.
    platform::EmulatedPc platform(machine, std::make_unique<platform::VirtualClock>());
    const auto music = std::make_unique<music::Music>();
    if (!setUpCard(*music, platform, options.bankDir, error)) {
        return false;
    }
    // A part on its own: the other voices get no writes, so they stay silent as set up.
    std::vector<SongEvent> heard;
    std::copy_if(events.begin(), events.end(), std::back_inserter(heard),
                 [&](const SongEvent& event) { return isHeard(options, event.voice); });
    const std::vector<std::uint8_t> stream = music::encodeSong(heard);
    if (!music::setSong(*music, stream)) {
        error = "the compiled song does not fit the stream layout";
        return false;
    }
    music::startSongPlayer(*music, platform);

    // Everything up to the interrupt after the last tick played: the first pass runs the tick
    // count from 1 to SongEndTick - 1, each further pass from SongLoopTick on.
    const music::Card& card = music->card;
    const std::int64_t ticks =
        (SongEndTick - 1) + std::int64_t{options.passes - 1} * (SongEndTick - SongLoopTick);
    const std::int64_t frameUnits = music::frameTimeUnits(card);
    const auto totalFrames = static_cast<std::size_t>(
        ((ticks + 1) * music::timer1PeriodUnits(card) + frameUnits - 1) / frameUnits);
    std::vector<std::int16_t> frames(2 * totalFrames);
    report = PreviewReport{};
    double barSum = 0.0;
    std::size_t barFrames = 0;
    std::uint32_t bar = 0;
    const auto endBar = [&] {
        report.barRms.push_back(std::sqrt(barSum / (2.0 * static_cast<double>(barFrames))) /
                                32768.0);
        barSum = 0.0;
        barFrames = 0;
    };
    for (std::size_t done = 0; done < totalFrames; done += PieceFrames) {
        const std::size_t count = std::min(PieceFrames, totalFrames - done);
        const std::span<std::int16_t> piece = std::span(frames).subspan(2 * done, 2 * count);
        music::audioSource(*music).renderAudio(piece);
        for (const std::int16_t sample : piece) {
            const double level = std::fabs(static_cast<double>(sample));
            report.peak = std::max(report.peak, level / 32768.0);
            // The card saturates its sum to 16 bits: a sample at either limit was clipped.
            if (sample == 32767 || sample == -32768) {
                ++report.clippedSamples;
            }
            barSum += level * level;
        }
        barFrames += count;
        const std::uint32_t tickBar = music::musicTick(*music) / TicksPerBar;
        if (tickBar != bar) {
            endBar();
            bar = tickBar;
        }
    }
    if (barFrames > 0) {
        endBar();
    }
    music::stopSongPlayer(*music, platform);

    const int rateHz = static_cast<int>(music::SlotRateHz / card.activeVoices);
    if (!options.wavPath.empty() && !tools::writeWavFile(options.wavPath, frames, 2, rateHz)) {
        error = "cannot write " + options.wavPath;
        return false;
    }
    return true;
}

}  // namespace song
