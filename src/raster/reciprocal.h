// The reciprocals 65536 / n that let the fast triangle path step its slopes without dividing.
#pragma once

#include <array>
#include <cstdint>

namespace raster {

// One entry per column distance on the screen; entry 0 is 0 so that an empty distance steps by
// nothing instead of dividing by zero.
constexpr int ReciprocalCount = 320;

constexpr std::array<std::uint32_t, ReciprocalCount> makeReciprocalTable() {
    std::array<std::uint32_t, ReciprocalCount> table{};
    for (std::uint32_t n = 1; n < ReciprocalCount; ++n) {
        table[n] = 65536 / n;
    }
    return table;
}

inline constexpr std::array<std::uint32_t, ReciprocalCount> ReciprocalTable = makeReciprocalTable();

static_assert(ReciprocalTable[0] == 0 && ReciprocalTable[1] == 65536 &&
              ReciprocalTable[2] == 32768 && ReciprocalTable[3] == 21845 &&
              ReciprocalTable[319] == 205);

}  // namespace raster
