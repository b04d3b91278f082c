// A GIF of the shown frames: the screen's own 256 colours and indices, each frame lasting whole
// hundredths of a second on a grid that keeps it within half a hundredth of its true start.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/headless/clip_writer.h"

namespace platform {

// GIF's variable-length LZW of 8-bit indices: codes of 9 to 12 bits, a clear code first and
// whenever the table is full, packed from the lowest bit on. The tables are kept between
// pictures, so that nothing is allocated per frame.
class GifLzw {
public:
    GifLzw();
    // Appends the compressed rows of `rect` in `picture` (`width` pixels a row) to `out`, in
    // sub-blocks of at most 255 bytes and the empty block that ends them, after the minimum
    // code size.
    void encode(std::span<const std::uint8_t> picture, int width, const ClipRect& rect,
                std::vector<std::uint8_t>& out);

private:
    void put(int code);
    void startTable();

    // The code of the string `code` followed by index `b` at [code * 256 + b]; 0 where the
    // table has none (no string of two or more has a code below 258).
    std::vector<std::uint16_t> next_;
    std::vector<std::uint32_t> filled_;  // the entries of next_ set since the table began
    std::vector<std::uint8_t> bytes_;    // the packed codes of one picture
    std::uint32_t bits_ = 0;             // codes not yet whole bytes, lowest bit first
    int bitCount_ = 0;
    int codeSize_ = 0;
    int nextCode_ = 0;
};

class GifWriter final : public ClipWriter {
public:
    [[nodiscard]] bool open(const std::string& path, int scale, FrameRate rate) override;
    [[nodiscard]] bool write(const ShownFrame& frame) override;
    [[nodiscard]] bool close() override;
    const std::string& failure() const override { return file_.failure(); }

private:
    void putHeader(std::span<const std::uint8_t> palette);
    // Copies `rect` of the frame into coded_ with the pixels that did not change as an index
    // that the rectangle does not use, and returns that index; -1 when it uses all 256.
    int keepUnchanged(const ClipRect& rect);

    ClipFile file_;
    FrameRate rate_;
    int scale_ = 1;
    int width_ = 0;
    int height_ = 0;
    GifLzw lzw_;
    std::vector<std::uint8_t> picture_;   // the frame at the clip's size
    std::vector<std::uint8_t> previous_;  // the frame before, as shown
    std::vector<std::uint8_t> coded_;     // the rectangle as it is written, when that differs
    std::array<std::uint8_t, PaletteEntries * 3> globalPalette_{};    // 6-bit, the first frame's
    std::array<std::uint8_t, PaletteEntries * 3> previousPalette_{};  // 6-bit
    std::int64_t frames_ = 0;
};

}  // namespace platform
