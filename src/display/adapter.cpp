// The VGA stand-in's register-level operations.
#include <cassert>

#include "display/display.h"

namespace display {

void selectPlanes(Adapter& adapter, std::uint8_t mask) {
    adapter.mapMask = static_cast<std::uint8_t>(mask & 0x0F);
}

// With mask 0x05, offset 80 sets pixels 320 and 322, which are columns 0 and 2 of row 1 on page 0.
void storeByte(Adapter& adapter, std::uint32_t offset, std::uint8_t value) {
    if (offset >= static_cast<std::uint32_t>(PageCount * PageBytes)) {
        return;
    }
    std::uint8_t* group = adapter.pixels.data() + 4 * static_cast<std::size_t>(offset);
    for (int plane = 0; plane < 4; ++plane) {
        if ((adapter.mapMask >> plane) & 1) {
            group[plane] = value;
        }
    }
}

// The value is 0x4B times the page number; shownPage() asserts that the register holds no other.
void setStartHigh(Adapter& adapter, std::uint8_t value) {
    adapter.startHigh.store(value);
}

// The next level written is a red one, even if the entry before got fewer than three.
void setDacWriteIndex(Adapter& adapter, std::uint8_t entry) {
    adapter.dacWriteIndex = entry;
    adapter.dacComponent = 0;
}

// After setDacWriteIndex() with entry 5, three writes fill dac[15] to dac[17] and leave the index
// at 6, ready for the next colour.
void writeDacData(Adapter& adapter, std::uint8_t level) {
    adapter.dac[static_cast<std::size_t>(adapter.dacWriteIndex) * 3 + adapter.dacComponent] =
        static_cast<std::uint8_t>(level & 0x3F);
    if (++adapter.dacComponent == 3) {
        adapter.dacComponent = 0;
        ++adapter.dacWriteIndex;  // wraps from 255 to 0, as the DAC's index does
    }
}

int shownPage(const Adapter& adapter) {
    const std::uint8_t high = adapter.startHigh.load();
    assert(high == 0x00 || high == 0x4B || high == 0x96);
    // 0x00, 0x4B and 0x96 give 0, 1 and 2.
    return high / 0x4B;
}

platform::ShownFrame shownFrame(const Adapter& adapter) {
    const auto page = static_cast<std::size_t>(shownPage(adapter));
    return {std::span<const std::uint8_t>(adapter.pixels).subspan(page * PagePixels, PagePixels),
            adapter.dac};
}

}  // namespace display
