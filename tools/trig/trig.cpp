// Writes the sine table (2560 x i16, a full turn of 2048 steps plus a quarter turn so that
// cosines need no wrap) and the first-octant tangent table (256 x u16), little-endian.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "common/data_file.h"
#include "data/little_endian.h"

namespace {

constexpr int SineEntries = 2560;
constexpr int TangentEntries = 256;

// Entries whose exact value lies within a few thousandths of a half; the table we reproduce
// rounded them the other way, and the motion of the scene depends on every one of them.
struct Exception {
    int index;
    int stored;
    int rounded;  // what plain rounding gives, checked so a slip in the rule shows at once
};
constexpr Exception SineExceptions[] = {
    {814, 9840, 9841},    {969, 2751, 2752},      {1010, 703, 704},       {1174, -7277, -7276},
    {1175, -7322, -7321}, {1308, -12536, -12537}, {1764, -12536, -12537}, {1838, -9840, -9841},
    {1993, -2751, -2752}, {2029, -954, -955},     {2034, -703, -704},
};
constexpr Exception TangentExceptions[] = {
    {137, 14645, 14646},
    {182, 20469, 20470},
};

bool writeLittleEndian16(const std::string& path, const std::vector<int>& values) {
    std::vector<std::uint8_t> bytes;
    for (const int v : values) {
        data::appendU16(bytes, static_cast<std::uint16_t>(v));
    }
    return tools::writeDataFile(path, bytes);
}

bool applyExceptions(std::vector<int>& table, const Exception* first, const Exception* last,
                     const char* name) {
    for (const Exception* e = first; e != last; ++e) {
        if (table[static_cast<std::size_t>(e->index)] != e->rounded) {
            std::fprintf(stderr, "trig: %s entry %d rounds to %d, expected %d\n", name, e->index,
                         table[static_cast<std::size_t>(e->index)], e->rounded);
            return false;
        }
        table[static_cast<std::size_t>(e->index)] = e->stored;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tool_trig OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const double step = 2.0 * std::numbers::pi / 2048.0;

    std::vector<int> sine(SineEntries);
    for (int i = 0; i < 2048; ++i) {
        sine[static_cast<std::size_t>(i)] =
            static_cast<int>(std::lround(16384.0 * std::sin(step * i)));
    }
    if (!applyExceptions(sine, std::begin(SineExceptions), std::end(SineExceptions), "sine")) {
        return 1;
    }
    for (int i = 2048; i < SineEntries; ++i) {
        sine[static_cast<std::size_t>(i)] = sine[static_cast<std::size_t>(i - 2048)];
    }

    std::vector<int> tangent(TangentEntries);
    for (int i = 0; i < TangentEntries; ++i) {
        tangent[static_cast<std::size_t>(i)] =
            static_cast<int>(std::lround(32768.0 * std::tan(step * i)));
    }
    if (!applyExceptions(tangent, std::begin(TangentExceptions), std::end(TangentExceptions),
                         "tangent")) {
        return 1;
    }

    const bool written = writeLittleEndian16(dir + "/sine.bin", sine) &&
                         writeLittleEndian16(dir + "/tangent.bin", tangent);
    return written ? 0 : 1;
}
