// The GIF: one global colour table from the first frame, a local one for a frame whose palette
// differs, each frame cut to what changed since the one before (and, within that, what did not
// change left transparent), and the LZW of its indices.
#include "platform/headless/gif_writer.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace platform {
namespace {

constexpr int MinCodeSize = 8;  // indices of 8 bits
constexpr int ClearCode = 1 << MinCodeSize;
constexpr int EndCode = ClearCode + 1;
constexpr int FirstStringCode = ClearCode + 2;
constexpr int MaxCodeSize = 12;
// The table is begun again before code 4095 is given out, so that no decoder has to tell a full
// table from one about to grow.
constexpr int LastStringCode = (1 << MaxCodeSize) - 1;
constexpr int BlockBytes = 255;

void put16(std::vector<std::uint8_t>& out, int value) {
    assert(value >= 0 && value <= 0xFFFF);
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void putColourTable(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> palette) {
    for (const Rgb8& colour : widenPalette(palette)) {
        appendBytes(out, {colour.red, colour.green, colour.blue});
    }
}

}  // namespace

GifLzw::GifLzw() : next_(static_cast<std::size_t>(1 << MaxCodeSize) * PaletteEntries) {
    filled_.reserve(1 << MaxCodeSize);
}

void GifLzw::put(int code) {
    bits_ |= static_cast<std::uint32_t>(code) << bitCount_;
    bitCount_ += codeSize_;
    while (bitCount_ >= 8) {
        bytes_.push_back(static_cast<std::uint8_t>(bits_));
        bits_ >>= 8;
        bitCount_ -= 8;
    }
    // The decoder widens its codes once its table reaches the next power of two; it adds its
    // entry one code later than this side, hence the test before this side adds its own.
    if (nextCode_ >= (1 << codeSize_) && codeSize_ < MaxCodeSize) {
        ++codeSize_;
    }
}

void GifLzw::startTable() {
    for (const std::uint32_t entry : filled_) {
        next_[entry] = 0;
    }
    filled_.clear();
    codeSize_ = MinCodeSize + 1;
    nextCode_ = FirstStringCode;
}

void GifLzw::encode(std::span<const std::uint8_t> picture, int width, const ClipRect& rect,
                    std::vector<std::uint8_t>& out) {
    assert(rect.width > 0 && rect.height > 0);
    bytes_.clear();
    bits_ = 0;
    bitCount_ = 0;
    startTable();
    put(ClearCode);
    const std::uint8_t* row = picture.data() + static_cast<std::size_t>(rect.y) * width +
                              static_cast<std::size_t>(rect.x);
    int string = row[0];
    // Invariant: `string` is the code of the longest run of pixels so far that the table has.
    for (int y = 0; y < rect.height; ++y, row += width) {
        for (int x = y == 0 ? 1 : 0; x < rect.width; ++x) {
            const std::uint32_t entry =
                static_cast<std::uint32_t>(string) * PaletteEntries + row[x];
            if (next_[entry] != 0) {
                string = next_[entry];
                continue;
            }
            put(string);
            if (nextCode_ >= LastStringCode) {
                put(ClearCode);
                startTable();
            } else {
                next_[entry] = static_cast<std::uint16_t>(nextCode_++);
                filled_.push_back(entry);
            }
            string = row[x];
        }
    }
    put(string);
    put(EndCode);
    if (bitCount_ > 0) {
        bytes_.push_back(static_cast<std::uint8_t>(bits_));
    }

    out.push_back(MinCodeSize);
    for (std::size_t at = 0; at < bytes_.size(); at += BlockBytes) {
        const std::size_t count = std::min<std::size_t>(BlockBytes, bytes_.size() - at);
        out.push_back(static_cast<std::uint8_t>(count));
        out.insert(out.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes_.begin() + static_cast<std::ptrdiff_t>(at + count));
    }
    out.push_back(0);
}

bool GifWriter::open(const std::string& path, int scale, FrameRate rate) {
    assert(scale >= 1 && rate.frames > 0);
    scale_ = scale;
    rate_ = rate;
    width_ = ScreenWidth * scale;
    height_ = ScreenHeight * scale;
    picture_.resize(static_cast<std::size_t>(width_) * height_);
    previous_.resize(picture_.size());
    return file_.create(path);
}

void GifWriter::putHeader(std::span<const std::uint8_t> palette) {
    std::vector<std::uint8_t>& out = file_.pending();
    appendBytes(out, {'G', 'I', 'F', '8', '9', 'a'});
    put16(out, width_);
    put16(out, height_);
    // A global table of 256 colours of 8 bits each; background colour 0; square pixels.
    appendBytes(out, {0xF7, 0, 0});
    putColourTable(out, palette);
    // Played in a loop, as a clip on a page is expected to be.
    appendBytes(out, {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1,
                      0, 0, 0});
}

int GifWriter::keepUnchanged(const ClipRect& rect) {
    std::array<bool, PaletteEntries> isUsed{};
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        const std::uint8_t* row = picture_.data() + static_cast<std::size_t>(y) * width_ + rect.x;
        for (int x = 0; x < rect.width; ++x) {
            isUsed[row[x]] = true;
        }
    }
    int transparent = PaletteEntries - 1;
    while (transparent >= 0 && isUsed[transparent]) {
        --transparent;
    }
    if (transparent < 0) {
        return -1;
    }
    coded_.resize(static_cast<std::size_t>(rect.width) * rect.height);
    std::uint8_t* at = coded_.data();
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        const std::size_t start = static_cast<std::size_t>(y) * width_ + rect.x;
        const std::uint8_t* now = picture_.data() + start;
        const std::uint8_t* before = previous_.data() + start;
        for (int x = 0; x < rect.width; ++x) {
            *at++ = now[x] == before[x] ? static_cast<std::uint8_t>(transparent) : now[x];
        }
    }
    return transparent;
}

bool GifWriter::write(const ShownFrame& frame) {
    assert(frame.palette.size() == globalPalette_.size());
    if (!file_.failure().empty()) {
        return false;
    }
    scaleIndices(frame.pixels, scale_, picture_);
    const bool first = frames_ == 0;
    if (first) {
        std::copy(frame.palette.begin(), frame.palette.end(), globalPalette_.begin());
        putHeader(frame.palette);
    }
    const bool isGlobal = std::equal(frame.palette.begin(), frame.palette.end(),
                                     globalPalette_.begin(), globalPalette_.end());
    // Equal indices are equal colours only under the same palette; after a change of palette
    // the whole frame is drawn again.
    const bool samePalette = !first && std::equal(frame.palette.begin(), frame.palette.end(),
                                                  previousPalette_.begin(), previousPalette_.end());
    const ClipRect rect =
        samePalette ? changedRect(previous_, picture_, width_) : ClipRect{0, 0, width_, height_};

    const int transparent = samePalette ? keepUnchanged(rect) : -1;

    const std::int64_t delay =
        frameStartIn(frames_ + 1, rate_, 100) - frameStartIn(frames_, rate_, 100);
    std::vector<std::uint8_t>& out = file_.pending();
    // The frame stays when the next is drawn over it, and shows it where it is transparent.
    appendBytes(out, {0x21, 0xF9, 4, static_cast<std::uint8_t>(transparent >= 0 ? 0x05 : 0x04)});
    put16(out, static_cast<int>(std::min<std::int64_t>(delay, 0xFFFF)));
    appendBytes(out, {static_cast<std::uint8_t>(std::max(transparent, 0)), 0});
    out.push_back(0x2C);
    put16(out, rect.x);
    put16(out, rect.y);
    put16(out, rect.width);
    put16(out, rect.height);
    if (isGlobal) {
        out.push_back(0);
    } else {
        out.push_back(0x87);  // a local table of 256 colours
        putColourTable(out, frame.palette);
    }
    if (transparent >= 0) {
        lzw_.encode(coded_, rect.width, {0, 0, rect.width, rect.height}, out);
    } else {
        lzw_.encode(picture_, width_, rect, out);
    }
    if (!file_.flush()) {
        return false;
    }
    picture_.swap(previous_);
    std::copy(frame.palette.begin(), frame.palette.end(), previousPalette_.begin());
    ++frames_;
    return true;
}

bool GifWriter::close() {
    if (frames_ > 0 && file_.failure().empty()) {
        file_.pending().push_back(0x3B);
    }
    return file_.close() && frames_ > 0;
}

}  // namespace platform
