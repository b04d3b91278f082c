// Writes the keyframe scripts of the camera, the ship and the camera target as little-endian
// records, each script closed by the end mark 99999999 in the place of the next key's tick.
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/data_file.h"

namespace {

constexpr std::uint32_t EndMark = 99999999;
constexpr std::int32_t SwitchToModelB = 0x10000;
constexpr std::uint32_t ShipSlot = 2;  // object references are slot numbers; 0 means none
constexpr std::uint32_t NoObject = 0;

struct CameraKey {
    std::uint32_t tick;
    std::int32_t vx, vy, vz, rate;
};
struct ShipKey {
    std::uint32_t tick;
    std::int32_t turn;   // SwitchToModelB, or the new turn rate
    std::int32_t value;  // negative: minus the speed along the heading; else the new vx
};
struct TargetKey {
    std::uint32_t tick;
    std::uint32_t follow;
    std::int32_t vx, vy, vz;
};

// The camera stands, then drifts past the ship with four stretches of roll.
constexpr CameraKey CameraScript[] = {
    {500, 1600, 0, -60, 0},   {700, 1000, 400, 0, 0},     {800, 2000, -20, 20, 0},
    {850, 900, -80, 200, -2}, {1060, 700, 0, 0, 0},       {1250, 1000, 0, -300, 0},
    {1420, 2000, 0, 0, 0},    {1800, 1000, 0, 0, 0},      {2150, 500, 280, 280, 0},
    {2250, 180, 300, 300, 4}, {2350, 0, -1200, -1200, 0}, {2421, 0, 0, 0, 0},
    {2890, -170, 0, 0, 0},    {3100, 0, 0, 0, 6},         {3170, 0, 0, 0, 0},
    {3300, 0, 0, 0, -8},      {3400, 0, 0, 0, 0},         {3460, 700, 0, 0, 0},
    {3550, 2000, 0, 0, 0},
};

// Model A flies along +X with two turns, stops, and model B takes over and loops away.
constexpr ShipKey ShipScript[] = {
    {600, 7, 1024},   {650, 0, 1024},   {1250, 6, 1024},
    {1290, 0, 1024},  {1850, 0, 0},     {1900, SwitchToModelB, 0},
    {2420, 8, -1200}, {3130, 0, -1200}, {3200, -6, -1200},
    {3480, 0, -1200}, {3550, 8, -800},
};

// The target rides on the ship, leaves it for a while and jumps back.
constexpr TargetKey TargetScript[] = {
    {0, ShipSlot, 1024, 0, 0},
    {1800, NoObject, 4100, 0, 0},
    {1950, NoObject, 4100, 50, -400},
    {2000, ShipSlot, 0, 0, 0},
};

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

void putFields(std::vector<std::uint8_t>& out, std::initializer_list<std::uint32_t> fields) {
    for (const std::uint32_t f : fields) {
        put32(out, f);
    }
}

std::uint32_t bits(std::int32_t v) {
    return static_cast<std::uint32_t>(v);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tool_scripts OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];

    std::vector<std::uint8_t> camera;
    for (const CameraKey& k : CameraScript) {
        putFields(camera, {k.tick, bits(k.vx), bits(k.vy), bits(k.vz), bits(k.rate)});
    }
    put32(camera, EndMark);

    std::vector<std::uint8_t> ship;
    for (const ShipKey& k : ShipScript) {
        putFields(ship, {k.tick, bits(k.turn), bits(k.value)});
    }
    put32(ship, EndMark);

    std::vector<std::uint8_t> target;
    for (const TargetKey& k : TargetScript) {
        putFields(target, {k.tick, k.follow, bits(k.vx), bits(k.vy), bits(k.vz)});
    }
    put32(target, EndMark);

    const bool written = tools::writeDataFile(dir + "/camera-script.bin", camera) &&
                         tools::writeDataFile(dir + "/ship-script.bin", ship) &&
                         tools::writeDataFile(dir + "/target-script.bin", target);
    return written ? 0 : 1;
}
