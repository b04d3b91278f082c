// The built-in keyframe scripts: record layout, end marks, rising ticks, and the keys the
// choreography of a pass rests on.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/embedded.h"

namespace {

constexpr std::uint32_t EndMark = 99999999;

std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::int32_t i32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::int32_t>(u32(b, at));
}

// The records of a script, each as its 32-bit fields; fails the test when the layout is off.
std::vector<std::vector<std::int32_t>> records(const std::string& name, std::size_t fields) {
    const std::span<const std::uint8_t> bytes = data::embeddedFile(name);
    std::vector<std::vector<std::int32_t>> out;
    const std::size_t recordBytes = 4 * fields;
    EXPECT_GE(bytes.size(), 4u) << name;
    EXPECT_EQ((bytes.size() - 4) % recordBytes, 0u) << name;
    if (bytes.size() < 4 || (bytes.size() - 4) % recordBytes != 0) {
        return out;
    }
    EXPECT_EQ(u32(bytes, bytes.size() - 4), EndMark) << name;
    for (std::size_t at = 0; at + 4 < bytes.size(); at += recordBytes) {
        std::vector<std::int32_t> r;
        for (std::size_t f = 0; f < fields; ++f) {
            r.push_back(i32(bytes, at + 4 * f));
        }
        EXPECT_NE(static_cast<std::uint32_t>(r[0]), EndMark) << name << ": end mark inside";
        if (!out.empty()) {
            EXPECT_GT(static_cast<std::uint32_t>(r[0]), static_cast<std::uint32_t>(out.back()[0]))
                << name << ": ticks must rise";
        }
        out.push_back(r);
    }
    return out;
}

TEST(ScriptData, CameraScript) {
    const auto keys = records("camera-script.bin", 5);
    ASSERT_EQ(keys.size(), 19u);
    EXPECT_EQ(keys[0], (std::vector<std::int32_t>{500, 1600, 0, -60, 0}));
    EXPECT_EQ(keys[18], (std::vector<std::int32_t>{3550, 2000, 0, 0, 0}));
    // Roll rates are non-zero over exactly four stretches.
    int rolling = 0;
    for (const auto& k : keys) {
        rolling += k[4] != 0 ? 1 : 0;
    }
    EXPECT_EQ(rolling, 4);
}

TEST(ScriptData, ShipScriptSwitchesModelsOnceAt1900) {
    const auto keys = records("ship-script.bin", 3);
    ASSERT_EQ(keys.size(), 11u);
    int switches = 0;
    for (const auto& k : keys) {
        if (k[1] == 0x10000) {
            ++switches;
            EXPECT_EQ(k[0], 1900);
        }
    }
    EXPECT_EQ(switches, 1);
    EXPECT_EQ(keys[10], (std::vector<std::int32_t>{3550, 8, -800}));
}

TEST(ScriptData, TargetScriptFollowsTheShipBySlot) {
    const auto keys = records("target-script.bin", 5);
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0][0], 0);  // taken in the very first step
    EXPECT_EQ(keys[0][1], 2);  // the ship's slot; 0 names nothing
    EXPECT_EQ(keys[1][1], 0);
    EXPECT_EQ(keys[2], (std::vector<std::int32_t>{1950, 0, 4100, 50, -400}));
    EXPECT_EQ(keys[3][1], 2);
}

}  // namespace
