// Hashes of the frames the renderer draws over the built-in scene, so that a change that moves
// a single pixel shows up; shared by the regression test and the program that records them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace framehash {

struct FrameHash {
    std::uint32_t frame = 0;  // frames counted from 1 at the first frame of pass 1, across passes
    std::uint64_t hash = 0;   // FNV-1a 64 of the 76800 palette indices of the page
    bool operator==(const FrameHash&) const = default;
};

// FNV-1a, 64 bits.
std::uint64_t hashBytes(const std::uint8_t* bytes, std::size_t count);

// Runs pass 1 of the built-in scene and the start of pass 2 the way the frame loop does
// (step, clearFrame, renderScene, next page), hashing the drawing page of every 50th frame of
// pass 1 and of a few frames of pass 2. Every frame runs in full, hashed or not. When
// failedFrameFile is given, the page of the first frame whose hash differs from `expected` is
// written there as a binary PGM of palette indices. Empty when the built-in data is missing.
std::vector<FrameHash> hashBuiltInFrames(const std::vector<FrameHash>& expected = {},
                                         const std::string& failedFrameFile = {});

// The recorded file: '#' lines are comments, every other line is "frame hash" (hash in hex).
std::optional<std::vector<FrameHash>> readHashFile(const std::string& path);
bool writeHashFile(const std::string& path, const std::vector<FrameHash>& hashes);

}  // namespace framehash
