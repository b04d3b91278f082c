// A platform for the music tests: in-memory files, an environment, the audio lock and the card
// trace, each recorded so that a test can look at what the music did with it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/fake_platform.h"
#include "music/music.h"

namespace music::testing {

struct FakeFile {
    std::vector<std::uint8_t> bytes;
    int failingRead = 0;  // the n-th read (1-based) fails; 0: none fails
};

class MusicPlatform final : public testing_support::FakePlatform {
public:
    std::string environment;  // zero-terminated strings, then an empty one
    std::map<std::string, FakeFile> files;
    std::vector<std::size_t> readSizes;  // the size asked for by every read
    int openFiles = 0;
    bool isTracing = true;
    std::vector<std::string> trace;
    std::vector<bool> traceLocked;  // whether the audio lock was held for each trace line
    int lockDepth = 0;

    std::span<const char> environmentBlock() override { return environment; }

    platform::FileHandle openFile(std::string_view name) override {
        const auto found = files.find(std::string(name));
        if (found == files.end()) {
            return -1;
        }
        handles_.push_back(Open{&found->second, 0, 0});
        ++openFiles;
        return static_cast<platform::FileHandle>(handles_.size() - 1);
    }
    long readFile(platform::FileHandle file, std::span<std::uint8_t> into) override {
        readSizes.push_back(into.size());
        Open& open = handles_.at(static_cast<std::size_t>(file));
        if (++open.reads == open.file->failingRead) {
            return -1;
        }
        const std::size_t count = std::min(into.size(), open.file->bytes.size() - open.offset);
        std::copy_n(open.file->bytes.begin() + static_cast<long>(open.offset), count, into.begin());
        open.offset += count;
        return static_cast<long>(count);
    }
    void closeFile(platform::FileHandle) override { --openFiles; }

    bool openAudio(platform::AudioSource&) override { return true; }
    void lockAudio() override { ++lockDepth; }
    void unlockAudio() override { --lockDepth; }
    bool isTracingCard() const override { return isTracing; }
    void traceCard(std::string_view line) override {
        trace.emplace_back(line);
        traceLocked.push_back(lockDepth > 0);
    }

private:
    struct Open {
        FakeFile* file = nullptr;
        std::size_t offset = 0;
        int reads = 0;
    };
    std::vector<Open> handles_;
};

// A song stream from (tick, voice, register, value) rows, closed by the end tick.
using EventRow = SongEvent;
inline std::vector<std::uint8_t> songStream(const std::vector<EventRow>& rows) {
    return encodeSong(rows);
}

// Music is large (card memory): tests keep it on the heap.
inline std::unique_ptr<Music> newMusic() {
    return std::make_unique<Music>();
}

// A card detected and initialised at ULTRASND=220,1,1,5,5, as the start-up leaves it.
inline std::unique_ptr<Music> readyMusic(MusicPlatform& platform) {
    auto music = newMusic();
    music->settings = CardSettings{0x220, 5};
    if (!setUpCard(*music, platform)) {
        return nullptr;
    }
    platform.trace.clear();
    platform.traceLocked.clear();
    return music;
}

}  // namespace music::testing
