// The card's mixer: one second of 14-voice output per iteration. The rate counter is seconds of
// audio per CPU second (the target is at least 500).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "music/card.h"

namespace {

using music::Card;

// 14 voices playing 16-bit looping samples at fractional steps, their volumes swinging on
// bidirectional ramps: every voice does all of its per-frame work.
std::unique_ptr<Card> busyCard(bool isEveryRampFast) {
    auto card = std::make_unique<Card>();
    card->reset = 0x07;
    card->mixControl = 0x09;
    for (std::uint32_t byte = 0; byte < music::CardMemoryBytes; ++byte) {
        card->memory[byte] = static_cast<std::uint8_t>((byte * 2654435761u) >> 13);
    }
    for (int index = 0; index < 14; ++index) {
        music::Voice& voice = card->voices[static_cast<std::size_t>(index)];
        const std::uint32_t bank = static_cast<std::uint32_t>(index % 3) << 18;
        voice.start = (bank + 0x100u * static_cast<std::uint32_t>(index)) << 9;
        voice.end = voice.start + (0x3000u << 9);
        voice.position = voice.start;
        voice.frequency = static_cast<std::uint16_t>(0x130 + 0x47 * index);
        voice.control = static_cast<std::uint8_t>(index % 2 == 0 ? 0x0C : 0x1C);
        voice.pan = static_cast<std::uint8_t>(index);
        voice.volume = 0xE000;
        voice.rampStart = 0x80;
        voice.rampEnd = 0xF0;
        voice.rampRate = isEveryRampFast ? 0x01 : 0x41;
        voice.volumeControl = 0x10;
    }
    return card;
}

void mixOneSecond(benchmark::State& state, bool isEveryRampFast) {
    auto card = busyCard(isEveryRampFast);
    std::vector<std::int16_t> out(2 * 1024);
    for (auto _ : state) {
        for (int frames = 0; frames < 44100; frames += 1024) {
            const int count = std::min(1024, 44100 - frames);
            music::mixFrames(*card, std::span(out).first(2 * static_cast<std::size_t>(count)));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Mix14VoicesSlowRamps(benchmark::State& state) {
    mixOneSecond(state, false);
}
void BM_Mix14VoicesRampEveryFrame(benchmark::State& state) {
    mixOneSecond(state, true);
}

BENCHMARK(BM_Mix14VoicesSlowRamps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mix14VoicesRampEveryFrame)->Unit(benchmark::kMillisecond);

}  // namespace
