// Loading a sample bank file into card memory, one poke per byte, through the staging buffer.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <string_view>

#include "music/music.h"

namespace music {

bool loadSampleBank(Music& music, platform::Platform& platform, const char* name,
                    std::uint32_t cardAddress, std::span<std::uint8_t> staging) {
    assert(!staging.empty());
    const std::span<std::uint8_t> chunk = staging.first(std::min(staging.size(), StagingBytes));
    const platform::FileHandle file = platform.openFile(name);
    if (file < 0) {
        return false;
    }
    std::uint32_t address = cardAddress;
    bool isRead = true;
    // Card memory ends at 1 MiB: the address registers would wrap to 0 and overwrite the first
    // bank, so a file that runs past the end is loaded only up to it.
    bool isFull = address >= CardMemoryBytes;
    while (!isFull) {
        const long count = platform.readFile(file, chunk);
        if (count < 0) {
            isRead = false;
            break;
        }
        if (count == 0) {
            break;
        }
        const auto bytes = std::min(static_cast<std::size_t>(count), chunk.size());
        const auto fitting = std::min<std::size_t>(bytes, CardMemoryBytes - std::size_t{address});
        {
            platform::AudioLock lock(platform);
            for (std::size_t index = 0; index < fitting; ++index) {
                pokeMemory(music.card, address + static_cast<std::uint32_t>(index), chunk[index]);
            }
        }
        address += static_cast<std::uint32_t>(fitting);
        isFull = fitting < bytes || address >= CardMemoryBytes;
    }
    // Closed on every path, also after a failed read, so no handle is left open.
    platform.closeFile(file);

    TraceLine& trace = music.mainTrace;
    beginTrace(trace, platform, "main");
    traceWord(trace, "load");
    traceWord(trace, std::string_view(name, std::strlen(name)));
    traceNumber(trace, cardAddress, Base::Hex);
    traceNumber(trace, address - cardAddress, Base::Decimal);
    endTrace(trace);
    return isRead;
}

}  // namespace music
