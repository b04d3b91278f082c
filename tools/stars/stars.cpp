// Writes the star table: 240 directions of length 16384 (i16 x, y, z), each with a palette
// colour from 1 to 32 and a zero byte, little-endian. The first three stars are fixed; the rest
// are drawn uniformly over the sphere from a fixed seed.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "common/data_file.h"
#include "data/little_endian.h"

namespace {

constexpr int StarCount = 240;
constexpr double MinLength = 16382.6;
constexpr double MaxLength = 16384.0;

struct Star {
    int x, y, z;
    int colour;
};

constexpr Star FixedStars[] = {
    {393, 1372, -16321, 18},
    {-10625, 11002, -5871, 1},
    {-13252, 9628, 285, 25},
};

// splitmix64: a small generator whose output is fixed by its definition, unlike the
// distributions of the standard library.
struct Generator {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
};

double lengthOf(const Star& s) {
    return std::sqrt(static_cast<double>(s.x) * s.x + static_cast<double>(s.y) * s.y +
                     static_cast<double>(s.z) * s.z);
}

// A direction uniform over the sphere (z uniform in -1..1, angle uniform around the axis),
// rounded to the table's scale; redrawn until rounding keeps its length in range.
Star randomStar(Generator& rng) {
    for (;;) {
        const double z = 2.0 * rng.unit() - 1.0;
        const double around = 2.0 * std::numbers::pi * rng.unit();
        const double ring = std::sqrt(1.0 - z * z);
        Star s{static_cast<int>(std::lround(16384.0 * ring * std::cos(around))),
               static_cast<int>(std::lround(16384.0 * ring * std::sin(around))),
               static_cast<int>(std::lround(16384.0 * z)), 0};
        const double length = lengthOf(s);
        if (length >= MinLength && length <= MaxLength && s.x <= 32767 && s.y <= 32767 &&
            s.z <= 32767) {
            s.colour = 1 + static_cast<int>(rng.next() % 32);
            return s;
        }
    }
}

void put16(std::vector<std::uint8_t>& out, int v) {
    data::appendU16(out, static_cast<std::uint16_t>(v));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tool_stars OUTDIR\n");
        return 2;
    }
    std::vector<Star> stars(std::begin(FixedStars), std::end(FixedStars));
    Generator rng{0x5354415253ull};
    while (stars.size() < StarCount) {
        stars.push_back(randomStar(rng));
    }

    std::vector<std::uint8_t> bytes;
    for (const Star& s : stars) {
        put16(bytes, s.x);
        put16(bytes, s.y);
        put16(bytes, s.z);
        bytes.push_back(static_cast<std::uint8_t>(s.colour));
        bytes.push_back(0);
    }
    const std::string path = std::string(argv[1]) + "/stars.bin";
    return tools::writeDataFile(path, bytes) ? 0 : 1;
}
