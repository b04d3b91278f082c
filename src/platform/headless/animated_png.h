// An animated PNG of the shown frames: 8-bit palette pictures, each lasting the frame period
// as the exact fraction it is wherever its terms fit the format's 16 bits.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/headless/clip_writer.h"

namespace platform {

// The file has one palette for all its frames. The screen's indices are kept where the
// screen's palette stays the same; a frame under another palette has its indices moved to
// entries that hold its colours, taken from entries no frame has used. A clip that shows more
// than 256 colours in all cannot be written, and write() says so.
class AnimatedPngWriter final : public ClipWriter {
public:
    AnimatedPngWriter() = default;
    ~AnimatedPngWriter() override;
    AnimatedPngWriter(const AnimatedPngWriter&) = delete;
    AnimatedPngWriter& operator=(const AnimatedPngWriter&) = delete;

    [[nodiscard]] bool open(const std::string& path, int scale, FrameRate rate) override;
    [[nodiscard]] bool write(const ShownFrame& frame) override;
    [[nodiscard]] bool close() override;
    const std::string& failure() const override {
        return failure_.empty() ? file_.failure() : failure_;
    }

private:
    // Gives every index the frame uses an entry of the file's palette; false when none is left.
    bool mapColours(std::span<const std::uint8_t> palette);
    void putChunk(const char* type, std::span<const std::uint8_t> data);
    std::vector<std::uint8_t> animationControl() const;
    std::vector<std::uint8_t> paletteData() const;
    // The filtered rows of `rect` of the mapped frame, deflated into compressed_.
    void compress(const ClipRect& rect);

    ClipFile file_;
    std::string failure_;  // a failure of the picture rather than of the file
    FrameRate rate_;
    int scale_ = 1;
    int width_ = 0;
    int height_ = 0;
    std::uint32_t delayUnitsPerSecond_ = 0;
    z_stream zlib_{};
    bool isZlibReady_ = false;
    std::vector<std::uint8_t> picture_;   // the frame's indices at the clip's size
    std::vector<std::uint8_t> mapped_;    // the same in the file's palette
    std::vector<std::uint8_t> previous_;  // the frame before, in the file's palette
    std::vector<std::uint8_t> rows_;      // the rows to deflate, each after its filter byte
    std::vector<std::uint8_t> compressed_;
    std::array<Rgb8, PaletteEntries> colours_{};                  // the file's palette
    std::array<bool, PaletteEntries> isTaken_{};                  // entries some frame has used
    std::array<std::uint8_t, PaletteEntries * 3> lastPalette_{};  // the screen's, 6-bit
    std::array<int, PaletteEntries> entryOf_{};  // the file's entry of each index; -1 none yet
    std::uint64_t animationControlAt_ = 0;  // the file offsets of the chunks made again at the end
    std::uint64_t paletteAt_ = 0;
    std::uint32_t sequence_ = 0;  // of the frame control and frame data chunks
    std::int64_t frames_ = 0;
};

}  // namespace platform
