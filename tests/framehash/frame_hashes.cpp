// The frame hashes of the built-in scene, and their text file.
#include "frame_hashes.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "display/display.h"
#include "render/render.h"

namespace framehash {
namespace {

// With the 3900 steps of pass 1, this gives 78 hashes, at steps 50, 100 and so on to 3900; the
// list below adds seven from pass 2.
constexpr std::uint32_t HashEvery = 50;
// Pass 2 starts again from what pass 1 left behind (the models' shade and visible bytes, the
// light cache, the pages); its frames must come out as pass 1's did, on both models.
constexpr std::uint32_t PassTwoFrames[] = {1, 2, 50, 100, 1000, 2000, 3900};

// The step is the camera tick after the update, counted from the start of its own pass, not the
// running frame number that is stored with the hash.
bool isHashed(std::uint32_t pass, std::uint32_t step) {
    if (pass == 1) {
        return step % HashEvery == 0;
    }
    return std::find(std::begin(PassTwoFrames), std::end(PassTwoFrames), step) !=
           std::end(PassTwoFrames);
}

// The palette indices go out as grey levels, one byte a pixel, so no palette is needed to look at
// the picture. The page has to hold Width * Height bytes to agree with the header.
void writePgm(const std::string& path, std::span<const std::uint8_t> page) {
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << display::Width << ' ' << display::Height << "\n255\n";
    out.write(reinterpret_cast<const char*>(page.data()),
              static_cast<std::streamsize>(page.size()));
}

}  // namespace

// The xor comes before the multiplication, which is what makes this the 1a variant. The product
// wraps modulo 2^64, as unsigned arithmetic does. A count of 0 returns the starting value without
// reading bytes.
std::uint64_t hashBytes(const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t hash = 0xCBF29CE484222325u;
    for (std::size_t i = 0; i < count; ++i) {
        hash = (hash ^ bytes[i]) * 0x100000001B3u;
    }
    return hash;
}

// One scene, renderer and display serve both passes, with only initScene between them, so anything
// pass 1 leaves behind can show in the hashes of pass 2.
std::vector<FrameHash> hashBuiltInFrames(const std::vector<FrameHash>& expected,
                                         const std::string& failedFrameFile) {
    auto renderer = std::make_unique<render::Renderer>();
    auto display = std::make_unique<display::Display>();
    std::vector<std::uint16_t> depth(display::DepthEntries);
    display->depth = depth;
    scene::Scene scene;
    if (!scene::loadScene(scene) || !render::prepareRenderer(*renderer)) {
        return {};
    }
    std::vector<FrameHash> hashes;
    // Without a file name this starts out true, which keeps the write below from ever being
    // reached.
    bool isFailureWritten = failedFrameFile.empty();
    // Pass 2 stops at the greatest listed step, 3900, as later frames would be drawn without being
    // hashed.
    const std::uint32_t lastPassTwoStep =
        *std::max_element(std::begin(PassTwoFrames), std::end(PassTwoFrames));
    // Not reset between the passes: after 3900 frames of pass 1, step 1 of pass 2 is frame 3901.
    std::uint32_t frame = 0;
    for (std::uint32_t pass = 1; pass <= 2; ++pass) {
        scene::initScene(scene);
        const std::uint32_t lastStep = pass == 1 ? scene::PassSteps : lastPassTwoStep;
        while (scene::cameraTick(scene) < lastStep) {
            scene::updateScene(scene);
            display::clearFrame(*display);
            render::renderScene(*renderer, scene, *display);
            ++frame;
            // The tick is read again because updateScene has moved it on since the loop condition
            // looked at it.
            if (isHashed(pass, scene::cameraTick(scene))) {
                // The page is taken before drawingPage moves on at the end of the loop body.
                const std::span<const std::uint8_t> page = display::drawingPixels(*display);
                const FrameHash result{frame, hashBytes(page.data(), page.size())};
                hashes.push_back(result);
                // Looked up by frame number, not by position, so a frame that `expected` doesn't
                // list is hashed but never counts as a mismatch.
                const auto wanted =
                    std::find_if(expected.begin(), expected.end(),
                                 [&](const FrameHash& e) { return e.frame == frame; });
                if (!isFailureWritten && wanted != expected.end() && !(*wanted == result)) {
                    writePgm(failedFrameFile, page);
                    isFailureWritten = true;
                }
            }
            // The page cycle of the display without a platform to show it: the text line
            // stays empty here, since no looping message is drawn.
            display->drawingPage = (display->drawingPage + 1) % display::PageCount;
        }
    }
    return hashes;
}

// A file that can't be opened and a line that can't be parsed both give nullopt; a file of nothing
// but comments gives an empty list.
std::optional<std::vector<FrameHash>> readHashFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        return std::nullopt;
    }
    std::vector<FrameHash> hashes;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // A fresh stream for each line starts in decimal again. One kept across lines would still
        // be in hex after the first hash and would misread the next frame number: "50
        // 00000000000000ff" has to give frame 50 and hash 255.
        std::istringstream fields(line);
        FrameHash entry;
        if (!(fields >> entry.frame >> std::hex >> entry.hash)) {
            return std::nullopt;
        }
        hashes.push_back(entry);
    }
    return hashes;
}

// Mode "w" empties an existing file at once, so the old hashes are gone even if a later write
// fails.
bool writeHashFile(const std::string& path, const std::vector<FrameHash>& hashes) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return false;
    }
    std::fputs(
        "# FNV-1a 64 of the 320x240 palette indices of the drawing page after each listed frame\n"
        "# of the built-in scene (frame 1 is the first of pass 1, pass 2 starts at frame 3901).\n"
        "# Re-record only after a deliberate change of the pictures (models, scripts, renderer):\n"
        "#   cmake --build <build folder> --target record-frame-hashes\n",
        file);
    for (const FrameHash& entry : hashes) {
        // Sixteen digits with leading zeros keep the column width fixed; readHashFile takes them
        // back as hex.
        std::fprintf(file, "%" PRIu32 " %016" PRIx64 "\n", entry.frame, entry.hash);
    }
    // Closing writes out what is still buffered, so a failure of that last write shows only in
    // this result.
    return std::fclose(file) == 0;
}

}  // namespace framehash
